#include "clanedit.h"

#include "pagecontext.h"
#include "widget_base.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>

void clanedit::init(pagecontext *context)
{
    window->setContext(context);
    window->init("clanedit");
    window->fixSize();
    for (const char *button : {"cmdChange", "cmdKick", "cmdInvite", "cmdShow"})
        window->findElement<QPushButton>(QString::fromLatin1(button));
    window->findElement<QLineEdit>(QStringLiteral("txtInvite"));
    window->findElement<QListWidget>(QStringLiteral("lstPlayers"));
    window->findElement<QTextEdit>(QStringLiteral("txtDescription"));
    window->findElement<QLabel>(QStringLiteral("lblName"));
    window->checkUiError();
    retranslate();
}

void clanedit::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_MY_CLAN"));
    window->setButtonText(QStringLiteral("cmdChange"), "CLAN_EDIT_CHANGE");
    window->setButtonText(QStringLiteral("cmdKick"), "CLAN_EDIT_KICK");
    window->setButtonText(QStringLiteral("cmdInvite"), "CLAN_EDIT_INVITE");
    window->setButtonText(QStringLiteral("cmdShow"), "CLAN_EDIT_SHOW");
    window->setLabelText(QStringLiteral("lblName"), "CLAN_EDIT_NAME");
    window->setGroupBoxTitle(QStringLiteral("gDescription"), "CLAN_TITLE_DESCRIPTION");
    window->setGroupBoxTitle(QStringLiteral("gInvite"), "CLAN_EDIT_TITLE_INVITE");
    window->setGroupBoxTitle(QStringLiteral("gPlayers"), "CLAN_TITLE_Players");
}

void clanedit::setData(const QByteArray &) {}
void clanedit::removePlayer(const QByteArray &) {}
