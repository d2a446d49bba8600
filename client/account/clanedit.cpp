/*
 * Drives the clan leader's window. init looks up the widgets, stops if the form reported a UI
 * error, and otherwise wires the buttons. setData fills the member list, description and title
 * from a clan record and remembers the clan's key. The button slots check their input and send
 * requests through the page context. The list shows each member's name shortened, so removePlayer,
 * cmdKick_clicked and isListed compare the full name stored under fullTextRole.
 */
#include "clanedit.h"

#include "accountrules.h"
#include "clanview.h"
#include "elidedtext.h"
#include "mainwindow.h"
#include "packet.h"
#include "pagecontext.h"
#include "payload.h"
#include "widget_base.h"
#include "wirenames.h"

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
    cmdChange = window->findElement<QPushButton>(QStringLiteral("cmdChange"));
    cmdKick = window->findElement<QPushButton>(QStringLiteral("cmdKick"));
    cmdInvite = window->findElement<QPushButton>(QStringLiteral("cmdInvite"));
    cmdShow = window->findElement<QPushButton>(QStringLiteral("cmdShow"));
    txtInvite = window->findElement<QLineEdit>(QStringLiteral("txtInvite"));
    lstPlayers = window->findElement<QListWidget>(QStringLiteral("lstPlayers"));
    txtDescription = window->findElement<QTextEdit>(QStringLiteral("txtDescription"));
    lblName = window->findElement<QLabel>(QStringLiteral("lblName"));
    // Every later step uses the looked-up widgets, so on a UI error nothing is connected or
    // translated.
    window->checkUiError();
    if (window->uiError)
        return;
    // Clan names come from other users; plain-text format keeps any markup in them from being
    // rendered.
    lblName->setTextFormat(Qt::PlainText);
    txtDescription->setAcceptRichText(false);
    connect(cmdChange, &QPushButton::clicked, this, &clanedit::cmdChange_clicked);
    connect(cmdKick, &QPushButton::clicked, this, &clanedit::cmdKick_clicked);
    connect(cmdInvite, &QPushButton::clicked, this, &clanedit::cmdInvite_clicked);
    connect(cmdShow, &QPushButton::clicked, this, &clanedit::cmdShow_clicked);
    // Pressing Return in the invite field sends the invitation, just as the button does.
    connect(txtInvite, &QLineEdit::returnPressed, this, &clanedit::cmdInvite_clicked);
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

void clanedit::setData(const QByteArray &payload)
{
    // clanrecord::read appends members, so the old ones are removed first.
    lstPlayers->clear();
    payloadreader r(payload);
    const clanrecord clan = clanrecord::read(r, lstPlayers);
    // Kept for cmdKick_clicked, which checks that the shown clan did not change while its question
    // was open.
    clanKey = clan.key;
    txtDescription->setPlainText(account::plainText(clan.description));
    account::setFittedText(lblName, clan.title());
    bringToFront(window);
}

void clanedit::removePlayer(const QByteArray &name)
{
    // Compares the decoded full name, not the possibly shortened item text; only the first match
    // is taken out and freed, and an unknown name changes nothing.
    const QString wanted = account::plainText(name);
    for (int i = 0; i < lstPlayers->count(); ++i) {
        if (lstPlayers->item(i)->data(fullTextRole).toString() == wanted) {
            delete lstPlayers->takeItem(i);
            return;
        }
    }
}

void clanedit::cmdChange_clicked()
{
    const QString description = txtDescription->toPlainText();
    // Only an entirely empty text is refused; a description of spaces alone is sent.
    if (description.isEmpty())
        return account::info(QStringLiteral("You have to enter a description."));
    window->context->send(makePacket(3203, encodeField(description.toUtf8())));
}

void clanedit::cmdInvite_clicked()
{
    const QString name = txtInvite->text();
    // The field is cleared before any check, so a refused name has to be typed again.
    txtInvite->clear();
    if (name.isEmpty())
        return;
    // The comparison goes through equalsNoCase against the own account name, which is taken as
    // empty when accountName is not set.
    if (equalsNoCase(name.toUtf8(), accountName ? *accountName : QByteArray()))
        return account::info(QStringLiteral("You cannot invite yourself."));
    window->context->send(makePacket(3201, encodeField(name.toUtf8())));
}

void clanedit::cmdKick_clicked()
{
    QListWidgetItem *current = lstPlayers->currentItem();
    if (!current)
        return account::info(QStringLiteral("You have to select a player to kick."));
    // The full name from fullTextRole, not the shortened item text, goes into both the question
    // and the request.
    const QString name = current->data(fullTextRole).toString();
    // This is the state before the modal question, compared again once it is answered.
    const QByteArray askedClan = clanKey;
    const QString askedOwnClan = ownClanId();
    // The name is another player's choice and goes into the question as
    // plain text.
    if (!account::confirm(QStringLiteral("Do you really wish to kick ") + name + QStringLiteral(" ?")))
        return;
    // Chat frames went on while the box was open: the answer holds only for
    // the clan and the member it asked about.
    if (clanKey != askedClan || ownClanId() != askedOwnClan || !isListed(name))
        return;
    window->context->send(makePacket(3204, encodeField(name.toUtf8())));
}

QString clanedit::ownClanId() const
{
    // Empty when no main window is linked.
    return mainWindow ? mainWindow->clanId : QString();
}

// Uses the same full-name comparison as removePlayer and stops at the first match.
bool clanedit::isListed(const QString &name) const
{
    for (int i = 0; i < lstPlayers->count(); ++i)
        if (lstPlayers->item(i)->data(fullTextRole).toString() == name)
            return true;
    return false;
}

void clanedit::cmdShow_clicked()
{
    // There is no check: every click sends the request again.
    window->context->send(makeIdPacket(1546));
}
