#include "editprofile.h"

void editprofile::init(pagecontext *) {}
void editprofile::retranslate() {}
void editprofile::setData(const QByteArray &) {}
