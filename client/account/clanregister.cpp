#include "clanregister.h"

void clanregister::init(pagecontext *) {}
void clanregister::retranslate() {}
