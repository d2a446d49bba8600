#include "library.h"

#include "pagecontext.h"
#include "widget_base.h"

#include <QComboBox>

void library::init(pagecontext *context)
{
    window->setContext(context);
    window->init("library");
    window->findElement<QComboBox>(QStringLiteral("comboShow"));
    window->checkUiError();
    // A window without a title until the first language change would look
    // unfinished.
    retranslate();
}

void library::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_LIBRARY"));
}
