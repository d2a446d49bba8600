#include "clans.h"

#include "accountrules.h"
#include "appcore.h"
#include "clanedit.h"
#include "clanview.h"
#include "packet.h"
#include "pagecontext.h"
#include "widget_base.h"

#include <QPushButton>

void clans::init(pagecontext *context)
{
    window->setContext(context);
    window->init("clans");
    window->fixSize();
    cmdCreate = window->findElement<QPushButton>(QStringLiteral("cmdCreate"));
    window->checkUiError();
    if (window->uiError)
        return;
    connect(cmdCreate, &QPushButton::clicked, this, &clans::cmdCreate_clicked);
    retranslate();
}

void clans::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_CLANS"));
    window->setButtonText(QStringLiteral("cmdCreate"), "CLAN_CREATE");
}

void clans::cmdCreate_clicked()
{
    bringToFront(registerWindow);
    window->hide();
}

void clanButtonClicked(const QString &clanId, bool leader)
{
    appcore *app = appcore::instance();
    const pagecontext *context = app->context;
    if (!clanId.isEmpty()) {
        widget_class *page = leader ? static_cast<widget_class *>(app->clanLeader) : app->clanView;
        if (page && page->window && page->window->isVisible())
            page->window->hide();
        else if (context)
            context->send(makeIdPacket(leader ? 1547 : 1546));
        return;
    }
    if (!app->clansWindow || !app->clansWindow->window)
        return;
    if (app->clansWindow->window->isVisible())
        app->clansWindow->window->hide();
    else
        bringToFront(app->clansWindow->window);
}
