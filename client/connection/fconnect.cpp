#include "fconnect.h"

void fconnect::init(pagecontext *) {}
void fconnect::retranslate() {}
void fconnect::chatReady() {}
