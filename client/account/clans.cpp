#include "clans.h"

void clans::init(pagecontext *) {}
void clans::retranslate() {}
