/*
 * Gives a user without a clan one way forward: init wires the create button, and a click brings up
 * the founding window held in registerWindow and then hides this one.
 */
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

