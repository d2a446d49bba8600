#include "channel.h"

void channel::init(pagecontext *) {}
void channel::retranslate() {}
void channel::setRights(const QByteArray &) {}
