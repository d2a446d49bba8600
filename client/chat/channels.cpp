#include "channels.h"

void channels::init(pagecontext *) {}
void channels::retranslate() {}
