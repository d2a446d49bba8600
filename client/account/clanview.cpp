#include "clanview.h"

void clanview::init(pagecontext *) {}
void clanview::retranslate() {}
void clanview::setData(const QByteArray &) {}
