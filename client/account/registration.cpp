#include "registration.h"

void registration::init(pagecontext *) {}
void registration::retranslate() {}
void registration::accountRegistered() {}
