#include "profile.h"

void profile::init(pagecontext *) {}
void profile::retranslate() {}
void profile::setData(const QByteArray &) {}
