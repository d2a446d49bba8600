#include "clanedit.h"

void clanedit::init(pagecontext *) {}
void clanedit::retranslate() {}
void clanedit::setData(const QByteArray &) {}
void clanedit::removePlayer(const QByteArray &) {}
