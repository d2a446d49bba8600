#include "devserver.h"

#include "chatserver.h"
#include "httpserver.h"

#include <QDateTime>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTime>
#include <QTimer>
#include <QUrl>

namespace {

// Text fields, written here by hand rather than with the client's codec so
// that a fault there shows up against this server.
QByteArray field(const QByteArray &utf8)
{
    return utf8.isEmpty() ? QByteArray("-l") : utf8.toHex();
}

QByteArray unfield(const QByteArray &token)
{
    return token.isEmpty() || token == "-l" ? QByteArray() : QByteArray::fromHex(token);
}

QList<QByteArray> tokens(const QByteArray &payload)
{
    QList<QByteArray> out;
    for (const QByteArray &t : payload.split(' '))
        if (!t.isEmpty())
            out.append(t);
    return out;
}

// Which payload tokens of an incoming message are secret.
bool secretToken(const QByteArray &id, int index)
{
    if (id == "1001") // name, password
        return index == 1;
    if (id == "1504") // identity, time, check value, version
        return index == 0 || index == 2;
    if (id == "1005") // nickname, account, password, e-mail
        return index == 2;
    if (id == "1582") // old password, new password
        return true;
    return false;
}

const int maxLoggedPayload = 400;
// How far the time of an identity answer may be from the server's.
const qint64 maxClockSkew = 600;

} // namespace

DevServer::DevServer(QObject *parent)
    : QObject(parent), httpServer(new HttpServerStandIn(this)), chatServer(new ChatServerStandIn(this))
{
    connect(chatServer, &ChatServerStandIn::clientConnected, this, &DevServer::clientArrived);
    connect(chatServer, &ChatServerStandIn::clientDisconnected, this, &DevServer::clientLeft);
    chatServer->setDefaultHandler(
        [this](ChatServerStandIn &server, QTcpSocket *client, const ChatServerStandIn::Frame &frame) {
            handle(client, frame.id, frame.payload);
            // A long session would otherwise keep every frame it ever saw.
            if (server.receivedFrames().size() > 1000)
                server.clearReceived();
        });
    connect(httpServer, &HttpServerStandIn::requestReceived, this,
            [this](const QByteArray &method, const QByteArray &path) {
                if (log)
                    log(QStringLiteral("http <- %1 %2").arg(QString::fromLatin1(method), QString::fromLatin1(path)));
            });

    // The channel list's categories are entries 0 ("Orvane") and 1
    // ("Ladder", below 0); channels follow.
    const struct {
        const char *name;
        int gamesType;
        bool joinAll;
        int parent;
    } defaults[] = {{"Lobby", 0, true, 0}, {"DotA", 1, true, 1}, {"Help", 0, false, 0}};
    for (const auto &d : defaults) {
        auto *c = new Channel;
        c->id = QByteArray::number(nextChannelId++);
        c->name = d.name;
        c->gamesType = d.gamesType;
        c->joinAll = d.joinAll;
        c->parent = d.parent;
        channels.append(c);
    }
    channels.at(1)->announcements = {"%Cred%TWelcome to DotA!%/C", "",
                                     "Sign up for ladder games with the games panel."};
    channels.at(1)->admins = {{"Tamwick", "Owner"}, {"Kael", ""}};
    // name, level, colour, clan: tag before and its colour
    const QByteArray tamwick = field("Tamwick") + " 2 #7a1f1f 1 1 " + field("[OVX] ") + " #303030 0";
    channels.at(0)->residents = {tamwick, field("Mira") + " 0 black 0", field("Borin") + " 0 black 0"};
    channels.at(0)->history = {"%BMira%/B: anyone up for a game tonight?", "%BBorin%/B: later, after work",
                               "Tamwick: see www.example.org/rules before you host"};
    channels.at(1)->residents = {tamwick, field("Kael") + " 1 #1f4f7a 0"};
    channels.at(1)->history = {"Kael: -ap games only please"};
    friends = {{"Tamwick", 1651, ""}, {"Mira", 1654, "4711"}, {"Borin", 1653, ""}, {"Kael", 1652, ""}};
}

DevServer::~DevServer()
{
    // The stand-ins report their clients leaving while they are destroyed.
    chatServer->disconnect(this);
    qDeleteAll(sessions);
    qDeleteAll(channels);
}

bool DevServer::start(quint16 httpPort, quint16 chatPort)
{
    if (!chatServer->listen(chatPort)) {
        error = QStringLiteral("the chat port %1 on 127.0.0.1 is not free").arg(chatPort);
        return false;
    }
    if (!httpServer->listen(httpPort)) {
        error = QStringLiteral("the HTTP port %1 on 127.0.0.1 is not free").arg(httpPort);
        return false;
    }
    httpServer->setBody(documentPath, addressDocument(chatServer->port()), "text/html; charset=utf-8");
    if (log)
        log(QStringLiteral("address document on %1 publishes %2 (chat port %3)")
                .arg(documentUrl(), addressForPort(chatServer->port()))
                .arg(chatServer->port()));
    return true;
}

quint16 DevServer::httpPort() const
{
    return httpServer->port();
}

quint16 DevServer::chatPort() const
{
    return chatServer->port();
}

QString DevServer::documentUrl() const
{
    return httpServer->url(QString::fromLatin1(documentPath));
}

QByteArray DevServer::identityCheck(const QByteArray &identity, const QByteArray &time, const QByteArray &key)
{
    return QMessageAuthenticationCode::hash(identity + ' ' + time, key, QCryptographicHash::Sha256).toHex().left(8);
}

QString DevServer::addressForPort(quint16 port)
{
    return QHostAddress(quint32(port) * quint32(port)).toString();
}

QByteArray DevServer::addressDocument(quint16 chatPort)
{
    // The first span names the server; the address follows in the second,
    // so a client has to skip spans that hold no address.
    return "<!DOCTYPE html>\n<html><head><title>Orvane</title></head><body>\n"
           "<p>Chat server: <span class=\"name\">Orvane</span></p>\n"
           "<p>Address: <span class=\"address\">" +
           addressForPort(chatPort).toLatin1() + "</span></p>\n</body></html>\n";
}

QList<QByteArray> DevServer::signedInNames() const
{
    QList<QByteArray> out;
    for (const Session *s : sessions)
        if (s->stage == Stage::SignedIn)
            out.append(s->name);
    return out;
}

// ---- sessions --------------------------------------------------------------

DevServer::Session *DevServer::sessionOf(QTcpSocket *socket) const
{
    for (Session *s : sessions)
        if (s->socket == socket)
            return s;
    return nullptr;
}

DevServer::Session *DevServer::sessionNamed(const QByteArray &name) const
{
    const QString wanted = QString::fromUtf8(name).toLower();
    for (Session *s : sessions)
        if (s->stage == Stage::SignedIn && QString::fromUtf8(s->name).toLower() == wanted)
            return s;
    return nullptr;
}

DevServer::Channel *DevServer::channelById(const QByteArray &id)
{
    for (Channel *c : qAsConst(channels))
        if (c->id == id)
            return c;
    return nullptr;
}

DevServer::Channel *DevServer::channelByName(const QByteArray &name)
{
    const QString wanted = QString::fromUtf8(name).toLower();
    for (Channel *c : qAsConst(channels))
        if (QString::fromUtf8(c->name).toLower() == wanted)
            return c;
    return nullptr;
}

void DevServer::clientArrived(QTcpSocket *socket)
{
    auto *s = new Session;
    s->number = nextSession++;
    s->socket = socket;
    sessions.append(s);
    if (log)
        log(QStringLiteral("chat %1 connected from %2:%3")
                .arg(s->number)
                .arg(socket->peerAddress().toString())
                .arg(socket->peerPort()));
    // The listening side greets first.
    send(s, "9002");
}

void DevServer::clientLeft(QTcpSocket *socket)
{
    Session *s = sessionOf(socket);
    if (!s)
        return;
    for (Channel *c : qAsConst(channels))
        if (c->members.contains(s))
            leaveChannel(s, c);
    sessions.removeOne(s);
    if (log)
        log(QStringLiteral("chat %1 disconnected").arg(s->number));
    delete s;
}

void DevServer::send(Session *s, const QByteArray &id, const QByteArray &payload)
{
    logFrame(s, false, id, payload);
    chatServer->sendFrame(id, payload, s->socket);
}

void DevServer::logFrame(const Session *s, bool in, const QByteArray &id, const QByteArray &payload)
{
    if (!log)
        return;
    QByteArray shown;
    if (!in && id == "1502") {
        shown = "<hidden>";
    } else {
        const QList<QByteArray> parts = payload.split(' ');
        for (int i = 0; i < parts.size(); ++i) {
            if (i)
                shown += ' ';
            shown += secretToken(id, i) ? QByteArray("<hidden>") : parts.at(i);
        }
    }
    if (shown.size() > maxLoggedPayload)
        shown = shown.left(maxLoggedPayload) + "... (" + QByteArray::number(payload.size()) + " bytes)";
    QString line = QStringLiteral("chat %1 %2 %3").arg(s->number).arg(in ? "<-" : "->").arg(QString::fromLatin1(id));
    if (!shown.isEmpty())
        line += QLatin1Char(' ') + QString::fromLatin1(shown);
    log(line);
}

// ---- messages --------------------------------------------------------------

void DevServer::handle(QTcpSocket *socket, const QByteArray &id, const QByteArray &payload)
{
    Session *s = sessionOf(socket);
    if (!s)
        return;
    logFrame(s, true, id, payload);
    const QList<QByteArray> f = tokens(payload);

    if (id == "2") // keep-alive answer
        return;
    if (id == "9001") {
        if (s->stage == Stage::Greeting) {
            s->stage = Stage::Identifying;
            send(s, "904");
        }
        return;
    }
    if (id == "1501") {
        // No identity stored on that machine yet: hand it one.
        if (s->stage != Stage::Identifying)
            return;
        QByteArray identity;
        for (int i = 0; i < 4; ++i)
            identity += QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
        send(s, "1502", identity);
        return;
    }
    if (id == "1504") {
        if (s->stage != Stage::Identifying)
            return;
        // identity, time, check value, version
        const qint64 sent = f.value(1).toLongLong();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        if (f.size() < 4 || f.at(0).isEmpty() || qAbs(now - sent) > maxClockSkew ||
            f.at(2) != identityCheck(f.at(0), f.at(1), identityKey)) {
            send(s, "1507", "The machine identity could not be verified.");
            return;
        }
        s->stage = Stage::Ready;
        send(s, "1009", "127.0.0.1");
        send(s, "1505");
        return;
    }
    if (id == "1001") {
        if (s->stage == Stage::Ready)
            answerLogin(s, f);
        return;
    }

    // Everything below is for signed-in users only.
    if (s->stage != Stage::SignedIn)
        return;
    if (id == "1116") {
        for (Channel *c : qAsConst(channels))
            if (c->joinAll)
                joinChannel(s, c);
    } else if (id == "1106") {
        const QByteArray name = unfield(f.value(0)).trimmed();
        if (name.isEmpty() || name.size() > 64 || name.contains(' '))
            return send(s, "1109", field("That is not a channel name."));
        Channel *c = channelByName(name);
        if (!c) {
            c = new Channel;
            c->id = QByteArray::number(nextChannelId++);
            c->name = name;
            channels.append(c);
        }
        joinChannel(s, c);
    } else if (id == "1107") {
        if (Channel *c = channelById(f.value(0)))
            leaveChannel(s, c);
    } else if (id == "1101") {
        chatLine(s, f);
    } else if (id == "1113") {
        whisper(s, f);
    } else if (id == "1601") {
        const QByteArray name = unfield(f.value(0));
        if (!name.isEmpty())
            send(s, "1601", field(name) + " 1652");
    } else if (id == "1602") {
        if (!f.value(0).isEmpty())
            send(s, "1602", f.value(0));
    } else if (id == "1603") {
        // The user's own away state; nothing to tell anybody here.
    } else if (id == "1704") {
        administer(s, payload);
    } else if (id == "1548") {
        int users = 0;
        for (const Session *o : qAsConst(sessions))
            users += o->stage == Stage::SignedIn;
        int open = 0;
        for (const Channel *c : qAsConst(channels))
            open += !c->members.isEmpty();
        send(s, "1569", QByteArray::number(users) + " 0 " + QByteArray::number(open));
    }
}

void DevServer::answerLogin(Session *s, const QList<QByteArray> &fields)
{
    const QByteArray name = unfield(fields.value(0));
    const QByteArray password = unfield(fields.value(1));
    if (name.isEmpty() || password.isEmpty())
        return send(s, "1003", field("Please enter your account name and password."));
    if (QString::fromUtf8(name).toLower() == QLatin1String(refusedName))
        return send(s, "1003", field(refusedReason));
    if (sessionNamed(name))
        return send(s, "1003", field("This account is already signed in."));

    s->name = name;
    s->stage = Stage::SignedIn;
    send(s, "1002", field(name));
    send(s, "1011", QTime::currentTime().toString(Qt::TextDate).toLatin1());
    send(s, "3301");
    QByteArray list = QByteArray::number(friends.size());
    for (const Friend &f : qAsConst(friends))
        list += ' ' + field(f.name) + ' ' + QByteArray::number(f.state) + (f.gameKey.isEmpty() ? "" : "|" + f.gameKey);
    send(s, "1604", list);
    send(s, "1117", channelList());
    send(s, "1010");
    if (log)
        log(QStringLiteral("chat %1 signed in as %2").arg(s->number).arg(QString::fromUtf8(name)));
    emit signedIn(name);
}

QByteArray DevServer::channelList() const
{
    // Entry 0 is the category; every channel hangs below it.
    QByteArray out = "-1|" + field("Orvane") + " 0|" + field("Ladder");
    for (const Channel *c : channels)
        out += ' ' + QByteArray::number(c->parent) + '|' + field(c->name) + '|' + c->id;
    return out;
}

QByteArray DevServer::historyBlock(const QList<QByteArray> &lines)
{
    // The lines joined by NUL bytes, compressed as qCompress does (size in
    // front, then a zlib stream), written as hex.
    QByteArray joined;
    for (int i = 0; i < lines.size(); ++i) {
        if (i)
            joined += '\0';
        joined += lines.at(i);
    }
    return qCompress(joined).toHex();
}

QByteArray DevServer::userRecord(const Session *s) const
{
    // address, name, level, colour, not in a clan
    return "127.0.0.1 " + field(s->name) + " 1 black 0";
}

void DevServer::joinChannel(Session *s, Channel *c)
{
    if (c->members.contains(s))
        return;
    c->members.append(s);
    send(s, "1105", c->id + ' ' + QByteArray::number(c->gamesType) + ' ' + field(c->name) + " 0 0");
    QByteArray list = c->id + ' ' + QByteArray::number(c->members.size() + c->residents.size());
    for (const QByteArray &r : qAsConst(c->residents))
        list += " 127.0.0.1 " + r;
    for (const Session *m : qAsConst(c->members))
        list += ' ' + userRecord(m);
    send(s, "1201", list);
    if (!c->history.isEmpty())
        send(s, "1122", c->id + ' ' + historyBlock(c->history));
    send(s, "1110", c->id + ' ' + field("Welcome to " + c->name + " on the ovx development server.") + " #3366CC");
    if (!c->admins.isEmpty())
        send(s, "1701", c->id + " 1*2");
    for (Session *m : qAsConst(c->members))
        if (m != s)
            send(m, "1201", c->id + " 1 " + userRecord(s));
}

// 1704: channel id, sub-command, data. 1801 asks for the announcements
// (answered with 1802), 1804 for the admins (1805), 1803 saves the
// announcements.
void DevServer::administer(Session *s, const QByteArray &payload)
{
    const QList<QByteArray> parts = payload.split(' ');
    Channel *c = channelById(parts.value(0));
    if (!c || c->admins.isEmpty())
        return;
    const QByteArray sub = parts.value(1);
    if (sub == "1801") {
        send(s, "1802", historyBlock(c->announcements));
    } else if (sub == "1804") {
        QByteArray rows = QByteArray::number(c->admins.size());
        for (const auto &a : qAsConst(c->admins))
            rows += ' ' + field(a.first) + ' ' + field(a.second);
        send(s, "1805", rows);
    } else if (sub == "1803") {
        // A small block only, so whatever it inflates to stays small; the
        // size in front is the sender's claim and must match.
        const QByteArray block = QByteArray::fromHex(parts.value(2));
        if (block.size() < 4 || block.size() > 16 * 1024)
            return;
        const quint32 claimed = (quint32(quint8(block[0])) << 24) | (quint32(quint8(block[1])) << 16) |
                                (quint32(quint8(block[2])) << 8) | quint32(quint8(block[3]));
        if (claimed > 256 * 1024)
            return;
        const QByteArray text = qUncompress(block);
        if (text.size() == int(claimed))
            c->announcements = text.split('\0');
    }
}

void DevServer::leaveChannel(Session *s, Channel *c)
{
    if (!c->members.removeOne(s))
        return;
    for (Session *m : qAsConst(c->members))
        send(m, "1202", c->id + ' ' + field(s->name));
}

void DevServer::chatLine(Session *s, const QList<QByteArray> &fields)
{
    Channel *c = channelById(fields.value(0));
    if (!c || !c->members.contains(s))
        return send(s, "1109", field("You are not in that channel."));
    const QByteArray text = unfield(fields.value(1));
    if (text.isEmpty())
        return;
    const QByteArray line = c->id + " black " + field(s->name) + ' ' + field(text);
    for (Session *m : qAsConst(c->members))
        send(m, "1102", line);
}

void DevServer::whisper(Session *s, const QList<QByteArray> &fields)
{
    Session *to = sessionNamed(unfield(fields.value(0)));
    const QByteArray text = unfield(fields.value(1));
    // The residents answer whispers themselves.
    for (const Friend &f : qAsConst(friends)) {
        if (to || text.isEmpty() ||
            QString::fromUtf8(f.name).toLower() != QString::fromUtf8(unfield(fields.value(0))).toLower())
            continue;
        send(s, "1113", field(f.name) + ' ' + field(text));
        send(s, "1114", field(f.name) + ' ' + field("You said \"" + text + "\"? I am only a stand-in."));
        return;
    }
    if (!to)
        return send(s, "1109", field("That user is not online."));
    if (text.isEmpty())
        return;
    send(s, "1113", field(to->name) + ' ' + field(text));
    send(to, "1114", field(s->name) + ' ' + field(text));
}

void DevServer::startLife(int intervalMs)
{
    if (!lifeTimer) {
        lifeTimer = new QTimer(this);
        connect(lifeTimer, &QTimer::timeout, this, &DevServer::lifeStep);
    }
    lifeTimer->start(intervalMs);
}

void DevServer::lifeStep()
{
    static const char *const lines[] = {"anyone for a quick game?", "gg everyone", "who is hosting tonight?", "brb",
                                        "the new map is out, see www.example.org/maps"};
    Channel *lobby = channels.value(0);
    if (lobby) {
        const QByteArray line = lobby->id + " black " + field("Mira") + ' ' + field(lines[lifeCount % 5]);
        for (Session *m : qAsConst(lobby->members))
            send(m, "1102", line);
    }
    if (lifeCount % 2 == 1 && !friends.isEmpty()) {
        // Cycle one friend through the four states.
        Friend &f = friends[(lifeCount / 2) % friends.size()];
        static const int states[] = {1651, 1654, 1653, 1652};
        int next = 0;
        for (int i = 0; i < 4; ++i)
            if (states[i] == f.state)
                next = states[(i + 1) % 4];
        f.state = next ? next : 1651;
        f.gameKey = f.state == 1654 ? QByteArray("4711") : QByteArray();
        const QByteArray payload =
            field(f.name) + ' ' + QByteArray::number(f.state) + (f.gameKey.isEmpty() ? "" : "|" + f.gameKey);
        for (Session *m : qAsConst(sessions))
            if (m->stage == Stage::SignedIn)
                send(m, "1603", payload);
    }
    ++lifeCount;
}
