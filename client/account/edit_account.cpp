#include "edit_account.h"

void edit_account::init(pagecontext *) {}
void edit_account::retranslate() {}
void edit_account::setData(const QByteArray &) {}
