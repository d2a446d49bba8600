#include "channeledit.h"

void channeledit::init(pagecontext *) {}
void channeledit::retranslate() {}
void channeledit::setAnnouncements(const QByteArray &) {}
void channeledit::setAdmins(const QByteArray &) {}
