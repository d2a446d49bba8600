/*
 * A channel tab owns two sub-pages built in init: a games panel and a chat view, each with its own
 * defwidget placed into a named placeholder of the tab's "dotachannel" layout. Nearly every other
 * method forwards to one or both of them and does nothing when that sub-page is null, so calls
 * made before init have no effect. The chat view's messageEntered is relayed as the tab's own
 * signal. joined is set by init and cleared by reset.
 */
#include "channel.h"

#include "appcore.h"
#include "chatbase.h"
#include "defwidget.h"
#include "elidedtext.h"
#include "games.h"
#include "mainwindow.h"
#include "pagecontext.h"
#include "skinlayout.h"
#include "widget_base.h"

#include <QDebug>

channel::~channel()
{
    qDebug() << "~channel 1";
    // Each pointer is nulled after deletion, so any forwarder that checks it sees null.
    delete games;
    games = nullptr;
    delete chat;
    chat = nullptr;
    qDebug() << "~channel 2";
}

void channel::init(pagecontext *context)
{
    // The context must be set before the layout is loaded, whose placeholders are filled below.
    window->setContext(context);
    window->init("dotachannel");
    joined = true;
    historyShown = false;

    appcore *app = appcore::instance();
    app->log("CONST GAMES");
    // "class games" names the type here, because the member games hides it inside this class.
    games = new class games;
    games->window = new defwidget;
    games->init(context);
    // The panel replaces the "Games" placeholder only after its own init has built it.
    window->layout->replacePlaceholder(QStringLiteral("Games"), games->window);
    app->log("CONST CHATBASE");
    chat = new chatbase;
    chat->window = new defwidget;
    // Connected before the chat's init runs.
    connect(chat, &chatbase::messageEntered, this, &channel::channelmessageEntered);
    app->log("INITS");
    chat->init(context);
    window->layout->replacePlaceholder(QStringLiteral("Chat"), chat->window);
}

void channel::retranslate()
{
    if (games)
        games->retranslate();
    if (chat)
        chat->retranslate();
}

// Separate from the widget init: it gives the joined channel its identity once the sub-pages
// exist; before init it only writes log lines.
void channel::Init(const QByteArray &name, const QByteArray &id, int number)
{
    appcore *app = appcore::instance();
    app->log("Games->Init");
    if (games)
        games->setChannel(id, number);
    app->log("Chat->Init");
    // The chat takes the name and id with a fixed 0, while the number goes to the games panel
    // only.
    if (chat)
        chat->setIdentity(name, id, 0);
    app->log("Channel::Init Done");
}

// Both sub-pages store the pointer itself, so the name it points to must outlive them.
void channel::setOwnName(const QByteArray *name)
{
    if (games)
        games->accountName = name;
    if (chat)
        chat->ownName = name;
}

void channel::setMainWindow(MainWindow *window)
{
    if (games)
        games->mainWindow = window;
    if (chat)
        chat->mainWindow = window;
}

QByteArray channel::channelName() const
{
    return chat ? chat->name : QByteArray();
}

QByteArray channel::channelId() const
{
    return chat ? chat->id : QByteArray();
}

void channel::setChannelId(const QByteArray &id)
{
    // The id goes to both sub-pages; the name, in setChannelName, only to the chat, where
    // channelName reads it back.
    if (games)
        games->channelId = id;
    if (chat)
        chat->id = id;
}

void channel::setChannelName(const QByteArray &name)
{
    if (chat)
        chat->name = name;
}

int channel::userCount() const
{
    return chat ? chat->userCount() : 0;
}

void channel::setRights(const QByteArray &rights)
{
    if (chat)
        chat->setRights(rights);
}

void channel::removeUser(const QByteArray &name)
{
    if (chat)
        chat->removeUser(name);
}

void channel::appendLine(const QByteArray &text, const QByteArray &colour)
{
    if (chat)
        chat->appendLine(text, colour, true);
}

void channel::appendHtml(const QByteArray &text)
{
    if (chat)
        chat->appendHtml(text);
}

void channel::appendChatLine(const QByteArray &name, const QByteArray &text, const QByteArray &colour)
{
    if (chat)
        chat->appendChatLine(name, text, colour, false);
}

void channel::focusInput()
{
    if (chat)
        chat->focusInput();
}

QMap<QByteArray, QByteArray> channel::userAddresses() const
{
    // A copy of the chat's map, or an empty map without a chat.
    return chat ? chat->addresses : QMap<QByteArray, QByteArray>();
}

QString channel::tabTitle() const
{
    // Elided name plus user count: a channel "Lobby" with 12 users reads "Lobby [12]"; a name
    // longer than maxShownName is shortened first.
    return elidedText(QString::fromLatin1(channelName()), maxShownName) + QStringLiteral(" [") +
           QString::number(userCount()) + QLatin1Char(']');
}

void channel::reset()
{
    if (chat)
        chat->clearUsers();
    if (games)
        games->clearGames();
    // joined is cleared even when neither sub-page exists.
    joined = false;
}

void channel::channelmessageEntered(chatbase *from, QByteArray message)
{
    // Relays the chat's signal unchanged, so listeners connect to the tab rather than to its chat.
    emit messageEntered(from, message);
}
