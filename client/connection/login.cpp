#include "login.h"

void login::init(pagecontext *) {}
void login::retranslate() {}
void login::loginSucceeded() {}
void login::enableLogin() {}
