/*
 * Routes the messages of two client links to the rest of the program. Messages from the chat link
 * go through ChatHandle into handle, a switch on the message id that updates windows held by the
 * appcore singleton, sends replies on the link, and passes the rest to the main window. Messages
 * from the second link go to ServerHandle, which only points the chat link at a new host and port
 * or shows a notice. The disconnected flag is set when a logged-in chat link is lost and cleared
 * again during the join phase or by message 1012. Localised messages are translated and then fed
 * back through ChatHandle with no connection. The machine identity is read from a file, checked
 * with an HMAC under identityKey, and rewritten when the server assigns a new one.
 */
#include "connhandlers.h"

#include "appcore.h"
#include "buddylist.h"
#include "channel.h"
#include "channeledit.h"
#include "channels.h"
#include "channelview.h"
#include "channelviewfriends.h"
#include "chatbase.h"
#include "clanedit.h"
#include "clanregister.h"
#include "clans.h"
#include "clanview.h"
#include "clientconnection.h"
#include "edit_account.h"
#include "editprofile.h"
#include "fconnect.h"
#include "game.h"
#include "gameentry.h"
#include "keys.h"
#include "kvfile.h"
#include "login.h"
#include "mainwindow.h"
#include "packet.h"
#include "pagecontext.h"
#include "pathutils.h"
#include "payload.h"
#include "platform.h"
#include "preferences.h"
#include "profile.h"
#include "registration.h"
#include "servers.h"
#include "widget_base.h"
#include "wirenames.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QTabWidget>

namespace {

const char clientVersion[] = "4.6.1";
// The key material of the identity check: the setting IDENTITY_CHECK_KEY of
// the program folder's "Preferences" file (hex of the key's bytes), else
// this default, which the server side holds as well.
const char identityKeySetting[] = "IDENTITY_CHECK_KEY";
const char defaultIdentityKey[] = "ovx-machine-identity";

// Reads the key once, when connhandlers is constructed. A setting that is missing or decodes to
// nothing falls back to the built-in default.
QByteArray configuredIdentityKey()
{
    kvfile file;
    file.loadLocal(QStringLiteral("Preferences"), false);
    QByteArray key = decodeField(file.get(identityKeySetting, QByteArray()));
    return key.isEmpty() ? QByteArray(defaultIdentityKey) : key;
}

// Cuts the bytes at the first NUL. For example, "ab\0cd" gives "ab", and bytes with no NUL come
// back whole.
QByteArray upToNul(const QByteArray &bytes)
{
    int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

// The bytes of a stat string token: each "."-separated decimal part gives
// the low 8 bits of the number its leading digits make (0 for none).
QByteArray statBytes(const QByteArray &token)
{
    QByteArray out;
    const QList<QByteArray> parts = token.split('.');
    // Each part yields exactly one byte, so "1.2.3" gives three bytes and an empty token gives one
    // zero byte.
    out.reserve(parts.size());
    for (const QByteArray &part : parts) {
        int i = 0;
        bool negative = false;
        if (i < part.size() && (part[i] == '-' || part[i] == '+')) {
            negative = part[i] == '-';
            ++i;
        }
        // The value is reduced mod 256 after every digit, so long numbers never overflow. For
        // "300" it goes 3, 30, then 300 & 0xFF = 44.
        unsigned value = 0;
        int digits = 0;
        for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i, ++digits)
            value = (value * 10 + unsigned(part[i] - '0')) & 0xFF;
        // A part with a sign but no digits, such as "-", or text like "x", gives 0. Text after the
        // leading digits is ignored, so "12ab" gives 12.
        if (digits == 0)
            value = 0;
        // A minus sign stores the two's complement of the low byte. "-1" gives 0x100 - 1 = 0xFF,
        // and "-0" gives (0x100 - 0) & 0xFF = 0.
        out.append(char(negative ? (0x100 - value) & 0xFF : value));
    }
    return out;
}

// Hides a page's window for the server; its toolbar button's look follows.
void hideWindow(widget_class *page)
{
    if (page && page->window)
        page->window->hide();
}

// A message whose payload is a secret (the game ticket, the machine
// identity), also when a localised message wraps it.
bool isSecret(int header, const QByteArray &args)
{
    // These two ids have their payloads hidden in the ChatHandle log line.
    if (header == 1013 || header == 1502)
        return true;
    // A 1583 payload starts with a translation key and then the id of the message it wraps. The
    // key is skipped so that the wrapped id can be checked.
    if (header == 1583) {
        payloadreader r(args);
        r.raw();
        int inner = r.int32();
        return inner == 1013 || inner == 1502;
    }
    return false;
}

} // namespace

// identityKey is fixed here for the object's lifetime, so a change to the Preferences file takes
// effect only on the next construction.
connhandlers::connhandlers() : identityKey(configuredIdentityKey())
{
    secondLink = new clientconnection();
    chatLink = new clientconnection();
    // The two links are wired apart: chat-link messages go to ChatHandle, and second-link messages
    // only reach the small ServerHandle switch.
    connect(secondLink, &clientconnection::newHandle, this, &connhandlers::ServerHandle);
    connect(chatLink, &clientconnection::newHandle, this, &connhandlers::ChatHandle);
    connect(secondLink, &clientconnection::disconnected, this, &connhandlers::ServerDisconnected);
    connect(chatLink, &clientconnection::disconnected, this, &connhandlers::ChatDisconnected);
    // The chat link starts with automatic reconnect on, and message 1100 turns it off.
    chatLink->autoReconnect = true;
    connect(chatLink, &clientconnection::reconnecting, this, &connhandlers::reconnectAttempt);
    disconnected = false;
}

connhandlers::~connhandlers()
{
    // The destructor owns both links and deletes them.
    delete secondLink;
    delete chatLink;
}

void connhandlers::injectChat(int header, const QByteArray &args)
{
    // Feeds a message through the normal handling and logging as if it had come from the chat link
    // itself.
    ChatHandle(chatLink, header, args);
}

QByteArray connhandlers::identityCheck(const QByteArray &identity, const QByteArray &time, const QByteArray &key)
{
    // The HMAC-SHA256 message is the identity and the time joined by one space. With identity
    // "abc" and time "T", the MAC is computed over "abc T".
    QByteArray mac = QMessageAuthenticationCode::hash(identity + ' ' + time, key, QCryptographicHash::Sha256);
    // Keeps the first 8 hex digits, which are the first 4 bytes of the 32-byte MAC.
    return mac.toHex().left(8);
}

QString connhandlers::identityFile()
{
    // The identity lives at a fixed path under the platform's machine data folder, so every user
    // of the machine shares it.
    return QDir(platform::machineDataFolder()).filePath(QStringLiteral("Windows/s16upd_id"));
}

QByteArray connhandlers::normaliseHexName(const QByteArray &field)
{
    return lowerWireName(field);
}

QByteArray connhandlers::encodeNameLower(const QByteArray &name)
{
    return toWireName(name);
}

void connhandlers::info(const QString &text)
{
    platform::prompts().information(nullptr, QStringLiteral("OVX"), text);
}

QByteArray connhandlers::friendsColour() const
{
    // Returns an empty colour when there is no page context or no settings, and callers print with
    // that.
    return context && context->settings ? context->settings->getString(setting::COLOR_FRIENDSLIST) : QByteArray();
}

void connhandlers::ChatHandle(clientconnection *conn, int header, QByteArray args)
{
    appcore *app = appcore::instance();
    // Each incoming message is logged as "CH> id|payload". A secret payload, including one wrapped
    // in a 1583 message, is logged as "<hidden>".
    app->log("CH> " + QByteArray::number(header) + '|' + (isSecret(header, args) ? QByteArray("<hidden>") : args));
    // The closing "<CH" line is written only when handle returns true. The handlers that return
    // false therefore leave an opening line with no closing one.
    if (handle(conn, header, args))
        app->log("<CH");
}

// One message by its id. False for the handlings that end early and write
// no closing log line.
bool connhandlers::handle(clientconnection *conn, int header, const QByteArray &args)
{
    appcore *app = appcore::instance();
    // A mainWindow set on this object takes priority over the appcore's main window. The same
    // fallback is repeated in each handler below.
    MainWindow *mw = mainWindow ? mainWindow : app->mainWindow;
    // A single reader serves every case that parses fields in place. Each case reads its fields in
    // wire order, and reordering the reads would shift every later field.
    payloadreader r(args);

    switch (header) {
    case 904:
        identityRequest(conn);
        return true;
    case 909:
    // These ids are accepted with no action, which keeps them out of the unrecognized-command log.
    case 1903:
        return true;
    case 1002:
        // The return value of loginAccepted decides whether the closing log line is written.
        return loginAccepted(args);
    case 1003:
        loginRefused(args);
        return true;
    case 1006:
        info(QStringLiteral("Your account was registered successfully."));
        if (app->registrationWindow)
            app->registrationWindow->accountRegistered();
        return true;
    case 1007:
        info(QString::fromUtf8(upToNul(decodeField(args))));
        return true;
    case 1009:
        app->serverAddress = args;
        return true;
    case 1010:
        // conn is passed on so that the channel-list request goes out on the link that asked.
        joinPhase(conn);
        return true;
    case 1012:
        // This message rejoins the channels only after a lost link has set the flag, and clears
        // the flag so the rejoin happens once.
        if (disconnected) {
            disconnected = false;
            if (mw)
                mw->rejoinChannels();
        }
        return true;
    case 1100:
        // Once this message arrives, later losses of the chat link are not retried automatically.
        chatLink->autoReconnect = false;
        return true;
    case 1117:
        if (app->channelList && app->channelList->allChannels)
            app->channelList->allChannels->loadChannelList(args);
        return true;
    case 1122:
        return channelHistory(args);
    case 1201:
        userList(args);
        return true;
    case 1304:
    case 1305:
        hostedGame(header, args);
        return true;
    case 1502:
        // The handler stores the identity and then calls identityRequest through ChatHandle, so a
        // successful store is followed by a 1504 reply.
        return identityAssigned(conn, args);
    case 1505:
        if (app->connectWindow)
            app->connectWindow->chatReady();
        return true;
    case 1506:
        info(QString::fromUtf8(decodeField(args)));
        // Exits the process with code 99 once the message box returns, so the false return is
        // never used for logging.
        platform::exitProcess(99);
        return false;
    case 1507:
        info(QString::fromLatin1(upToNul(args)));
        return true;
    case 1561:
        if (app->profileWindow)
            app->profileWindow->setData(args);
        return true;
    case 1562:
        if (app->profileEditor)
            app->profileEditor->setData(args);
        return true;
    case 1566:
        whoisAnswer(args);
        return true;
    case 1567:
        if (app->clanView)
            app->clanView->setData(args);
        return true;
    case 1568:
        if (app->clanLeader)
            app->clanLeader->setData(args);
        return true;
    case 1570:
        if (app->accountWindow)
            app->accountWindow->setData(args);
        return true;
    case 1571:
        searchResult(args);
        return true;
    case 1583:
        localisedMessage(args);
        return true;
    case 1591:
        if (context && context->preference(setting::SOUND_GAME_HOSTED))
            platform::playSound(QStringLiteral("sound/hosted.wav"));
        return true;
    case 1593:
        localisedBox(args);
        return true;
    case 1601: {
        // The fields are name (text), state (int32) and location (raw), read in that order.
        QByteArray name = r.text();
        int state = r.int32();
        QByteArray location = r.raw();
        if (mw && context)
            mw->printLine(context->translateArg("BUDDYLIST_ADD", chatbase::literal(name)), friendsColour(), false);
        if (app->friendsView)
            app->friendsView->updateBuddy(name, state, location);
        return true;
    }
    case 1602: {
        QByteArray name = decodeField(args);
        if (mw && context)
            mw->printLine(context->translateArg("BUDDYLIST_REMOVE", chatbase::literal(name)), friendsColour(), false);
        if (app->friendsView)
            app->friendsView->removeBuddy(name);
        return true;
    }
    case 1603:
    case 1604: {
        // 1603 carries one record with no count, and 1604 starts with a record count. Reading
        // stops at the count or when the payload runs out, whichever comes first.
        int n = header == 1603 ? 1 : r.int32();
        for (int i = 0; i < n && !r.atEnd(); ++i) {
            QByteArray name = r.text();
            QByteArray stateLocation = r.raw();
            // The state and location are split at the first bar. "2|Lobby" gives state
            // tokenToInt("2") and location "Lobby", while "2" alone gives an empty location.
            int bar = stateLocation.indexOf('|');
            int state = tokenToInt(bar < 0 ? stateLocation : stateLocation.left(bar));
            QByteArray location = bar < 0 ? QByteArray() : stateLocation.mid(bar + 1);
            if (app->friendsView)
                app->friendsView->updateBuddy(name, state, location);
        }
        return true;
    }
    case 1681:
        return gamePlayers(args);
    case 1682:
        return gamePlayerLeft(args);
    case 1802:
        if (app->channelAdmin)
            app->channelAdmin->setAnnouncements(args);
        return true;
    case 1805:
        if (app->channelAdmin)
            app->channelAdmin->setAdmins(args);
        return true;
    case 3301:
        ownClan(args);
        return true;
    case 3401:
        hideWindow(app->clansWindow);
        hideWindow(app->clanFounding);
        if (mw)
            mw->buttonClans_clicked();
        return true;
    case 3402:
        hideWindow(app->clanView);
        return true;
    case 3403: {
        // This case shadows the shared reader with a fresh one that starts at the beginning of
        // args.
        payloadreader r(args);
        if (app->clanLeader)
            app->clanLeader->removePlayer(r.text());
        return true;
    }
    case 9002:
        // A message injected by localisedMessage has a null conn, so no 9001 reply is sent for it.
        if (conn)
            conn->send(makePacket(9001, "4"));
        return true;
    default:
        break;
    }

    // The rest only talk to the main window.
    bool known = true;
    // Every id below needs the main window. Without one the message is dropped, yet it still
    // counts as handled and gets the closing log line.
    if (!mw) {
        qDebug() << "ChatHandle: no main window for" << header;
        return true;
    }
    switch (header) {
    case 1011:
        mw->setServerTime(args);
        break;
    case 1013:
        mw->passToGameModules(args);
        break;
    case 1102: {
        QByteArray chatId = r.raw();
        QByteArray colour = r.raw();
        QByteArray name = r.text();
        QByteArray text = r.text();
        mw->chatMessage(chatId, name, text, colour);
        break;
    }
    case 1104:
    case 1108: {
        QByteArray text = r.text();
        QByteArray colour = r.raw();
        if (header == 1104)
            mw->printToAll(text, colour);
        else
            mw->printLine(text, colour, true);
        break;
    }
    case 1105: {
        QByteArray channelId = r.raw();
        int gamesType = r.int32();
        QByteArray name = r.text();
        // The uint32 between the name and the flag is read and thrown away.
        r.uint32();
        uint flag = r.uint32();
        mw->joinedChannel(name, channelId, gamesType, flag);
        break;
    }
    case 1109:
    case 1592:
        mw->printLine("[ERROR] " + decodeField(args), "red", true);
        platform::beep();
        break;
    case 1110: {
        QByteArray chatId = r.raw();
        QByteArray text = r.text();
        QByteArray colour = r.raw();
        mw->printToChat(chatId, text, colour);
        break;
    }
    case 1113:
    case 1114: {
        QByteArray name = r.text();
        QByteArray text = r.text();
        if (header == 1113)
            mw->whisperSent(name, text);
        else
            mw->whisperReceived(name, text);
        break;
    }
    case 1120:
        mw->refreshPersonalView();
        break;
    case 1121: {
        QByteArray channelId = r.raw();
        QByteArray name = r.text();
        QByteArray reason = r.text();
        mw->kickedFromChannel(channelId, name, reason);
        break;
    }
    case 1123:
        mw->resetChannel(args);
        break;
    case 1124:
    case 1125: {
        // 1124 carries one chat id and count pair with no record count, and 1125 starts with a
        // record count.
        quint32 n = header == 1124 ? 1 : r.uint32();
        for (quint32 i = 0; i < n && !r.atEnd(); ++i) {
            QByteArray chatId = r.raw();
            quint32 count = r.uint32();
            mw->updateUserCount(chatId, count);
        }
        break;
    }
    case 1202: {
        QByteArray chatId = r.raw();
        QByteArray name = r.text();
        mw->removeUser(chatId, name);
        break;
    }
    case 1203: {
        QByteArray channelId = r.raw();
        QByteArray name = r.text();
        QByteArray info = r.raw();
        mw->addSignedPlayer(channelId, name, info);
        break;
    }
    case 1204: {
        QByteArray channelId = r.raw();
        QByteArray name = r.text();
        mw->removeSignedPlayer(channelId, name);
        break;
    }
    case 1205:
        mw->resetSignList(args);
        break;
    case 1301: {
        QByteArray channelId = r.raw();
        QByteArray gameKey = r.raw();
        QByteArray name = r.text();
        quint32 number = r.uint32();
        mw->gameStarted(channelId, gameKey, name, number);
        break;
    }
    case 1302: {
        QByteArray channelId = r.raw();
        QByteArray gameKey = r.raw();
        // The trailing int32 is read but not used.
        r.int32();
        mw->gameEnded(channelId, gameKey);
        break;
    }
    case 1569: {
        QByteArray users = r.raw();
        QByteArray inGame = r.raw();
        QByteArray channelCount = r.raw();
        mw->printLine("There are currently " + chatbase::literal(users) + " users online, " +
                          chatbase::literal(inGame) + " ingame, in " + chatbase::literal(channelCount) + " channels.",
                      friendsColour(), true);
        break;
    }
    case 1572: {
        quint32 n = r.uint32();
        mw->printHtml("[GAMES REPORT]");
        for (quint32 i = 0; i < n && !r.atEnd(); ++i) {
            QByteArray a = r.raw();
            QByteArray b = r.raw();
            mw->printHtml(chatbase::literalHtml(a) + ": " + chatbase::literalHtml(b));
        }
        break;
    }
    case 1701: {
        QByteArray channelId = r.raw();
        QByteArray rights = r.raw();
        if (channel *page = mw->findChannel(channelId))
            page->setRights(rights);
        break;
    }
    case 1702:
        mw->setServerFlag();
        break;
    case 2001:
        mw->beepPattern();
        break;
    case 3002:
        mw->printLine("[LTCT] Broadcast Response: " + chatbase::literal(args), "red", true);
        mw->newLANHandle(nullptr, 0, "255.255.255.255 0 " + args);
        break;
    case 3003:
        mw->printHtml("[ERROR] The LAN forwarding failed. Please make sure that you have the port " +
                      chatbase::literalHtml(args) +
                      " forwarded. If you don't know how to do this, read up on " OVX_CONTENT_SERVER_URL
                      "/help/port-forwarding");
        break;
    case 3004:
        mw->lanGameRequest(args);
        break;
    case 3005:
        mw->lanGameInfo(args);
        break;
    case 3205:
        mw->clanInvitation(args);
        break;
    default:
        known = false;
        break;
    }
    // An id that neither switch knows is logged with its raw payload, and handle still returns
    // true.
    if (!known)
        qDebug() << ("[BOTCP] #Error: Unrecognized command. " + QByteArray::number(header) + '|' + args);
    return true;
}

// ---- machine identity --------------------------------------------------------

void connhandlers::identityRequest(clientconnection *conn)
{
    QByteArray identity;
    // The identity file is read before the null-connection check, so an injected 904 still opens
    // the file.
    QFile file(identityFile());
    if (file.open(QIODevice::ReadOnly))
        identity = file.readAll();
    if (!conn)
        return;
    if (!identity.isEmpty()) {
        QByteArray now = QByteArray::number(QDateTime::currentSecsSinceEpoch());
        // The reply has four space-separated fields: identity, current Unix seconds, the
        // 8-hex-digit check over the first two, and clientVersion. With identity "abc" and time
        // "T" it reads "abc T <check> <version>".
        conn->send(makePacket(1504, identity + ' ' + now + ' ' + identityCheck(identity, now, identityKey) + ' ' +
                                        clientVersion));
    } else {
        // With no stored identity, the client sends its encoded home path instead and waits for
        // the server to assign an identity.
        conn->send(makePacket(1501, encodeField(QDir::homePath().toUtf8())));
    }
}

bool connhandlers::identityAssigned(clientconnection *conn, const QByteArray &args)
{
    // Only the bytes before the first NUL are stored.
    QByteArray identity = upToNul(args);
    if (identity.isEmpty()) {
        // Nothing to store: keep the identity there is rather than take a
        // bad message for a permission error.
        qDebug() << "ChatHandle: empty identity assignment dropped";
        return true;
    }
    QString path = identityFile();
    // The old file is removed first, so a failed write leaves no file and the read-back below
    // comes back empty.
    QFile::remove(path);
    // A secret, like the client log: its owner alone may list and read it.
    platform::makePrivateFolder(QFileInfo(path).absolutePath());
    QFile file(path);
    if (platform::openPrivateFile(&file)) {
        file.write(identity);
        file.close();
    }
    // The file is read back from disk rather than trusting the write. An empty result covers both
    // a failed open and a failed write.
    QByteArray back;
    QFile written(path);
    if (written.open(QIODevice::ReadOnly))
        back = written.readAll();
    if (back.isEmpty()) {
        info(
            QStringLiteral("There was a permission error. Please make sure that you run the client as administrator."));
        // Exits with code 77 after the message box. The false return only applies if the exit call
        // comes back.
        platform::exitProcess(77);
        return false;
    }
    // A synthetic 904 goes through ChatHandle. identityRequest then finds the stored identity and
    // sends the 1504 reply on conn.
    ChatHandle(conn, 904, QByteArray());
    return true;
}

// ---- login and join --------------------------------------------------------

bool connhandlers::loginAccepted(const QByteArray &args)
{
    appcore *app = appcore::instance();
    login *page = loginWindow ? loginWindow : app->loginWindow;
    // The account name is always taken from the message, even when this login follows a reconnect.
    if (page)
        page->accountName = decodeField(args);
    // After a reconnect the flag is still set, so the welcome sound and the login-success step are
    // skipped.
    if (!disconnected) {
        if (context && context->preference(setting::SOUND_LOGIN))
            platform::playSound(QStringLiteral("sound/welcome.wav"));
        if (page)
            page->loginSucceeded();
    }
    const QList<QHostAddress> addresses = platform::localAddresses();
    for (const QHostAddress &address : addresses) {
        QString text = address.toString();
        quint32 value = address.toIPv4Address();
        qDebug() << "IP: " << text;
        qDebug() << "int: " << value;
        qDebug() << "woot: " << QHostAddress(value).toString();
        if (text != QLatin1String("127.0.0.1") && text.split(QLatin1Char('.')).size() == 4) {
            app->localAddress = text.toLatin1();
            qDebug() << ("Chosen: " + text);
            // Stops at the chosen address. Because it returns false, ChatHandle writes no closing
            // log line for this login.
            return false;
        }
    }
    return true;
}

void connhandlers::loginRefused(const QByteArray &args)
{
    appcore *app = appcore::instance();
    login *page = loginWindow ? loginWindow : app->loginWindow;
    MainWindow *mw = mainWindow ? mainWindow : app->mainWindow;
    // A refusal while already logged in is treated as the server still holding the old session.
    // The chat link retries after 30000 ms instead of showing an error.
    if (page && page->loggedIn) {
        chatLink->startReconnectTimer(30000);
        if (mw)
            mw->printToAll("The server has not recognized your disconnect yet. Please wait as the reconnect resumes "
                           "in 30 seconds ...",
                           "red");
        return;
    }
    qDebug() << "LOGIN FAILURE!!!";
    // For a refusal before login, the server's decoded text is shown and the login controls are
    // enabled again.
    info(QString::fromUtf8(decodeField(args)));
    if (page)
        page->enableLogin();
}

void connhandlers::joinPhase(clientconnection *conn)
{
    appcore *app = appcore::instance();
    MainWindow *mw = mainWindow ? mainWindow : app->mainWindow;
    if (app->friendsView)
        app->friendsView->setQuiet(false);
    // With no page context, or when the join-all preference is set, the client asks for the
    // channel list with 1116 and the disconnected flag stays set until message 1012. Otherwise the
    // flag is cleared here.
    if (!context || context->preference(setting::CHANNELS_JOINALL)) {
        if (conn)
            conn->send(makeIdPacket(1116));
    } else {
        disconnected = false;
    }
    if (!mw || !context || !context->settings)
        return;
    // Each custom channel from the settings is joined, whichever branch ran above.
    const QList<QByteArray> names = context->settings->customChannels();
    for (const QByteArray &name : names)
        mw->joinChannel(name);
}

// ---- lists and notices --------------------------------------------------------

bool connhandlers::channelHistory(const QByteArray &args)
{
    MainWindow *mw = mainWindow ? mainWindow : appcore::instance()->mainWindow;
    QByteArray channelId;
    QByteArray hex;
    // The payload is the channel id, one space, and then the encoded history lines.
    splitAtSpace(args, channelId, hex);
    // Lines the chat view would not keep are dropped before they cost anything.
    const QList<QByteArray> lines = decodeListTail(hex, historyLines);
    // An empty history returns false, so no closing log line is written.
    if (lines.isEmpty())
        return false;
    if (!mw)
        return true;
    for (const QByteArray &line : lines)
        mw->printToChat(channelId, line, "black");
    // The channel is marked once all history lines have been printed.
    mw->markHistory(channelId);
    return true;
}

void connhandlers::userList(const QByteArray &args)
{
    MainWindow *mw = mainWindow ? mainWindow : appcore::instance()->mainWindow;
    payloadreader r(args);
    QByteArray chatId = r.raw();
    quint32 n = r.uint32();
    int index = -1;
    // Records for a chat the client does not have are not read.
    if (!mw || !mw->findChatIndex(chatId, &index))
        return;
    for (quint32 i = 0; i < n && !r.atEnd(); ++i) {
        QByteArray address = r.raw();
        QByteArray name = r.text();
        int level = int(r.uint32());
        QByteArray colour = r.raw();
        int inClan = int(r.uint32());
        QByteArray tagBefore, tagBeforeColor, tagAfter, tagAfterColor;
        // Clan members carry two optional tags. Each is an int32 flag followed by text and colour
        // when the flag is 1, and the after-tag is read only after the before-tag.
        if (inClan != 0) {
            if (r.int32() == 1) {
                tagBefore = r.text();
                tagBeforeColor = r.raw();
            }
            if (r.int32() == 1) {
                tagAfter = r.text();
                tagAfterColor = r.raw();
            }
        }
        // The last record, by count or because the payload ran out, is flagged so the main window
        // can finish its user list.
        const bool last = i + 1 == n || r.atEnd();
        mw->addChatUser(chatId, name, address, level, colour, inClan, tagBefore, tagBeforeColor, tagAfter,
                        tagAfterColor, last);
    }
}

void connhandlers::hostedGame(int header, const QByteArray &args)
{
    qDebug() << ("[HOSTEDMSG] " + args);
    payloadreader r(args);
    QByteArray channelId = r.raw();
    QByteArray gameKey = r.raw();
    QByteArray name = r.text();
    QByteArray host = r.raw();
    QByteArray port = r.raw();
    // Six fields or nothing: a short message names no game to join.
    if (r.atEnd())
        return;
    // The sixth field, when present, is a dotted stat token that becomes bytes through statBytes.
    QByteArray stat = statBytes(r.raw());
    appcore *app = appcore::instance();
    app->log("CLIENT_GAME_HOSTED 2");
    MainWindow *mw = mainWindow ? mainWindow : app->mainWindow;
    if (mw)
        mw->gameHosted(channelId, gameKey, name, host, port, stat, header == 1305);
}

void connhandlers::whoisAnswer(const QByteArray &args)
{
    appcore *app = appcore::instance();
    MainWindow *mw = mainWindow ? mainWindow : app->mainWindow;
    payloadreader r(args);
    Buddy buddy;
    buddy.name = r.text();
    buddy.state = r.int32();
    QByteArray extra = r.raw();
    if (!mw)
        return;
    // For state 1652, extra holds Unix seconds shown in local time, and a last-seen line is
    // printed before the whois text.
    if (buddy.state == 1652 && context) {
        QDateTime seen = QDateTime::fromSecsSinceEpoch(qint64(tokenToUInt(extra)), Qt::LocalTime);
        QByteArray when = seen.toString(QStringLiteral("hh:mm - dd/MM/yyyy")).toUtf8();
        mw->printLine(context->translateArgs("MESSAGE_LASTSEEN", {chatbase::literal(buddy.name), when}),
                      friendsColour(), true);
    }
    if (buddy.state == 1654)
        buddy.gameKey = QByteArray(extra).replace('|', QByteArray());
    // The whois text comes from an empty local buddylist when there is no friends view or friend
    // list.
    buddylist fallback;
    const buddylist *list = app->friendsView && app->friendsView->friendList ? app->friendsView->friendList : &fallback;
    mw->printLine(list->whoisText(buddy, context, mw), friendsColour(), true);
}

void connhandlers::searchResult(const QByteArray &args)
{
    MainWindow *mw = mainWindow ? mainWindow : appcore::instance()->mainWindow;
    if (!mw)
        return;
    payloadreader r(args);
    quint32 n = r.uint32();
    // A count of 0 prints the no-results line and reads nothing more.
    if (n == 0) {
        mw->printLine("Unfortunately your search returned no results. Please try another name.", friendsColour(), true);
        return;
    }
    // The wording agrees with the count: 1 gives "1 result" and 3 gives "3 results".
    QByteArray text = "Your search returns " + QByteArray::number(n) + " result";
    if (n != 1)
        text += 's';
    text += ": %C%0%T";
    // The loop stops early when the payload holds fewer names than the count says.
    for (quint32 i = 0; i < n && !r.atEnd(); ++i)
        text += ' ' + chatbase::literal(r.text());
    mw->printLine(text, friendsColour(), true);
}

void connhandlers::localisedMessage(const QByteArray &args)
{
    payloadreader r(args);
    QByteArray key = r.raw();
    int inner = r.int32();
    QList<QByteArray> tokens;
    // The arguments, with room for a chat id and a colour.
    while (!r.atEnd() && tokens.size() < pagecontext::maxArgs + 2)
        tokens.append(r.raw());
    if (!r.atEnd()) {
        qDebug() << "ChatHandle: 1583 with more than" << pagecontext::maxArgs << "arguments dropped";
        return;
    }
    QByteArray chatId;
    QByteArray colour;
    // For a wrapped 1108, the last token is the colour. For 1110, the first token is the chat id
    // and the last is the colour. For any other wrapped id, all tokens are translation arguments.
    if (inner == 1108) {
        if (tokens.isEmpty()) {
            qDebug() << "ChatHandle: 1583 for 1108 without a colour dropped";
            return;
        }
        colour = tokens.takeLast();
    } else if (inner == 1110) {
        if (tokens.size() < 2) {
            qDebug() << "ChatHandle: 1583 for 1110 without chat id and colour dropped";
            return;
        }
        chatId = tokens.takeFirst();
        colour = tokens.takeLast();
    }
    if (!context) {
        qDebug() << "ChatHandle: 1583 without a page context dropped";
        return;
    }
    QList<QByteArray> texts;
    texts.reserve(tokens.size());
    for (const QByteArray &token : qAsConst(tokens))
        texts.append(decodeField(token));
    bool fits = true;
    // The translated text is encoded again as one field. The translator reports through fits when
    // the text grows too long, and the message is then dropped.
    QByteArray field = encodeField(context->translateArgs(key, texts, &fits));
    if (!fits) {
        qDebug() << "ChatHandle: 1583 whose text grows too long dropped";
        return;
    }
    QByteArray payload;
    // The payload is rebuilt in the wrapped message's own layout: the text then the colour for
    // 1108, and the chat id, text and colour for 1110.
    if (inner == 1108)
        payload = field + ' ' + colour;
    else if (inner == 1110)
        payload = chatId + ' ' + field + ' ' + colour;
    else
        payload = field;
    // The translated message goes back through ChatHandle with a null connection, so it is logged
    // and handled like a direct message of that id but cannot send a reply.
    ChatHandle(nullptr, inner, payload);
}

void connhandlers::localisedBox(const QByteArray &args)
{
    QByteArray key;
    QByteArray tail;
    splitAtSpace(args, key, tail);
    // k spaces make k + 1 parts, so at most maxArgs arguments get through. With maxArgs 3, "a b c"
    // passes and "a b c d" is dropped. An empty tail still gives one empty argument.
    if (tail.count(' ') >= pagecontext::maxArgs) {
        qDebug() << "ChatHandle: 1593 with more than" << pagecontext::maxArgs << "arguments dropped";
        return;
    }
    QList<QByteArray> parts = tail.split(' ');
    for (QByteArray &part : parts)
        part = decodeField(part);
    if (!context) {
        qDebug() << "ChatHandle: 1593 without a page context dropped";
        return;
    }
    bool fits = true;
    // Unlike localisedMessage, the translation is shown in a message box and is not encoded again.
    const QString text = context->translateArgsText(key, parts, &fits);
    if (!fits) {
        qDebug() << "ChatHandle: 1593 whose text grows too long dropped";
        return;
    }
    info(text);
}

// ---- games -----------------------------------------------------------------

void connhandlers::updateGameEntry(const QByteArray &gameKey, int players)
{
    servers *table = appcore::instance()->lanGames;
    if (!table)
        return;
    // Builds a game entry for the LAN game table from the numeric game key and the current player
    // count, with the fixed event code and 12 slots.
    gameentry entry;
    entry.event = 104;
    entry.key = tokenToInt(gameKey);
    entry.players = players;
    entry.slotCount = 12;
    table->applyGameEntry(entry, QString(), 0);
}

bool connhandlers::gamePlayers(const QByteArray &args)
{
    MainWindow *mw = mainWindow ? mainWindow : appcore::instance()->mainWindow;
    payloadreader r(args);
    QByteArray gameKey = r.raw();
    Game *game = mw ? mw->findGame(gameKey) : nullptr;
    // An unknown game returns false, so no closing log line is written.
    if (!game)
        return false;
    quint32 n = r.uint32();
    for (quint32 i = 0; i < n && !r.atEnd(); ++i) {
        QByteArray name = r.text();
        QByteArray info = r.raw();
        game->addPlayer(name, info);
        // The table is updated after every added player with the running count. Three players give
        // updates with counts n+1, n+2 and n+3.
        updateGameEntry(gameKey, game->playerCount());
    }
    // The game view is refreshed once after the whole list, even when the count was 0.
    game->refresh();
    return true;
}

bool connhandlers::gamePlayerLeft(const QByteArray &args)
{
    MainWindow *mw = mainWindow ? mainWindow : appcore::instance()->mainWindow;
    payloadreader r(args);
    QByteArray gameKey = r.raw();
    Game *game = mw ? mw->findGame(gameKey) : nullptr;
    if (!game)
        return false;
    // Exactly one name is removed, and the table then gets the new count.
    game->removePlayer(r.text());
    updateGameEntry(gameKey, game->playerCount());
    return true;
}

void connhandlers::ownClan(const QByteArray &args)
{
    MainWindow *mw = mainWindow ? mainWindow : appcore::instance()->mainWindow;
    if (!mw)
        return;
    // The clan id is saved before the update so the code can tell whether the user's clan has
    // changed.
    const QString before = mw->clanId;
    if (args.isEmpty()) {
        // An empty payload clears the clan: no id, admin 0, no name and no tag.
        mw->setClanInfo(QByteArray(), 0, QByteArray(), QByteArray());
    } else {
        payloadreader r(args);
        int clanId = r.int32();
        int admin = r.int32();
        QByteArray name;
        QByteArray tag;
        // Name and tag are present only for a nonzero clan id. A zero id is still passed on as the
        // text "0".
        if (clanId != 0) {
            name = r.text();
            tag = r.text();
        }
        mw->setClanInfo(QByteArray::number(clanId), admin, name, tag);
    }
    // The clan the user was in has ended or is left: its windows would show
    // a clan that is gone, with buttons that act on it.
    if (!before.isEmpty() && mw->clanId != before) {
        appcore *app = appcore::instance();
        hideWindow(app->clanLeader);
        hideWindow(app->clanView);
    }
}

// ---- link events ------------------------------------------------------------

void connhandlers::ChatDisconnected()
{
    appcore *app = appcore::instance();
    login *page = loginWindow ? loginWindow : app->loginWindow;
    if (!page)
        return;
    if (!page->loggedIn) {
        // A login request on this link will get no answer now.
        page->linkLost();
        return;
    }
    // For a logged-in link, the channels are reset and buddy updates muted before the loss is
    // reported.
    MainWindow *mw = mainWindow ? mainWindow : app->mainWindow;
    if (mw)
        mw->resetChannels();
    if (app->friendsView)
        app->friendsView->setQuiet(true);
    if (mw) {
        // The message shown depends on whether the app is quitting. Both paths then set the
        // disconnected flag.
        if (app->quitting) {
            mw->printToAll("Preparing shutdown. Thank you for using OVX.", "red");
        } else {
            mw->printToAll("Your connection to the chatserver has been lost.", "red");
            mw->printToAll("The automatic reconnect has been disabled in 4.1. Please restart your OVX if you wish to "
                           "reconnect.",
                           "red");
        }
    }
    // This flag makes the next login skip the welcome steps, and message 1012 or the join phase
    // clears it.
    disconnected = true;
}

void connhandlers::reconnectAttempt()
{
    MainWindow *mw = mainWindow ? mainWindow : appcore::instance()->mainWindow;
    if (mw)
        mw->printToAll("Attempting to reconnect. Please stand by ...", "red");
}

void connhandlers::ServerHandle(clientconnection *, int header, QByteArray args)
{
    // 1206 carries the chat server's host and port. The chat link connects there and the second
    // link is aborted.
    if (header == 1206) {
        payloadreader r(args);
        QByteArray host = r.raw();
        int port = r.int32();
        qDebug() << "IP: " << host;
        chatLink->connectTo(host, port);
        secondLink->abort();
    } else if (header == 1507) {
        info(QString::fromLatin1(upToNul(args)));
        secondLink->disconnectSocket();
    }
}

// Losing the second link needs no handling.
void connhandlers::ServerDisconnected() {}
