// The module's exported entries.
#include "gamelink.h"

OVX_MODULE_EXPORT GS *getGS()
{
    return new __GS;
}

OVX_MODULE_EXPORT L2L *getL2L()
{
    return new __L2L;
}
