#include "clanview.h"

#include "pagecontext.h"
#include "widget_base.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>

void clanview::init(pagecontext *context)
{
    window->setContext(context);
    window->init("clanview");
    window->fixSize();
    window->findElement<QListWidget>(QStringLiteral("lstPlayers"));
    window->findElement<QTextEdit>(QStringLiteral("txtDescription"));
    for (const char *label : {"lblCreated", "lblCreator", "lblName"})
        window->findElement<QLabel>(QString::fromLatin1(label));
    window->findElement<QPushButton>(QStringLiteral("cmdLeave"));
    window->checkUiError();
    retranslate();
}

void clanview::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_CLAN_INFO"));
    window->setButtonText(QStringLiteral("cmdLeave"), "CLAN_LEAVE");
    window->setGroupBoxTitle(QStringLiteral("gDescription"), "CLAN_TITLE_DESCRIPTION");
    window->setGroupBoxTitle(QStringLiteral("gPlayers"), "CLAN_TITLE_Players");
    window->setLabelText(QStringLiteral("lblCreated_desc"), "CLAN_CREATED");
    window->setLabelText(QStringLiteral("lblCreator_desc"), "CLAN_CREATOR");
    window->setLabelText(QStringLiteral("lblELO_desc"), "CLAN_ELO");
}

void clanview::setData(const QByteArray &) {}
