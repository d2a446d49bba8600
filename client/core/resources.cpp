#include "resources.h"

#include <QtGlobal>

void initFormResources()
{
    // Q_INIT_RESOURCE declares its initialiser at global scope, so it has to
    // run here and not inside a namespace.
    static const bool registered = [] {
        Q_INIT_RESOURCE(forms);
        return true;
    }();
    Q_UNUSED(registered);
}
