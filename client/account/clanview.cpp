/*
 * Reads a clan record into the public clan view and lets a member of that clan leave it.
 * clanrecord::read is shared with the leader's window. It parses the header fields and appends one
 * list item per member, each showing a shortened name, with the full one under fullTextRole and
 * the join date as a tooltip. setData fills the labels. It shows the leave button only when the
 * record is the viewer's own clan, going by the main window's clan id.
 */
#include "clanview.h"

#include "accountrules.h"
#include "elidedtext.h"
#include "mainwindow.h"
#include "packet.h"
#include "pagecontext.h"
#include "payload.h"
#include "widget_base.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>

clanrecord clanrecord::read(payloadreader &r, QListWidget *members)
{
    clanrecord c;
    // The field order on the wire is key, name, tag, description, creation date and member count,
    // then a name and a join date per member.
    c.key = r.raw();
    c.name = r.text();
    c.tag = r.text();
    c.description = r.text();
    c.created = account::tokenToDate(r.raw());
    const qint32 count = r.int32();
    // A count of zero or below adds nobody, and the loop also stops before a member once the
    // reader is at the end of the payload.
    for (qint32 i = 0; i < count && !r.atEnd(); ++i) {
        const QByteArray member = r.text();
        const quint32 joined = account::tokenToDate(r.raw());
        const QString name = account::plainText(member);
        auto *item = new QListWidgetItem(elidedText(name), members);
        item->setData(fullTextRole, name);
        // The tooltip reads "Joined on " followed by formatDate's dd/MM/yyyy form of the join
        // date.
        item->setToolTip(QStringLiteral("Joined on ") + QString::fromLatin1(formatDate(joined)));
    }
    return c;
}

QString clanrecord::title() const
{
    // For example, tag "ABC" and name "Blue Wolves" give "[ABC] Blue Wolves".
    return QLatin1Char('[') + account::plainText(tag) + QStringLiteral("] ") + account::plainText(name);
}

void clanview::init(pagecontext *context)
{
    window->setContext(context);
    window->init("clanview");
    window->fixSize();
    lstPlayers = window->findElement<QListWidget>(QStringLiteral("lstPlayers"));
    txtDescription = window->findElement<QTextEdit>(QStringLiteral("txtDescription"));
    lblCreated = window->findElement<QLabel>(QStringLiteral("lblCreated"));
    lblCreator = window->findElement<QLabel>(QStringLiteral("lblCreator"));
    lblName = window->findElement<QLabel>(QStringLiteral("lblName"));
    cmdLeave = window->findElement<QPushButton>(QStringLiteral("cmdLeave"));
    window->checkUiError();
    if (window->uiError)
        return;
    // All three labels show server text as plain text, so markup in it is not rendered.
    for (QLabel *label : {lblCreated, lblCreator, lblName})
        label->setTextFormat(Qt::PlainText);
    txtDescription->setAcceptRichText(false);
    connect(cmdLeave, &QPushButton::clicked, this, &clanview::cmdLeave_clicked);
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

QString clanview::ownClanId() const
{
    return mainWindow ? mainWindow->clanId : QString();
}

void clanview::setData(const QByteArray &payload)
{
    lstPlayers->clear();
    payloadreader r(payload);
    const clanrecord clan = clanrecord::read(r, lstPlayers);
    txtDescription->setPlainText(account::plainText(clan.description));
    lblCreated->setText(QString::fromLatin1(formatDate(clan.created)));
    // The record read here has no creator field, so the label holds a fixed text.
    lblCreator->setText(QStringLiteral("N/A (coming soon)"));
    account::setFittedText(lblName, clan.title());
    // The clan key, read as Latin-1, must equal the viewer's clan id for the leave button to
    // appear.
    cmdLeave->setVisible(ownClanId() == QString::fromLatin1(clan.key));
    bringToFront(window);
}

void clanview::removePlayer(const QByteArray &name)
{
    // Uses the same first-match removal by full name as the leader's window.
    const QString wanted = account::plainText(name);
    for (int i = 0; i < lstPlayers->count(); ++i) {
        if (lstPlayers->item(i)->data(fullTextRole).toString() == wanted) {
            delete lstPlayers->takeItem(i);
            return;
        }
    }
}

void clanview::cmdLeave_clicked()
{
    const QString asked = ownClanId();
    // When no own clan is known, nothing is asked or sent.
    if (asked.isEmpty())
        return account::info(QStringLiteral("Error: You are not part of a clan."));
    // The clan may change while the box is open; the answer was about this one.
    if (account::confirm(QStringLiteral("Do you really wish to leave your clan?")) && ownClanId() == asked)
        window->context->send(makeIdPacket(3207));
}
