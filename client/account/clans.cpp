#include "clans.h"

#include "pagecontext.h"
#include "widget_base.h"

#include <QPushButton>

void clans::init(pagecontext *context)
{
    window->setContext(context);
    window->init("clans");
    window->fixSize();
    window->findElement<QPushButton>(QStringLiteral("cmdCreate"));
    window->checkUiError();
    retranslate();
}

void clans::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_CLANS"));
    window->setButtonText(QStringLiteral("cmdCreate"), "CLAN_CREATE");
}
