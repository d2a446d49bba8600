#include "devserver.h"

#include "chatserver.h"
#include "gamestandins.h"
#include "httpserver.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QHostAddress>
#include <QImage>
#include <QMessageAuthenticationCode>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpSocket>
#include <QTime>
#include <QTimer>
#include <QUrl>

namespace {

// Text fields, written here by hand rather than with the client's codec so
// that a fault there shows up against this server.
QByteArray field(const QByteArray &utf8)
{
    // Example: "ab" becomes "6162" and an empty text "-l", so a field is never an empty token and
    // blank-separated payloads keep their positions.
    return ChatServerStandIn::textField(utf8);
}

QByteArray unfield(const QByteArray &token)
{
    // The inverse of field: an empty token or "-l" yields an empty text, and any other token is
    // read as hex, so "6162" gives "ab".
    return token.isEmpty() || token == "-l" ? QByteArray() : QByteArray::fromHex(token);
}

// A stat string encoded by hand: groups of a mask byte and up to seven
// bytes; an even byte is stored plus 1, an odd one as it is with its mask
// bit set.
QByteArray encodeStat(const QByteArray &plain)
{
    // Example: the bytes 02 03 form one group. 02 is even and is stored as 03; 03 is odd, stays as
    // it is and sets mask bit 2, so the output is 05 03 03. Mask bit 0 is always set and every
    // stored byte is odd, so no output byte is zero. Each group of seven input bytes becomes at
    // most eight.
    QByteArray out;
    for (int i = 0; i < plain.size(); i += 7) {
        const QByteArray group = plain.mid(i, 7);
        quint8 mask = 1;
        QByteArray data;
        for (int j = 0; j < group.size(); ++j) {
            const quint8 b = quint8(group.at(j));
            if (b % 2 == 0) {
                data += char(b + 1);
            } else {
                data += char(b);
                mask |= quint8(1 << (j + 1));
            }
        }
        out += char(mask) + data;
    }
    return out;
}

// Little-endian: le32(26) gives the bytes 1a 00 00 00.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

// The LAN game the LAN channel relays: a GAMEINFO template whose host
// counter and port the client fills in ("$hc", "$port").
QByteArray lanGameTemplate()
{
    // The fixed bytes, the map path and two zero bytes are encoded together as one stat string.
    const QByteArray stat = encodeStat(QByteArray::fromHex("02480640007400740011223344") +
                                       "Maps\\Download\\Dev Map.w3x" + QByteArray(2, '\0'));
    // Everything that follows the host counter, as raw bytes, with each number written as four
    // little-endian bytes.
    const QByteArray afterCounter =
        le32(1) + "Dev LAN game" + QByteArray(2, '\0') + stat + '\0' + le32(10) + le32(1) + le32(1) + le32(8) + le32(0);
    // Both placeholders stand for two bytes.
    const int length = 4 + 4 + 4 + 4 + afterCounter.size() + 2;
    // The total length goes into two bytes, low byte first, after the first two fixed bytes; a
    // length of 300 would give 2c 01.
    const QByteArray head = QByteArray::fromHex("f730") + char(length & 0xff) + char(length >> 8) + "PX3W" + le32(26);
    // The result is hex text with two literal markers. "$hc" comes before the hex "0000", together
    // making the four counter bytes counted above, and "$port" stands at the end for the last two
    // bytes.
    return head.toHex() + "$hc0000" + afterCounter.toHex() + "$port";
}

// The LAN channel's message for its game, hosted nowhere: extra, host,
// alternative address, the local game's UDP port, game port, template.
QByteArray lanGameMessage(quint16 localGamePort)
{
    return "31 127.0.0.1 127.0.0.1 " + QByteArray::number(localGamePort) + " 6200 " + lanGameTemplate();
}

QList<QByteArray> tokens(const QByteArray &payload)
{
    // Empty pieces are dropped, so "a  b" gives two tokens, not three. Handlers therefore index
    // tokens by position without counting stray blanks.
    QList<QByteArray> out;
    for (const QByteArray &t : payload.split(' '))
        if (!t.isEmpty())
            out.append(t);
    return out;
}

// Which payload tokens of an incoming message are secret.
bool secretToken(const QByteArray &id, int index)
{
    // Indices count from 0 over the payload's blank-separated parts; logFrame shows "<hidden>" in
    // place of each part for which this returns true.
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

// Player, channel and clan names match whatever their letter case.
bool sameName(const QByteArray &a, const QByteArray &b)
{
    // Uses Unicode lower case, unlike sameNameButCase: "Ärn" and "ärn" match here but not there.
    return QString::fromUtf8(a).toLower() == QString::fromUtf8(b).toLower();
}

// Where a name stands in a list of names, or -1.
int indexOfName(const QList<QByteArray> &names, const QByteArray &name)
{
    for (int i = 0; i < names.size(); ++i)
        if (sameName(names.at(i), name))
            return i;
    return -1;
}

// The profile editor lets a display name differ from the account name in the
// letter case of A to Z only; so does the server.
bool sameNameButCase(const QByteArray &a, const QByteArray &b)
{
    // Only ASCII A to Z are folded; every other byte, UTF-8 sequences included, must match
    // exactly.
    const auto lower = [](QByteArray text) {
        for (char &c : text)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return text;
    };
    return lower(a) == lower(b);
}

const char displayNameRule[] = "Your display name must be your account name; only its letter case may differ.";

// logFrame cuts the shown payload to this many bytes and then adds the payload's full size.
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
        // Index of the category entry in channelList that the channel sits under.
        int parent;
    } defaults[] = {{"Lobby", 0, true, 0}, {"DotA", 1, true, 1}, {"Help", 0, false, 0}, {"LAN", 0, false, 0}};
    for (const auto &d : defaults) {
        auto *c = new Channel;
        // The LAN channel's id is fixed: the client's LAN relay looks for it.
        c->id = qstrcmp(d.name, "LAN") == 0 ? QByteArray("31") : QByteArray::number(nextChannelId++);
        c->name = d.name;
        c->gamesType = d.gamesType;
        c->joinAll = d.joinAll;
        c->parent = d.parent;
        // The order is relied on throughout: index 0 is Lobby and index 1 the DotA ladder channel.
        // New channels are only appended, so these indices stay.
        channels.append(c);
    }
    channels.at(1)->announcements = {"%Cred%TWelcome to DotA!%/C", "",
                                     "Sign up for ladder games with the games panel."};
    channels.at(1)->admins = {{"Tamwick", "Owner"}, {"Kael", "Moderator"}};
    channels.at(1)->history = {"Kael: -ap games only please"};
    // The residents and where they sit, with their level and colour in the
    // user lists; the four friends start in the states of every sign-in.
    const QByteArray lobby = channels.at(0)->id;
    const QByteArray dota = channels.at(1)->id;
    residents = {
        {"Tamwick", "2 #7a1f1f", {lobby, dota}},
        {"Mira", "0 black", {lobby}},
        {"Borin", "0 black", {lobby}},
        {"Kael", "1 #1f4f7a", {dota}},
    };
    // The ladder regulars sit in no channel, so they never show in a user list; they appear only
    // through presence and the ladder game.
    for (const QByteArray &name : ladderPlayers())
        residents.append({name, "0 black", {}});
    // All of them were last online an hour before the server started.
    for (Resident &r : residents) {
        // Starting at 1652 with the shared last-seen time means setState leaves lastSeen alone for
        // a resident whose first state is 1652 (Kael), since it stamps the time only on a change
        // into 1652.
        r.state = 1652;
        r.lastSeen = residentsLastSeen;
        setState(r, firstState(r.name));
    }
    channels.at(0)->history = {"%BMira%/B: anyone up for a game tonight?", "%BBorin%/B: later, after work",
                               "Tamwick: see www.example.org/rules before you host"};

    // A filled-in player in a clan of three, to look at.
    Account *sample = account(samplePlayer, true);
    sample->title = "Veteran";
    sample->titleStyle = "color: #b5542f; font-weight: bold;";
    sample->firstName = "Tam";
    sample->lastName = "Wick";
    sample->birthDate = "29/02/1996";
    sample->sex = "m";
    sample->nationality = "Lordaeron";
    sample->residence = "Dalaran";
    sample->description = "Plays the support heroes and keeps the wards up. Ask me about <b>Roshan</b> timings.";
    sample->registered = 1262304000; // 01/01/2010
    sample->games = 1342;
    // The first member of a clan is its leader throughout this file, so Arthas leads this one.
    auto *clan = new Clan;
    clan->id = nextClanId++;
    clan->name = sampleClan;
    clan->tag = "KFT";
    clan->prefix = "KFT.";
    clan->description = "We meet in the DotA channel every evening. New members welcome.";
    clan->created = 1262390400; // 02/01/2010
    clan->members = {{"Arthas", 1262390400}, {samplePlayer, 1262476800}, {"Jaina", 1300000000}};
    clanList.append(clan);
    // Everybody the server plays or names has an account, with a profile to
    // look at.
    QList<Member> own = clan->members;
    // Residents get accounts too, but presenceOf looks at residents before accounts. For them the
    // account supplies the profile and friends list, not the presence.
    for (const Resident &r : qAsConst(residents))
        own.append({r.name, 1262304000});
    for (const Member &m : qAsConst(own)) {
        // Existing accounts, such as the sample player's filled in above, are kept as they are.
        if (account(m.name, false))
            continue;
        // account() sets an avatar address before any port is taken; start() rewrites all of them
        // once it listens.
        Account *a = account(m.name, true);
        a->registered = m.joined;
        a->lastSeen = residentsLastSeen;
    }
}

QList<QByteArray> DevServer::defaultFriends()
{
    return {"Tamwick", "Mira", "Borin", "Kael"};
}

QList<QByteArray> DevServer::ladderPlayers()
{
    return {"Thrall", "Uther", "Rexxar", "Illidan"};
}

int DevServer::firstState(const QByteArray &name)
{
    // Example: Mira is the second default friend and starts in 1654; any name outside the four
    // starts in 1651.
    static const int states[] = {1651, 1654, 1653, 1652};
    const int at = indexOfName(defaultFriends(), name);
    return at < 0 ? 1651 : states[at];
}

void DevServer::setState(Resident &r, int state)
{
    // The last-seen time is stamped only on a change into 1652, so setting 1652 again keeps the
    // earlier time.
    if (state == 1652 && r.state != 1652)
        r.lastSeen = QDateTime::currentSecsSinceEpoch();
    r.state = state;
    // A private game: no channel lists it.
    r.gameKey = state == 1654 ? QByteArray("4711") : QByteArray();
}

void DevServer::restartRotation()
{
    // With rotation back at 0, the next lifeStep is an even step, which changes no friend.
    rotation = 0;
    for (const QByteArray &name : defaultFriends()) {
        if (Resident *r = residentNamed(name)) {
            // Each reset is framed by presenceOf before and presenceChanged after, so friends and
            // channels hear only real changes.
            const Presence before = presenceOf(r->name);
            setState(*r, firstState(r->name));
            presenceChanged(before);
        }
    }
    // The first change comes two steps after the sign-in, not sooner.
    if (lifeTimer)
        lifeTimer->start();
}

DevServer::~DevServer()
{
    // The stand-ins report their clients leaving while they are destroyed.
    chatServer->disconnect(this);
    qDeleteAll(sessions);
    qDeleteAll(channels);
    qDeleteAll(accounts);
    qDeleteAll(clanList);
}

QStringList DevServer::showableWindows()
{
    // The names showWindows understands in showAfterSignIn.
    return {QStringLiteral("profile"), QStringLiteral("player"), QStringLiteral("editor"),
            QStringLiteral("account"), QStringLiteral("clans"),  QStringLiteral("clan")};
}

QByteArray DevServer::avatarPath(const QByteArray &name)
{
    // Example: "Mira" becomes "/avatars/6d697261.png". The name is lower-cased first, so every
    // spelling of a name shares one path.
    return "/avatars/" + QString::fromUtf8(name).toLower().toUtf8().toHex() + ".png";
}

QByteArray DevServer::avatarPicture(const QByteArray &name)
{
    // A head and shoulders in colours of the name's own.
    const uint hash = qHash(QString::fromUtf8(name).toLower());
    // The hash of the lower-cased name picks both hues, so a name gets the same picture whatever
    // its case. The figure's hue comes from other digits of the hash than the background's.
    const QColor back = QColor::fromHsv(int(hash % 360), 90, 235);
    const QColor figure = QColor::fromHsv(int((hash / 360) % 360), 160, 150);
    QImage image(90, 105, QImage::Format_RGB32);
    image.fill(back);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(figure);
    painter.drawEllipse(QRectF(27, 18, 36, 38));
    // The body reaches y 122, past the 105-pixel bottom edge, so only its top shows.
    painter.drawRoundedRect(QRectF(12, 62, 66, 60), 24, 24);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool DevServer::start(quint16 httpPort, quint16 chatPort)
{
    // The chat port is bound first because with port 0 the real port is known only after listen,
    // and the address document and the log line publish it.
    if (!chatServer->listen(chatPort)) {
        error = QStringLiteral("the chat port %1 on 127.0.0.1 is not free").arg(chatPort);
        return false;
    }
    if (!httpServer->listen(httpPort)) {
        error = QStringLiteral("the HTTP port %1 on 127.0.0.1 is not free").arg(httpPort);
        return false;
    }
    httpServer->setBody(documentPath, addressDocument(chatServer->port()), "text/html; charset=utf-8");
    // The LAN repeat starts with lanRepeatMs unless setLanRepeatInterval already created the
    // timer.
    if (!lanTimer)
        setLanRepeatInterval(lanRepeatMs);
    // Pictures are addressed on the port just taken.
    for (Account *a : qAsConst(accounts))
        a->avatar = httpServer->url(QString::fromLatin1(avatarPath(a->name))).toUtf8();
    // Serves /avatars/<hex>.png for any name, not only for accounts; for any other path the
    // handler returns false and gives no answer.
    httpServer->setHandler([](const HttpServerStandIn::Request &request, HttpServerStandIn::Route *answer) {
        const QByteArray path = request.path;
        if (!path.startsWith("/avatars/") || !path.endsWith(".png"))
            return false;
        // 9 is the length of "/avatars/", and 13 adds the 4 of ".png". Example:
        // "/avatars/6d697261.png" yields "6d697261", the name "mira".
        const QByteArray hex = path.mid(9, path.size() - 13);
        const QByteArray name = QByteArray::fromHex(hex);
        // Rebuilding the path rejects hex that is not the lower-cased name's own.
        // "/avatars/4d697261.png" decodes to "Mira", whose path uses 6d, so it gets a 404.
        if (name.isEmpty() || avatarPath(name) != path) {
            answer->status = 404;
            answer->body = "no such picture";
            return true;
        }
        answer->body = avatarPicture(name);
        answer->addHeader("Content-Type", "image/png");
        return true;
    });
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
    // The check value is the first 8 hex digits, that is 4 bytes, of HMAC-SHA256 keyed with key
    // over the identity, a blank and the time, all as the client sent them.
    return QMessageAuthenticationCode::hash(identity + ' ' + time, key, QCryptographicHash::Sha256).toHex().left(8);
}

QString DevServer::addressForPort(quint16 port)
{
    // The port squared is read as an IPv4 address: port 1000 gives 1000000, 0x000F4240, shown as
    // 0.15.66.64.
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
    // Matches by socket pointer, so it finds a session in any stage, before sign-in as well.
    for (Session *s : sessions)
        if (s->socket == socket)
            return s;
    return nullptr;
}

DevServer::Session *DevServer::sessionNamed(const QByteArray &name) const
{
    // Only signed-in sessions are matched, case-insensitively, so a connection still in the
    // greeting or identity stages is never found by name.
    for (Session *s : sessions)
        if (s->stage == Stage::SignedIn && sameName(s->name, name))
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
    for (Channel *c : qAsConst(channels))
        if (sameName(c->name, name))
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
    // Leaving each channel first tells its other members through 1202 while the session still
    // exists.
    for (Channel *c : qAsConst(channels))
        if (c->members.contains(s))
            leaveChannel(s, c);
    const bool signedIn = s->stage == Stage::SignedIn;
    // The presence is taken while the session still counts as online, so presenceChanged
    // afterwards sees the move to whatever the account, resident or clan list now gives.
    const Presence before = signedIn ? presenceOf(s->name) : Presence();
    if (signedIn)
        if (Account *a = account(s->name, false))
            a->lastSeen = QDateTime::currentSecsSinceEpoch();
    sessions.removeOne(s);
    if (log)
        log(QStringLiteral("chat %1 disconnected").arg(s->number));
    // presenceChanged runs after the deletion, so presenceOf no longer finds this session.
    delete s;
    if (signedIn)
        presenceChanged(before);
}

void DevServer::send(Session *s, const QByteArray &id, const QByteArray &payload)
{
    // Every outgoing frame is logged before it is queued, so the log order matches the send order.
    logFrame(s, false, id, payload);
    chatServer->sendFrame(id, payload, s->socket);
}

void DevServer::logFrame(const Session *s, bool in, const QByteArray &id, const QByteArray &payload)
{
    if (!log)
        return;
    QByteArray shown;
    // Outgoing 1502 and 1013 carry the machine identity and the sign-in ticket that handle
    // generates, so their whole payload is hidden.
    if (!in && (id == "1502" || id == "1013")) {
        shown = "<hidden>";
    } else {
        const QList<QByteArray> parts = payload.split(' ');
        for (int i = 0; i < parts.size(); ++i) {
            if (i)
                shown += ' ';
            shown += secretToken(id, i) ? QByteArray("<hidden>") : parts.at(i);
        }
    }
    // Example: a 1200-byte payload shows its first 400 bytes, then "... (1200 bytes)"; the number
    // is the payload's size, not the shown text's.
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
    // Incoming frames are logged before any stage check, so ignored frames still show in the log.
    logFrame(s, true, id, payload);
    // f holds the payload's non-empty tokens. Handlers read them with value(), which gives an
    // empty token for a missing index instead of failing.
    const QList<QByteArray> f = tokens(payload);

    if (id == "2") // keep-alive answer
        return;
    // Stages run Greeting, then Identifying after 9001, Ready after a verified 1504, and SignedIn
    // after a successful 1001. A frame sent in the wrong stage is ignored without an answer.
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
        // Four random 32-bit numbers, each written as eight hex digits with leading zeros (0x1a2b
        // gives 00001a2b), make a 32-digit identity.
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
    if (id == "1005") {
        if (s->stage == Stage::Ready)
            registerAccount(s, f);
        return;
    }

    // Everything below is for signed-in users only.
    if (s->stage != Stage::SignedIn)
        return;
    // 1116 joins every channel marked joinAll, in list order; among the starting channels these
    // are Lobby and DotA.
    if (id == "1116") {
        for (Channel *c : qAsConst(channels))
            if (c->joinAll)
                joinChannel(s, c);
    } else if (id == "1106") {
        const QByteArray name = unfield(f.value(0)).trimmed();
        // A name is refused when it is empty after trimming, longer than 64 bytes or contains a
        // blank. A known name in any letter case joins that channel instead of creating another.
        if (name.isEmpty() || name.size() > 64 || name.contains(' '))
            return send(s, "1109", field("That is not a channel name."));
        Channel *c = channelByName(name);
        if (!c) {
            c = new Channel;
            // 31 is the LAN channel's fixed id, so a created channel takes the next number.
            if (nextChannelId == 31)
                ++nextChannelId;
            c->id = QByteArray::number(nextChannelId++);
            c->name = name;
            channels.append(c);
        }
        joinChannel(s, c);
    } else if (id == "1119") {
        // A channel of the channel list, by its id.
        Channel *c = channelById(f.value(0));
        if (!c)
            return send(s, "1109", field("There is no such channel."));
        // again sends the full channel state anew even to a user already in it.
        joinChannel(s, c, true);
    } else if (id == "1107") {
        if (Channel *c = channelById(f.value(0)))
            leaveChannel(s, c);
    } else if (id == "1111" || id == "1112") {
        signUp(s, id == "1111", f);
    } else if (id == "1101") {
        chatLine(s, f);
    } else if (id == "1113") {
        whisper(s, f);
    } else if (id == "1601") {
        addFriend(s, f);
    } else if (id == "1602") {
        removeFriend(s, f);
    } else if (id == "1603") {
        // The user's own away state.
        const Presence before = presenceOf(s->name);
        // Any value other than 1653 clears the away flag.
        s->away = f.value(0) == "1653";
        presenceChanged(before);
    } else if (id == "1545") {
        whois(s, f);
    } else if (id == "1550") {
        findUsers(s, f);
    } else if (id == "1551") {
        gamesReport(s);
    } else if (id == "1115") {
        messageFriends(s, f);
    } else if (id == "1704") {
        administer(s, payload);
    } else if (id == "1548") {
        // Example: one signed-in user and the residents in their starting states, with no ladder
        // game, give users 1 + 7 (all but Kael, in 1652) and playing 1 (Mira). Ladder regulars
        // count as playing while in the game, since presenceOf checks that first.
        int users = 0;
        for (const Session *o : qAsConst(sessions))
            users += o->stage == Stage::SignedIn;
        int playing = 0;
        QSet<QByteArray> open;
        // A channel counts as open when a session sits in it or a resident not in 1652 is placed
        // there; the set counts each id once.
        for (const Channel *c : qAsConst(channels))
            if (!c->members.isEmpty())
                open.insert(c->id);
        for (const Resident &r : qAsConst(residents)) {
            const int state = presenceOf(r.name).state;
            users += state != 1652;
            playing += state == 1654;
            if (state != 1652)
                for (const QByteArray &c : r.channels)
                    open.insert(c);
        }
        send(s, "1569",
             QByteArray::number(users) + ' ' + QByteArray::number(playing) + ' ' + QByteArray::number(open.size()));
    } else if (id == "1541") {
        // Without a name, the user's own profile is sent.
        const QByteArray name = f.isEmpty() ? s->name : unfield(f.value(0));
        const Account *a = account(name, false);
        if (!a)
            return notice(s, "There is no player of that name.");
        send(s, "1561", profileRecord(a));
    } else if (id == "1542") {
        // account() with create true means the record exists even if the account was somehow
        // missing.
        send(s, "1562", profileRecord(account(s->name, true)));
    } else if (id == "1581") {
        changeProfile(s, f);
    } else if (id == "1549") {
        send(s, "1570", "0 " + field(account(s->name, true)->email));
    } else if (id == "1582") {
        changePassword(s, f);
    } else if (id == "1583") {
        const QByteArray email = unfield(f.value(0));
        // The only check is that an @ is present.
        if (!email.contains('@'))
            return notice(s, "That is not an e-mail address.");
        account(s->name, true)->email = email;
        notice(s, "Your e-mail address was changed.");
    } else if (id == "1584") {
        notice(s, "The development server keeps account names as they are.");
    } else if (id == "3202") {
        foundClan(s, f);
    } else if (id == "1546" || id == "1547" || id == "3201" || id == "3203" || id == "3204" || id == "3207") {
        clanMessage(s, id, f);
    }
}

// ---- accounts and profiles ---------------------------------------------------

const DevServer::Account *DevServer::findAccount(const QByteArray &name) const
{
    // Linear and case-insensitive; the first match wins.
    for (const Account *a : accounts)
        if (sameName(a->name, name))
            return a;
    return nullptr;
}

DevServer::Account *DevServer::account(const QByteArray &name, bool create)
{
    // An existing account is returned even when create is false; create matters only for a missing
    // one.
    if (const Account *found = findAccount(name))
        return const_cast<Account *>(found);
    // An empty name never gets an account.
    if (!create || name.isEmpty())
        return nullptr;
    auto *a = new Account;
    a->name = name;
    a->displayName = name;
    a->email = name + "@example.org";
    a->title = "Member";
    a->titleStyle = "color: #2f6fb5;";
    a->registered = QDateTime::currentSecsSinceEpoch();
    a->avatar = httpServer->url(QString::fromLatin1(avatarPath(name))).toUtf8();
    // Every new account starts with the four default friends.
    a->friends = defaultFriends();
    accounts.append(a);
    return a;
}

QByteArray DevServer::profileRecord(const Account *a) const
{
    // The name comes first, then the eleven text fields in the order of the list, each encoded by
    // field.
    QByteArray out = field(a->name);
    for (const QByteArray &text : {a->title, a->titleStyle, a->displayName, a->firstName, a->lastName, a->birthDate,
                                   a->sex, a->nationality, a->residence, a->description, a->avatar})
        out += ' ' + field(text);
    // Last seen as who-is says: online, or the time he went.
    const Presence p = presenceOf(a->name);
    // Someone in 1652 gets the last-seen time as extra; anyone online, away or in a game gets -1.
    const QByteArray lastSeen = p.state == 1652 ? p.extra : QByteArray("-1");
    out += ' ' + QByteArray::number(a->registered) + ' ' + lastSeen + ' ' + QByteArray::number(a->games);
    // His access rights are his places in the channels' admin lists, the
    // channel listed first ranked highest.
    int count = 0;
    QByteArray rows;
    // Example: with the four starting channels, Tamwick, listed in DotA at index 1, gets one row
    // of DotA's name, "Owner" and rank 4 - 1 = 3. Only the first matching entry in each channel
    // counts.
    for (int i = 0; i < channels.size(); ++i) {
        const Channel *c = channels.at(i);
        for (const auto &admin : c->admins) {
            if (sameName(admin.first, a->name)) {
                rows +=
                    ' ' + field(c->name) + ' ' + field(admin.second) + ' ' + QByteArray::number(channels.size() - i);
                ++count;
                break;
            }
        }
    }
    // The row count goes in front of the rows.
    return out + ' ' + QByteArray::number(count) + rows;
}

void DevServer::notice(Session *s, const QByteArray &text)
{
    send(s, "1507", text);
}

void DevServer::registerAccount(Session *s, const QList<QByteArray> &fields)
{
    // The tokens are display name, account name, password and e-mail, in positions 0 to 3.
    const QByteArray name = unfield(fields.value(1));
    const QByteArray password = unfield(fields.value(2));
    if (fields.size() < 4 || name.isEmpty() || password.isEmpty())
        return send(s, "1007", field("The registration is missing a field."));
    // The refused name is compared in Unicode lower case, so every spelling of it counts as taken.
    if (account(name, false) || QString::fromUtf8(name).toLower() == QLatin1String(refusedName))
        return send(s, "1007", field("The account name " + name + " is already taken."));
    const QByteArray displayName = unfield(fields.value(0));
    // Example: the account "Mira" accepts the display names "mira" or "MIRA", but not "Mira2".
    if (!sameNameButCase(displayName, name))
        return send(s, "1007", field(displayNameRule));
    Account *a = account(name, true);
    a->displayName = displayName;
    a->password = password;
    a->email = unfield(fields.value(3));
    if (log)
        log(QStringLiteral("chat %1 registered %2").arg(s->number).arg(QString::fromUtf8(name)));
    send(s, "1006");
}

void DevServer::changeProfile(Session *s, const QList<QByteArray> &fields)
{
    Account *a = account(s->name, true);
    // Field 0 is the new display name; if it breaks the rule, no field is changed.
    if (!sameNameButCase(unfield(fields.value(0)), a->name))
        return notice(s, displayNameRule);
    // The field order here differs from profileRecord's: display name, first and last name, birth
    // date, sex, nationality, residence, avatar, description. Title and title style cannot be
    // changed this way.
    QByteArray *targets[] = {&a->displayName, &a->firstName, &a->lastName, &a->birthDate,  &a->sex,
                             &a->nationality, &a->residence, &a->avatar,   &a->description};
    // A missing field becomes empty, since value() gives an empty token and unfield turns it into
    // an empty text.
    for (int i = 0; i < 9; ++i)
        *targets[i] = unfield(fields.value(i));
}

void DevServer::changePassword(Session *s, const QList<QByteArray> &fields)
{
    Account *a = account(s->name, true);
    const QByteArray old = unfield(fields.value(0));
    const QByteArray next = unfield(fields.value(1));
    // An account without a password, such as one created by its first sign-in, accepts any old
    // password here.
    if (!a->password.isEmpty() && old != a->password)
        return notice(s, "Your current password is not right.");
    if (next.isEmpty())
        return notice(s, "The new password is empty.");
    a->password = next;
    notice(s, "Your password was changed.");
}

void DevServer::showWindows(Session *s)
{
    // Windows are sent in the order of showAfterSignIn, and a name listed twice is sent twice.
    for (const QString &window : qAsConst(showAfterSignIn)) {
        if (window == QLatin1String("profile"))
            send(s, "1561", profileRecord(account(s->name, true)));
        else if (window == QLatin1String("player"))
            send(s, "1561", profileRecord(account(samplePlayer, true)));
        else if (window == QLatin1String("editor"))
            send(s, "1562", profileRecord(account(s->name, true)));
        else if (window == QLatin1String("account"))
            send(s, "1570", "0 " + field(account(s->name, true)->email));
        else if (window == QLatin1String("clans"))
            send(s, "3401"); // shows the clans window to a user without a clan
        else if (window == QLatin1String("clan"))
            send(s, "1567", clanRecord(clanOf(samplePlayer)));
    }
}

// ---- clans -------------------------------------------------------------------

DevServer::Clan *DevServer::clanOf(const QByteArray &name) const
{
    // Returns the first clan that lists the name in any letter case.
    for (Clan *c : qAsConst(clanList))
        for (const Member &m : qAsConst(c->members))
            if (sameName(m.name, name))
                return c;
    return nullptr;
}

DevServer::Clan *DevServer::clanById(int id)
{
    for (Clan *c : qAsConst(clanList))
        if (c->id == id)
            return c;
    return nullptr;
}

QByteArray DevServer::clanRecord(const Clan *c) const
{
    // Format: id, name, tag, description, founding time, member count, then each member's name and
    // joining time.
    QByteArray out = QByteArray::number(c->id) + ' ' + field(c->name) + ' ' + field(c->tag) + ' ' +
                     field(c->description) + ' ' + QByteArray::number(c->created) + ' ' +
                     QByteArray::number(c->members.size());
    for (const Member &m : c->members)
        out += ' ' + field(m.name) + ' ' + QByteArray::number(m.joined);
    return out;
}

QByteArray DevServer::clanTags(const QByteArray &name) const
{
    const Clan *c = clanOf(name);
    // "0" means no clan tags.
    if (!c)
        return "0";
    const auto tag = [](const QByteArray &text) {
        return text.isEmpty() ? QByteArray("0") : "1 " + field(text) + " #303030";
    };
    // Example: the sample clan, with prefix "KFT." and no suffix, gives "1 1 4b46542e #303030 0".
    return "1 " + tag(c->prefix) + ' ' + tag(c->suffix);
}

void DevServer::relist(const QByteArray &name)
{
    // A signed-in user and a resident are checked separately, since the name may belong to either.
    Session *own = sessionNamed(name);
    const Resident *r = residentNamed(name);
    for (Channel *c : qAsConst(channels)) {
        QByteArray record;
        if (own && c->members.contains(own))
            record = userRecord(own);
        else if (r && r->channels.contains(c->id) && listed(*r))
            record = residentRecord(*r);
        else
            continue;
        const QByteArray spelled = own ? own->name : r->name;
        for (Session *m : qAsConst(c->members)) {
            // Removing and re-adding the entry makes each member's list take the new record, clan
            // tags included.
            send(m, "1202", c->id + ' ' + field(spelled));
            send(m, "1201", c->id + " 1 " + record);
        }
    }
}

QByteArray DevServer::ownClanInfo(const QByteArray &name)
{
    const Clan *c = clanOf(name);
    if (!c)
        return QByteArray(); // an empty 3301: no clan
    // The first member is the leader and gets the flag 1.
    const bool leader = sameName(c->members.first().name, name);
    return QByteArray::number(c->id) + (leader ? " 1 " : " 0 ") + field(c->name) + ' ' + field(c->tag);
}

void DevServer::sendOwnClan(const QByteArray &name)
{
    if (Session *s = sessionNamed(name))
        send(s, "3301", ownClanInfo(name));
}

void DevServer::foundClan(Session *s, const QList<QByteArray> &fields)
{
    const QByteArray name = unfield(fields.value(0));
    const QByteArray tag = unfield(fields.value(1));
    // A user can be in one clan only, and the name and the tag must each be unused in any letter
    // case.
    if (clanOf(s->name))
        return notice(s, "You are in a clan already.");
    if (name.isEmpty() || tag.isEmpty())
        return notice(s, "A clan needs a name and a tag.");
    for (const Clan *c : qAsConst(clanList))
        if (sameName(c->name, name) || sameName(c->tag, tag))
            return notice(s, "A clan of that name or tag exists already.");
    auto *c = new Clan;
    c->id = nextClanId++;
    c->name = name;
    c->tag = tag;
    c->prefix = unfield(fields.value(2));
    c->suffix = unfield(fields.value(3));
    c->created = QDateTime::currentSecsSinceEpoch();
    // The founder is the first member, and so the leader.
    c->members.append({s->name, c->created});
    clanList.append(c);
    if (log)
        log(QStringLiteral("chat %1 founded the clan %2").arg(s->number).arg(QString::fromUtf8(name)));
    send(s, "3301", ownClanInfo(s->name));
    send(s, "3401");
    // The founder's entries in channel lists are redrawn with the new tags.
    relist(s->name);
}

void DevServer::clanMessage(Session *s, const QByteArray &id, const QList<QByteArray> &fields)
{
    Clan *own = clanOf(s->name);
    // leader is false for a user without a clan, so he only gets past 1546 and 3207.
    const bool leader = own && sameName(own->members.first().name, s->name);
    if (id == "1546") {
        // Without a name: the own clan.
        const QByteArray who = fields.isEmpty() ? s->name : unfield(fields.value(0));
        const Clan *c = clanOf(who);
        if (!c)
            return notice(s, fields.isEmpty() ? QByteArray("You are not in a clan.") : who + " is not in a clan.");
        return send(s, "1567", clanRecord(c));
    }
    if (id == "3207") {
        if (!own)
            return notice(s, "You are not in a clan.");
        QList<QByteArray> gone;
        if (leader) {
            // The leader leaving ends the clan.
            for (const Member &m : qAsConst(own->members))
                gone.append(m.name);
            // The names are collected before the clan is deleted, so the notices below still have
            // them.
            clanList.removeOne(own);
            delete own;
        } else {
            // i-- keeps the index on the entry that moved up after a removal, so every entry of
            // that name goes.
            for (int i = 0; i < own->members.size(); ++i)
                if (sameName(own->members.at(i).name, s->name))
                    own->members.removeAt(i--);
            gone.append(s->name);
        }
        for (const QByteArray &name : qAsConst(gone)) {
            if (Session *m = sessionNamed(name)) {
                // Each departed member still signed in gets 3402 and an empty 3301, the form that
                // means no clan.
                send(m, "3402");
                send(m, "3301");
            }
            relist(name);
        }
        return;
    }
    if (!leader)
        return notice(s, "Only the clan's leader can do that.");
    if (id == "1547")
        return send(s, "1568", clanRecord(own));
    if (id == "3203") {
        own->description = unfield(fields.value(0));
        return notice(s, "The clan's description was changed.");
    }
    const QByteArray name = unfield(fields.value(0));
    if (id == "3201") {
        if (name.isEmpty())
            return;
        // Only a player the server knows, under his own spelling.
        const Presence p = presenceOf(name);
        // presenceOf knows signed-in users, residents, account holders and clan members; any other
        // name is refused.
        if (!p.state)
            return send(s, "1109", field("There is no player called " + name + "."));
        // From here on the invitee's spelling from presenceOf is used, not the one typed.
        if (clanOf(p.name))
            return notice(s, p.name + " is in a clan already.");
        // No one here to ask: the invited player joins at once.
        own->members.append({p.name, QDateTime::currentSecsSinceEpoch()});
        sendOwnClan(p.name);
        send(s, "1568", clanRecord(own));
        return relist(p.name);
    }
    if (id == "3204") {
        // The search starts at index 1, so the leader can never be removed this way.
        for (int i = 1; i < own->members.size(); ++i) {
            if (sameName(own->members.at(i).name, name)) {
                const QByteArray removed = own->members.takeAt(i).name;
                send(s, "3403", field(removed));
                sendOwnClan(removed);
                return relist(removed);
            }
        }
        notice(s, name + " is not a member you can remove.");
    }
}

void DevServer::answerLogin(Session *s, const QList<QByteArray> &fields)
{
    // The tokens are account name and password.
    const QByteArray name = unfield(fields.value(0));
    const QByteArray password = unfield(fields.value(1));
    if (name.isEmpty() || password.isEmpty())
        return send(s, "1003", field("Please enter your account name and password."));
    if (QString::fromUtf8(name).toLower() == QLatin1String(refusedName))
        return send(s, "1003", field(refusedReason));
    // An account without a password accepts any password, and an unknown name is accepted and gets
    // an account further on.
    if (const Account *a = account(name, false))
        if (!a->password.isEmpty() && a->password != password)
            return send(s, "1003", field("The password is not right."));
    if (sessionNamed(name))
        return send(s, "1003", field("This account is already signed in."));
    // Residents' names are refused, since the server plays them.
    if (residentNamed(name))
        return send(s, "1003", field("The development server plays this account itself."));

    // The account's spelling from now on, whatever the case typed.
    const Presence before = presenceOf(name);
    s->name = account(name, true)->name;
    // Every user signed in here administers the channels that have admins.
    for (Channel *c : qAsConst(channels)) {
        bool listedAdmin = false;
        for (const auto &admin : qAsConst(c->admins))
            listedAdmin = listedAdmin || sameName(admin.first, s->name);
        // Only channels that already have admins get the user, at most once each; the entry stays
        // after he leaves.
        if (!c->admins.isEmpty() && !listedAdmin)
            c->admins.append({s->name, "Administrator"});
    }
    // Whoever signs in meets the four friends one in each state.
    restartRotation();
    // The stage changes after restartRotation, so its presence notices skip this session; the
    // friends' states reach it in the 1604 list instead.
    s->stage = Stage::SignedIn;
    send(s, "1002", field(s->name));
    // Local time as Qt::TextDate, such as "14:03:07".
    send(s, "1011", QTime::currentTime().toString(Qt::TextDate).toLatin1());
    // The ticket the client's game module shows a game server on joining.
    QByteArray ticket;
    // Two random 32-bit numbers, eight hex digits each, make a 16-digit ticket.
    for (int i = 0; i < 2; ++i)
        ticket += QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
    send(s, "1013", ticket);
    send(s, "3301", ownClanInfo(s->name));
    int count = 0;
    QByteArray list;
    // Friends with no presence at all are left out, so count can be smaller than the stored list.
    for (const QByteArray &friendName : qAsConst(account(s->name, true)->friends)) {
        const Presence p = presenceOf(friendName);
        if (!p.state)
            continue;
        // Each entry is the friend's own spelling and state token, such as "1654|4711" for Mira in
        // her starting game.
        list += ' ' + field(p.name) + ' ' + stateToken(p);
        ++count;
    }
    send(s, "1604", QByteArray::number(count) + list);
    send(s, "1117", channelList());
    send(s, "1010");
    showWindows(s);
    if (log)
        log(QStringLiteral("chat %1 signed in as %2").arg(s->number).arg(QString::fromUtf8(s->name)));
    // before was taken while presenceOf found only the account or nothing, so this reports the
    // move to online to the user's friends.
    presenceChanged(before);
    emit signedIn(s->name);
}

QByteArray DevServer::channelList() const
{
    // Entry 0 is the category; every channel hangs below it.
    QByteArray out = "-1|" + field("Orvane") + " 0|" + field("Ladder");
    // Example: Lobby under entry 0 adds " 0|4c6f626279|" and its id. The two leading entries are
    // the categories, with parents -1 and 0, and carry no id.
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
    // Example: {"a", "b"} joins to the three bytes 61 00 62, and qCompress puts 00 00 00 03 in
    // front, the size that administer reads back as the claim.
    return qCompress(joined).toHex();
}

// Signed-in users always show level 1 in black, followed by their clan tags.
QByteArray DevServer::userRecord(const Session *s) const
{
    // address, name, level, colour, clan
    return "127.0.0.1 " + field(s->name) + " 1 black " + clanTags(s->name);
}

void DevServer::joinChannel(Session *s, Channel *c, bool again)
{
    // A second join without again does nothing. With again the channel state is sent anew, but no
    // one else hears of it.
    const bool member = c->members.contains(s);
    if (member && !again)
        return;
    if (!member)
        c->members.append(s);
    send(s, "1105", c->id + ' ' + QByteArray::number(c->gamesType) + ' ' + field(c->name) + " 0 0");
    // The count covers every session in the channel, this one included, plus the listed residents.
    int count = c->members.size();
    QByteArray records;
    for (const Resident &r : qAsConst(residents)) {
        if (r.channels.contains(c->id) && listed(r)) {
            records += ' ' + residentRecord(r);
            ++count;
        }
    }
    for (const Session *m : qAsConst(c->members))
        records += ' ' + userRecord(m);
    // Residents come before users in the list.
    send(s, "1201", c->id + ' ' + QByteArray::number(count) + records);
    if (!c->history.isEmpty())
        send(s, "1122", c->id + ' ' + historyBlock(c->history));
    send(s, "1110", c->id + ' ' + field("Welcome to " + c->name + " on the ovx development server.") + " #3366CC");
    for (const auto &admin : qAsConst(c->admins))
        if (sameName(admin.first, s->name))
            send(s, "1701", c->id + " 1*2");
    // The LAN channel relays one LAN game to the local game's port, hosted
    // nowhere: it shows in the game's LAN list and the LAN games window.
    if (c->id == "31")
        send(s, "3004", lanGameMessage(localGamePort));
    // The ladder channel's game as it stands, so that what follows about it
    // refers to a game the newcomer knows.
    if (c == channels.value(1))
        for (const auto &message : ladderMessages(true))
            send(s, message.first, message.second);
    if (member)
        return;
    // Only a new member is announced to the others, and never to himself.
    for (Session *m : qAsConst(c->members))
        if (m != s)
            send(m, "1201", c->id + " 1 " + userRecord(s));
}

// 1704: channel id, sub-command, data. 1801 asks for the announcements
// (answered with 1802), 1804 for the admins (1805), 1803 saves the
// announcements.
void DevServer::administer(Session *s, const QByteArray &payload)
{
    // The payload is split on every blank rather than through tokens, so the hex block is always
    // part 2.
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
        // A block under 4 bytes or over 16 KiB is ignored.
        if (block.size() < 4 || block.size() > 16 * 1024)
            return;
        // The first four bytes, big-endian, as qCompress writes the size.
        const quint32 claimed = (quint32(quint8(block[0])) << 24) | (quint32(quint8(block[1])) << 16) |
                                (quint32(quint8(block[2])) << 8) | quint32(quint8(block[3]));
        if (claimed > 256 * 1024)
            return;
        const QByteArray text = qUncompress(block);
        // A failed or short inflation gives a size that does not match, and the announcements stay
        // as they were.
        if (text.size() == int(claimed))
            c->announcements = text.split('\0');
    }
}

void DevServer::leaveChannel(Session *s, Channel *c)
{
    // A user not in the channel changes nothing and causes no notices.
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
    // The line goes to every member, sender included, so his own line comes back to him.
    const QByteArray line = c->id + " black " + field(s->name) + ' ' + field(text);
    for (Session *m : qAsConst(c->members))
        send(m, "1102", line);
}

void DevServer::whisper(Session *s, const QList<QByteArray> &fields)
{
    const QByteArray asked = unfield(fields.value(0));
    const QByteArray text = unfield(fields.value(1));
    Session *to = sessionNamed(asked);
    const Presence p = presenceOf(asked);
    // A signed-in user is always reachable, a resident only while not in 1652, and anyone else
    // gets the not-online answer.
    if (!to && (!residentNamed(asked) || p.state == 1652))
        return send(s, "1109", field("That user is not online."));
    if (text.isEmpty())
        return;
    // The echo uses the spelling presenceOf found, not the one typed.
    send(s, "1113", field(p.name) + ' ' + field(text));
    if (to)
        send(to, "1114", field(s->name) + ' ' + field(text));
    else // the residents answer whispers themselves
        send(s, "1114", field(p.name) + ' ' + field("You said \"" + text + "\"? I am only a stand-in."));
}

void DevServer::startLife(int intervalMs)
{
    // The timer is created once; later calls only restart it with the new interval.
    if (!lifeTimer) {
        lifeTimer = new QTimer(this);
        lifeTimer->setObjectName(QStringLiteral("life"));
        connect(lifeTimer, &QTimer::timeout, this, &DevServer::lifeStep);
    }
    lifeTimer->start(intervalMs);
}

void DevServer::setLanRepeatInterval(int ms)
{
    if (!lanTimer) {
        lanTimer = new QTimer(this);
        connect(lanTimer, &QTimer::timeout, this, &DevServer::lanStep);
    }
    lanTimer->start(ms);
}

void DevServer::lanStep()
{
    // Each tick sends the LAN game again to every member of the channel with id 31.
    for (const Channel *c : qAsConst(channels))
        if (c->id == "31")
            for (Session *m : c->members)
                send(m, "3004", lanGameMessage(localGamePort));
}

void DevServer::lifeStep()
{
    static const char *const lines[] = {"anyone for a quick game?", "gg everyone", "who is hosting tonight?", "brb",
                                        "the new map is out, see www.example.org/maps"};
    // Mira talks in Lobby; while she is offline, another resident there.
    if (Channel *lobby = channels.value(0)) {
        // The first listed resident in Lobby speaks, unless Mira is listed, in which case she
        // does. With the starting residents, Tamwick stands in while Mira is in 1652.
        const Resident *speaker = nullptr;
        for (const Resident &r : qAsConst(residents))
            if (r.channels.contains(lobby->id) && listed(r) && (!speaker || r.name == "Mira"))
                speaker = &r;
        if (speaker) {
            // The five lines cycle in order, one per step.
            const QByteArray line = lobby->id + " black " + field(speaker->name) + ' ' + field(lines[lifeCount % 5]);
            for (Session *m : qAsConst(lobby->members))
                send(m, "1102", line);
        }
    }
    const QList<QByteArray> cycled = defaultFriends();
    // Odd rotations change one friend: 1 moves Tamwick, 3 Mira, 5 Borin, 7 Kael, and 9 Tamwick
    // again.
    if (rotation % 2 == 1) {
        // One of the four in turn, through the four states.
        if (Resident *r = residentNamed(cycled.at((rotation / 2) % cycled.size()))) {
            const Presence before = presenceOf(r->name);
            static const int states[] = {1651, 1654, 1653, 1652};
            int next = 1651;
            // The next state follows the cycle 1651, 1654, 1653, 1652 and back to 1651; a state
            // outside the cycle goes to 1651.
            for (int i = 0; i < 4; ++i)
                if (states[i] == r->state)
                    next = states[(i + 1) % 4];
            setState(*r, next);
            presenceChanged(before);
        }
    }
    // The ladder game moves on every step, odd and even.
    ladderStep();
    ++lifeCount;
    ++rotation;
}

// 1111 (channel id, mode) signs up, 1112 (channel id) signs off; everyone
// in the channel sees the list change.
void DevServer::signUp(Session *s, bool on, const QList<QByteArray> &fields)
{
    Channel *c = channelById(fields.value(0));
    if (!c || !c->members.contains(s))
        return;
    // The mode is passed on raw, not decoded; an empty mode or one over 8 bytes becomes "blank".
    QByteArray mode = fields.value(1);
    if (mode.isEmpty() || mode.size() > 8)
        mode = "blank";
    for (Session *m : qAsConst(c->members)) {
        if (on)
            send(m, "1203", c->id + ' ' + field(s->name) + ' ' + mode);
        else
            send(m, "1204", c->id + ' ' + field(s->name));
    }
}

// The DotA channel's ladder game, one step per call: hosted with two
// players, a player change, started, ended. Its players are the ladder's
// regulars, in the game while they play in it.
void DevServer::ladderStep()
{
    Channel *c = channels.value(1);
    if (!c)
        return;
    const QList<QByteArray> regulars = ladderPlayers();
    // Presences are taken before the game changes, since presenceOf counts the ladder's players as
    // in a game.
    const QList<Presence> before = presencesOf(regulars);
    const int step = ladderCount % 4;
    QList<QPair<QByteArray, QByteArray>> messages;
    if (step == 0) {
        // Example: ladderCount 8 starts game 4802, named "DotA -ap #3", with Thrall in slot 1 and
        // Uther in slot 2.
        ladder.id = QByteArray::number(4800 + ladderCount / 4);
        ladder.name = "DotA -ap #" + QByteArray::number(ladderCount / 4 + 1);
        ladder.started = false;
        ladder.players = {{regulars.at(0), "1"}, {regulars.at(1), "2"}};
        messages = ladderMessages(false);
    } else if (step == 1 && !ladder.id.isEmpty()) {
        // Step 1 takes out the second player and adds Rexxar and Illidan; its 1681 lists only the
        // two who joined.
        messages << qMakePair(QByteArray("1682"), ladder.id + ' ' + field(ladder.players.takeAt(1).first));
        const QList<QPair<QByteArray, QByteArray>> joining = {{regulars.at(2), "2"}, {regulars.at(3), "12"}};
        ladder.players += joining;
        messages << qMakePair(QByteArray("1681"), ladderPlayersMessage(joining));
    } else if (step == 2 && !ladder.id.isEmpty()) {
        ladder.started = true;
        ladder.startedAt = QDateTime::currentMSecsSinceEpoch();
        // A started game is listed anew, without its players: they follow.
        messages = ladderMessages(false);
    } else if (step == 3 && !ladder.id.isEmpty()) {
        // Step 3 removes the game from the channel's list and clears it, so the regulars' presence
        // falls back to their own resident state.
        messages << qMakePair(QByteArray("1302"), c->id + ' ' + ladder.id + " 0");
        ladder = LadderGame();
    }
    for (Session *m : qAsConst(c->members))
        for (const auto &message : qAsConst(messages))
            send(m, message.first, message.second);
    ++ladderCount;
    // The friends hear of the change once the channel knows the game.
    for (const Presence &p : before)
        presenceChanged(p);
}

QList<QPair<QByteArray, QByteArray>> DevServer::ladderMessages(bool joining) const
{
    QList<QPair<QByteArray, QByteArray>> out;
    const Channel *c = channels.value(1);
    if (!c || ladder.id.isEmpty())
        return out;
    // With joining true, the 1304 listing is sent even for a started game, so a newcomer learns of
    // the game before its 1301.
    if (!ladder.started || joining) {
        // No game server runs here: the host port is closed.
        out << qMakePair(QByteArray("1304"), c->id + ' ' + ladder.id + ' ' + field(ladder.name) + " 127.0.0.1 " +
                                                 QByteArray::number(ladderHostPort) + ' ' + lanframes::statField());
    }
    if (ladder.started) {
        // Whole seconds since the start, never below 0; 95 400 ms give 95.
        const qint64 seconds = qMax<qint64>(0, (QDateTime::currentMSecsSinceEpoch() - ladder.startedAt) / 1000);
        out << qMakePair(QByteArray("1301"),
                         c->id + ' ' + ladder.id + ' ' + field(ladder.name) + ' ' + QByteArray::number(seconds));
    }
    if (!ladder.players.isEmpty())
        out << qMakePair(QByteArray("1681"), ladderPlayersMessage(ladder.players));
    return out;
}

QByteArray DevServer::ladderPlayersMessage(const QList<QPair<QByteArray, QByteArray>> &players) const
{
    // The player count comes first, then each name with its slot as given, such as "1" or "12".
    QByteArray list = ladder.id + ' ' + QByteArray::number(players.size());
    for (const auto &p : players)
        list += ' ' + field(p.first) + ' ' + p.second;
    return list;
}

// ---- players: who is where -------------------------------------------------

DevServer::Resident *DevServer::residentNamed(const QByteArray &name)
{
    for (Resident &r : residents)
        if (sameName(r.name, name))
            return &r;
    return nullptr;
}

const DevServer::Resident *DevServer::residentNamed(const QByteArray &name) const
{
    return const_cast<DevServer *>(this)->residentNamed(name);
}

bool DevServer::listed(const Resident &r) const
{
    // Goes through presenceOf, so a resident in the ladder game is listed whatever his own state.
    return presenceOf(r.name).state != 1652;
}

QByteArray DevServer::residentRecord(const Resident &r) const
{
    return "127.0.0.1 " + field(r.name) + ' ' + r.record + ' ' + clanTags(r.name);
}

DevServer::Presence DevServer::presenceOf(const QByteArray &name) const
{
    Presence p;
    p.extra = "0";
    // Precedence: a signed-in session, then a resident, then an account, then a clan member; the
    // first match decides.
    if (const Session *s = sessionNamed(name)) {
        p.name = s->name;
        p.state = s->away ? 1653 : 1651;
        return p;
    }
    if (const Resident *r = residentNamed(name)) {
        p.name = r->name;
        // Playing in the ladder game overrides the resident's own state, with the game's id as
        // extra. This name match is exact, not case-insensitive.
        for (const auto &player : ladder.players) {
            if (player.first == r->name) {
                p.state = 1654;
                p.extra = ladder.id;
                return p;
            }
        }
        p.state = r->state;
        if (r->state == 1654)
            p.extra = r->gameKey;
        else if (r->state == 1652)
            p.extra = QByteArray::number(r->lastSeen);
        return p;
    }
    if (const Account *a = findAccount(name)) {
        p.name = a->name;
        p.state = 1652;
        // An account never seen online reports its registration time.
        p.extra = QByteArray::number(a->lastSeen ? a->lastSeen : a->registered);
        return p;
    }
    // Clan members without an account here are never online.
    for (const QByteArray &known : knownNames()) {
        if (sameName(known, name)) {
            p.name = known;
            p.state = 1652;
            p.extra = QByteArray::number(residentsLastSeen);
            return p;
        }
    }
    // Unknown names give a default Presence, which callers recognise with !p.state.
    return Presence();
}

QList<DevServer::Presence> DevServer::presencesOf(const QList<QByteArray> &names) const
{
    QList<Presence> out;
    for (const QByteArray &name : names)
        out << presenceOf(name);
    return out;
}

QByteArray DevServer::stateToken(const Presence &p)
{
    // Example: a player in game 4711 gives "1654|4711", and an away player "1653".
    return QByteArray::number(p.state) + (p.state == 1654 ? "|" + p.extra : QByteArray());
}

void DevServer::presenceChanged(const Presence &before)
{
    const Presence now = presenceOf(before.name);
    // Nothing is sent unless the state changed or, within a game, the game's key did, as when
    // moving from game 4711 to 4800.
    if (now.state == before.state && (now.state != 1654 || now.extra == before.extra))
        return;
    for (Session *s : qAsConst(sessions)) {
        if (s->stage != Stage::SignedIn)
            continue;
        const Account *a = findAccount(s->name);
        // Only signed-in sessions whose account lists the name as a friend hear of the change.
        if (a && indexOfName(a->friends, before.name) >= 0)
            send(s, "1603", field(now.name) + ' ' + stateToken(now));
    }
    // A resident leaves his channels' lists while offline.
    const Resident *r = residentNamed(before.name);
    // An unknown earlier presence, state 0, counts as not listed.
    const bool wasListed = before.state && before.state != 1652;
    // Only residents appear in channel lists this way, and only a change between listed and
    // unlisted is sent.
    if (!r || wasListed == listed(*r))
        return;
    for (Channel *c : qAsConst(channels)) {
        if (!r->channels.contains(c->id))
            continue;
        const QByteArray message = wasListed ? c->id + ' ' + field(r->name) : c->id + " 1 " + residentRecord(*r);
        for (Session *m : qAsConst(c->members))
            send(m, wasListed ? "1202" : "1201", message);
    }
}

// ---- who is, search, reports, friends ----------------------------------------

QList<QByteArray> DevServer::knownNames() const
{
    QList<QByteArray> names;
    QStringList seen;
    const auto add = [&](const QByteArray &name) {
        const QString lower = QString::fromUtf8(name).toLower();
        if (!name.isEmpty() && !seen.contains(lower)) {
            seen.append(lower);
            names.append(name);
        }
    };
    // The first spelling met wins, in this order: signed-in users, residents, accounts, clan
    // members.
    for (const Session *s : sessions)
        if (s->stage == Stage::SignedIn)
            add(s->name);
    for (const Resident &r : residents)
        add(r.name);
    for (const Account *a : accounts)
        add(a->name);
    for (const Clan *c : clanList)
        for (const Member &m : c->members)
            add(m.name);
    return names;
}

// 1545 (wire name) is answered with 1566: name, state and, for an offline
// player the time he was last seen, for one in a game its key.
void DevServer::whois(Session *s, const QList<QByteArray> &fields)
{
    const QByteArray asked = unfield(fields.value(0));
    const Presence p = presenceOf(asked);
    if (!p.state)
        return send(s, "1109", field("There is no player called " + asked + "."));
    // The extra is the last-seen time for 1652, the game's id for 1654, and "0" otherwise.
    send(s, "1566", field(p.name) + ' ' + QByteArray::number(p.state) + ' ' + p.extra);
}

// 1550 (chat id, text) is answered with 1571: the known names that hold the
// text, in any letter case.
void DevServer::findUsers(Session *s, const QList<QByteArray> &fields)
{
    const QString part = QString::fromUtf8(unfield(fields.value(1)));
    QByteArray found;
    int count = 0;
    // An empty search finds nobody. Otherwise any part of a name matches in any case, so "ra"
    // finds Mira and Thrall among others.
    if (!part.isEmpty())
        for (const QByteArray &name : knownNames())
            if (QString::fromUtf8(name).contains(part, Qt::CaseInsensitive)) {
                found += ' ' + field(name);
                ++count;
            }
    send(s, "1571", QByteArray::number(count) + found);
}

// 1551 is answered with 1572: pairs of a label and a count, for the ladder
// games of the DotA channel.
void DevServer::gamesReport(Session *s)
{
    // At most one ladder game exists, so each count is 0 or 1.
    const int open = !ladder.id.isEmpty() && !ladder.started ? 1 : 0;
    const int started = !ladder.id.isEmpty() && ladder.started ? 1 : 0;
    send(s, "1572", "2 Open " + QByteArray::number(open) + " Started " + QByteArray::number(started));
}

// 1601 (wire name) adds a friend, answered with 1601: his name as the
// account spells it, his state and, in a game, its key; 1602 (wire name)
// removes one, answered with 1602. The list outlives the session.
void DevServer::addFriend(Session *s, const QList<QByteArray> &fields)
{
    const QByteArray asked = unfield(fields.value(0));
    if (asked.isEmpty())
        return;
    const Presence p = presenceOf(asked);
    if (!p.state)
        return send(s, "1109", field("There is no player called " + asked + "."));
    // A signed-in session found under the name that is this one means the user asked for himself.
    if (sessionNamed(p.name) == s)
        return send(s, "1109", field("You cannot add yourself to your friends list."));
    Account *a = account(s->name, true);
    if (indexOfName(a->friends, p.name) >= 0)
        return send(s, "1109", field(p.name + " is already on your friends list."));
    a->friends.append(p.name);
    // The game's key is appended only for 1654.
    send(s, "1601", field(p.name) + ' ' + QByteArray::number(p.state) + (p.state == 1654 ? ' ' + p.extra : ""));
}

void DevServer::removeFriend(Session *s, const QList<QByteArray> &fields)
{
    const QByteArray asked = unfield(fields.value(0));
    if (asked.isEmpty())
        return;
    Account *a = account(s->name, true);
    const int at = indexOfName(a->friends, asked);
    if (at >= 0)
        return send(s, "1602", field(a->friends.takeAt(at)));
    send(s, "1109", field(asked + " is not on your friends list."));
}

// 1115 (text, count, names): a line to the online friends. Signed-in ones
// receive it as a whisper; the sender is told who it went to. Names that
// are not the sender's friends are passed over.
void DevServer::messageFriends(Session *s, const QList<QByteArray> &fields)
{
    const QByteArray text = unfield(fields.value(0));
    const int count = fields.value(1).toInt();
    if (text.isEmpty() || count <= 0)
        return;
    const Account *own = account(s->name, true);
    QList<QByteArray> reached;
    // The loop stops at count or at the last token, whichever comes first; names start at token 2.
    for (int i = 0; i < count && i + 2 < fields.size(); ++i) {
        const QByteArray name = unfield(fields.at(i + 2));
        if (indexOfName(own->friends, name) < 0)
            continue;
        const Presence p = presenceOf(name);
        // Unknown and offline friends are skipped, and a friend named twice is reached once.
        if (!p.state || p.state == 1652 || reached.contains(p.name))
            continue;
        // Residents count as reached, though nothing is sent to them.
        if (Session *to = sessionNamed(p.name))
            send(to, "1114", field(s->name) + ' ' + field(text));
        reached.append(p.name);
    }
    const QByteArray to = reached.isEmpty() ? QByteArray("nobody (none of them is online)") : reached.join(", ");
    send(s, "1108", field("To your friends " + to + ": " + text) + " #3366CC");
}
