// The community's servers in miniature, for running the client on one
// machine and for end-to-end tests: the published address document over
// HTTP and a chat server that greets, identifies, signs in, joins channels
// and echoes chat lines. Everything listens on 127.0.0.1 only.
//
// Every frame in and out is written to the log callback, with passwords and
// machine identities shown as "<hidden>".
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class ChatServerStandIn;
class HttpServerStandIn;
class QTcpSocket;
class QTimer;

class DevServer : public QObject {
    Q_OBJECT
public:
    // The account name the chat server always refuses.
    static constexpr const char *refusedName = "banned";
    static constexpr const char *refusedReason = "This account has been banned from the server.";
    // The port the chat server uses when none is asked for; small enough
    // that its square fits a signed 32-bit address value.
    static constexpr quint16 defaultChatPort = 46000;
    // What the identity answer (1504) says about the client version.
    static constexpr const char *clientVersion = "4.6.1";

    explicit DevServer(QObject *parent = nullptr);
    ~DevServer() override;

    // Where the address document is served (path part of its URL).
    void setDocumentPath(const QByteArray &path) { documentPath = path; }
    // The key of the identity answer's check value, shared with the client
    // (its Preferences setting IDENTITY_CHECK_KEY, default below).
    void setIdentityKey(const QByteArray &key) { identityKey = key; }
    static constexpr const char *defaultIdentityKey = "ovx-machine-identity";
    // The check value a client must send with its identity and time: the
    // first 8 hex digits of HMAC-SHA256 over identity, blank, time.
    static QByteArray identityCheck(const QByteArray &identity, const QByteArray &time, const QByteArray &key);
    // The UDP port of the local game that the LAN channel's game is sent to.
    void setLocalGamePort(quint16 port) { localGamePort = port; }
    // Receives one line per event; by default nothing is logged.
    void setLogger(std::function<void(const QString &line)> logger) { log = std::move(logger); }

    // Listens on 127.0.0.1; a port of 0 lets the system pick. False when a
    // port is taken (errorString says which).
    bool start(quint16 httpPort, quint16 chatPort);
    QString errorString() const { return error; }
    quint16 httpPort() const;
    quint16 chatPort() const;
    // The full address of the document, for pointing a client at it.
    QString documentUrl() const;

    // The address whose 32-bit value has the port as its square root.
    static QString addressForPort(quint16 port);
    // The published document for a chat port.
    static QByteArray addressDocument(quint16 chatPort);

    ChatServerStandIn *chat() const { return chatServer; }
    HttpServerStandIn *http() const { return httpServer; }

    // Names of the accounts signed in now, in sign-in order.
    QList<QByteArray> signedInNames() const;

    // A player whose profile has every field filled and who is in the clan
    // below; and that clan, which anyone can look at.
    static constexpr const char *samplePlayer = "Tamwick";
    static constexpr const char *sampleClan = "Knights of the Frozen Throne";
    // Windows to open in every client that signs in, by sending what the
    // server would answer: "profile" (own), "player" (the sample player's
    // profile), "editor", "account", "clans" (the clans window of a user
    // without a clan) and "clan" (the sample clan's view).
    void setShowAfterSignIn(const QStringList &windows) { showAfterSignIn = windows; }
    static QStringList showableWindows();
    // The avatar picture served for a name, and its path on the HTTP side.
    static QByteArray avatarPicture(const QByteArray &name);
    static QByteArray avatarPath(const QByteArray &name);
    // The players the server plays itself: four who sit in channels and are
    // every new account's friends (one in each state at every sign-in), and
    // the ladder's regulars, who play the DotA channel's games.
    static QList<QByteArray> defaultFriends();
    static QList<QByteArray> ladderPlayers();
    // One step of the life around the user: a resident talks in Lobby,
    // every other step from the last sign-in one of the four changes state,
    // and a ladder game of the DotA channel moves on (hosted, players
    // change, started, ended). A timer (named "life") runs it every
    // intervalMs once started, counting again from each sign-in; tests call
    // it themselves.
    void lifeStep();
    void startLife(int intervalMs);
    // How often the LAN channel's game goes to its members again (the relay
    // keeps nothing, so the local game only lists what keeps coming).
    static constexpr int lanRepeatMs = 1000;
    void setLanRepeatInterval(int ms);
    void lanStep();

signals:
    // A client finished signing in (after 1002 and the join phase went out).
    void signedIn(const QByteArray &name);

private:
    enum class Stage { Greeting, Identifying, Ready, SignedIn };
    struct Session {
        int number = 0;
        QTcpSocket *socket = nullptr;
        Stage stage = Stage::Greeting;
        QByteArray name; // UTF-8, as the account spells it
        bool away = false;
    };
    struct Account {
        QByteArray name;     // as registered or first signed in (UTF-8)
        QByteArray password; // empty: any password signs in
        QByteArray email;
        // The profile record's fields, in its order from the title on.
        QByteArray title, titleStyle, displayName, firstName, lastName, birthDate, sex, nationality, residence,
            description, avatar;
        qint64 registered = 0;
        qint64 lastSeen = 0; // 0: never signed in here
        int games = 0;
        QList<QByteArray> friends;
    };
    // A player the server plays itself: signed in elsewhere unless offline,
    // and while signed in he sits in his channels.
    struct Resident {
        QByteArray name;
        QByteArray record; // level and colour in the user lists
        QList<QByteArray> channels;
        int state = 1651;
        QByteArray gameKey; // in a private game
        qint64 lastSeen = 0;
    };
    // What the server says about a player: who is online, away, in which
    // game, or since when offline. Every answer about a player reads it.
    struct Presence {
        QByteArray name;  // as the account spells it
        int state = 0;    // 0: nobody of that name
        QByteArray extra; // in a game its key, offline the last time seen, else "0"
    };
    // The DotA channel's ladder game; no id: none runs.
    struct LadderGame {
        QByteArray id;
        QByteArray name;
        bool started = false;
        qint64 startedAt = 0;                         // msecs since the epoch
        QList<QPair<QByteArray, QByteArray>> players; // name, team
    };
    struct Member {
        QByteArray name;
        qint64 joined = 0;
    };
    struct Clan {
        int id = 0;
        QByteArray name, tag, prefix, suffix, description;
        qint64 created = 0;
        QList<Member> members; // the leader first
    };
    struct Channel {
        QByteArray id;
        QByteArray name; // UTF-8
        int gamesType = 0;
        bool joinAll = false; // joined by 1116
        int parent = 0;       // entry of the channel list it hangs below
        QList<Session *> members;
        QList<QByteArray> history;
        // Channel administration: what 1704 asks for and saves. Every user
        // who signs in joins the admins of the channels that have any; the
        // rights of 1701 and the profiles' access rights read this list.
        QList<QByteArray> announcements;
        QList<QPair<QByteArray, QByteArray>> admins; // name, title (UTF-8)
    };

    void administer(Session *s, const QByteArray &payload);
    void clientArrived(QTcpSocket *socket);
    void clientLeft(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const QByteArray &id, const QByteArray &payload);
    void send(Session *s, const QByteArray &id, const QByteArray &payload = QByteArray());
    void logFrame(const Session *s, bool in, const QByteArray &id, const QByteArray &payload);

    void answerLogin(Session *s, const QList<QByteArray> &fields);
    // again: a member asks once more (his tab is gone); he gets the join
    // again, the others hear nothing.
    void joinChannel(Session *s, Channel *c, bool again = false);
    void leaveChannel(Session *s, Channel *c);
    void chatLine(Session *s, const QList<QByteArray> &fields);
    void whisper(Session *s, const QList<QByteArray> &fields);
    void signUp(Session *s, bool on, const QList<QByteArray> &fields);
    void whois(Session *s, const QList<QByteArray> &fields);
    void findUsers(Session *s, const QList<QByteArray> &fields);
    void gamesReport(Session *s);
    void messageFriends(Session *s, const QList<QByteArray> &fields);
    void addFriend(Session *s, const QList<QByteArray> &fields);
    void removeFriend(Session *s, const QList<QByteArray> &fields);
    // Every player name the server knows: the signed-in, the residents, the
    // accounts, the clan members; each once, in that order.
    QList<QByteArray> knownNames() const;
    Presence presenceOf(const QByteArray &name) const;
    // A friend's state as 1603 and 1604 carry it.
    static QByteArray stateToken(const Presence &p);
    // Tells who must know that a player's presence changed from before: his
    // friends (1603) and, for a resident, the channels he sits in (1201,
    // 1202).
    void presenceChanged(const Presence &before);
    QList<Presence> presencesOf(const QList<QByteArray> &names) const;
    // The state a friend of the four starts in; the others start online.
    static int firstState(const QByteArray &name);
    void setState(Resident &r, int state);
    // At a sign-in the four are back in their first states and their
    // changes count from there.
    void restartRotation();
    Resident *residentNamed(const QByteArray &name);
    const Resident *residentNamed(const QByteArray &name) const;
    // In a channel's user list: not offline.
    bool listed(const Resident &r) const;
    QByteArray residentRecord(const Resident &r) const;
    void ladderStep();
    // What a member of the DotA channel is told of its game.
    QList<QPair<QByteArray, QByteArray>> ladderMessages(bool joining) const;
    // 1681: these players join the ladder game.
    QByteArray ladderPlayersMessage(const QList<QPair<QByteArray, QByteArray>> &players) const;

    Session *sessionOf(QTcpSocket *socket) const;
    Session *sessionNamed(const QByteArray &name) const;
    Channel *channelById(const QByteArray &id);
    Channel *channelByName(const QByteArray &name);
    QByteArray channelList() const;
    QByteArray userRecord(const Session *s) const;
    static QByteArray historyBlock(const QList<QByteArray> &lines);

    Account *account(const QByteArray &name, bool create);
    const Account *findAccount(const QByteArray &name) const;
    QByteArray profileRecord(const Account *a) const;
    void registerAccount(Session *s, const QList<QByteArray> &fields);
    void changeProfile(Session *s, const QList<QByteArray> &fields);
    void changePassword(Session *s, const QList<QByteArray> &fields);
    void notice(Session *s, const QByteArray &text);
    void showWindows(Session *s);

    Clan *clanOf(const QByteArray &name) const;
    // The clan part of a user-list record: none, or the clan's prefix and
    // suffix around the name.
    QByteArray clanTags(const QByteArray &name) const;
    // A player's record changed: the lists he sits in get it anew.
    void relist(const QByteArray &name);
    Clan *clanById(int id);
    QByteArray clanRecord(const Clan *c) const;
    QByteArray ownClanInfo(const QByteArray &name);
    void sendOwnClan(const QByteArray &name);
    void foundClan(Session *s, const QList<QByteArray> &fields);
    void clanMessage(Session *s, const QByteArray &id, const QList<QByteArray> &fields);

    HttpServerStandIn *httpServer;
    ChatServerStandIn *chatServer;
    QByteArray documentPath = "/address.html";
    QByteArray identityKey = defaultIdentityKey;
    std::function<void(const QString &)> log;
    QString error;
    QList<Session *> sessions;
    QList<Channel *> channels;
    int nextSession = 1;
    int nextChannelId = 1;
    QList<Account *> accounts;
    QList<Clan *> clanList;
    int nextClanId = 1;
    QStringList showAfterSignIn;
    QList<Resident> residents;
    LadderGame ladder;
    // When the players who are not signed in here were last online.
    const qint64 residentsLastSeen = QDateTime::currentSecsSinceEpoch() - 3600;
    QTimer *lifeTimer = nullptr;
    QTimer *lanTimer = nullptr;
    int lifeCount = 0;
    int rotation = 0; // life steps since the last sign-in
    int ladderCount = 0;
    quint16 localGamePort = 6112;
    // Where the ladder games say their host is; nothing listens there.
    static constexpr int ladderHostPort = 6199;
};
