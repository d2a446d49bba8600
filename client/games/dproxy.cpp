/*
 * Runs the local side of the game relay: dproxy maps each remote ip:port key to a local port and
 * each local port to a proxyconn listening on 127.0.0.1. The local game connects to that port, and
 * the listener wraps the accepted socket in a gameconn, gives it a handler from its module and
 * points it at the remote host. A relay's destroyed signal prunes the listener's relay list and
 * emits relayEnded, which dproxy turns into a fresh use stamp. When maxListeners are open,
 * requestListen closes the listener with the oldest stamp that has no relay and no listed game,
 * but only after the new one has opened.
 */
#include "dproxy.h"

#include "appcore.h"
#include "gameconn.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Every line goes to the application log through the appcore singleton.
void log(const QByteArray &line)
{
    appcore::instance()->log(line);
}

} // namespace

// The listener owns its server through the plain pointer and deletes it in the destructor; the
// server has no Qt parent.
proxyconn::proxyconn(int watchdog) : QObject(nullptr), server(new QTcpServer), watchdogMs(watchdog)
{
    connect(server, &QTcpServer::newConnection, this, &proxyconn::outgoingConnected);
}

// Deleting a relay also deletes what the relay owns, so this must run before the server goes away.
proxyconn::~proxyconn()
{
    // Also a relay its module took off the list: it would reach for the
    // list after the listener is gone.
    const QList<QPointer<gameconn>> live = relays;
    // The copy is walked, and the member is emptied first, so nothing reads the list while relays
    // are being deleted.
    relays.clear();
    for (const QPointer<gameconn> &conn : live) {
        if (conn) {
            // Disconnecting first keeps the destroyed handler from touching relays or emitting
            // relayEnded while the listener itself is being destroyed.
            disconnect(conn, nullptr, this, nullptr);
            delete conn.data();
        }
    }
    connections.clear();
    delete server;
}

// Checks both lists: connections can already be empty while a relay in relays is still alive and
// being deleted.
bool proxyconn::hasRelay() const
{
    if (!connections.isEmpty())
        return true;
    for (const QPointer<gameconn> &conn : relays)
        if (conn)
            return true;
    return false;
}

bool proxyconn::listen(quint16 port)
{
    // Binding to LocalHost only lets programs on this machine join; false when the port is taken
    // or cannot be bound.
    return server->listen(QHostAddress::LocalHost, port);
}

void proxyconn::setTarget(const QByteArray &ip, int port)
{
    remoteIp = ip;
    remotePort = port;
    logPrefix = "[" + ip + "::" + QByteArray::number(port) + "] ";
}

void proxyconn::outgoingConnected()
{
    QTcpSocket *sock = server->nextPendingConnection();
    if (!sock) {
        log(logPrefix + "#FATAL ERROR: null sock");
        return;
    }
    // Without a module no handler can be made, so the socket is dropped before anything else is
    // set up.
    if (!module) {
        log(logPrefix + "#FATAL ERROR: no gamedll");
        sock->deleteLater();
        return;
    }
    log(logPrefix + "[Outgoing] Attempt");
    // One live relay per listener: a further connection is closed unrelayed.
    if (!connections.isEmpty()) {
        sock->deleteLater();
        return;
    }
    log(logPrefix + "[Outgoing] Connected");
    // The relay is tracked twice: connections through the plain pointer and relays through a
    // QPointer that turns null when the relay is deleted.
    gameconn *conn = new gameconn(sock, watchdogMs);
    connections.append(conn);
    relays.append(conn);
    // Runs when any relay ends: it drops every entry of relays whose relay is gone, then tells
    // dproxy, which restamps this listener as just used.
    connect(conn, &QObject::destroyed, this, [this] {
        relays.removeAll(QPointer<gameconn>());
        emit relayEnded();
    });
    log("CT 1");
    conn->logCallback = logCallback;
    conn->logName = logPrefix + "[" + QByteArray::number(connections.size()) + "] ";
    // The relay gets the address of connections so that it can take itself off that list.
    conn->ownerList = &connections;
    log("CT 2");
    // The handler gets the ticket and account as they are now, so a later setTicket does not reach
    // a relay that is already running.
    GS *handler = module->create();
    log("CT 3");
    if (!handler) {
        log(logPrefix + "#FATAL ERROR: no gamedll");
        delete conn;
        return;
    }
    handler->ticket = ticket;
    handler->connection = conn;
    handler->accountName = accountName;
    handler->logCallback = logCallback;
    log("CT 4");
    conn->gs = handler;
    // The relay starts connecting to the remote host only after its handler is attached.
    conn->connectTarget(QString::fromLatin1(remoteIp), remotePort);
    log("CT 5");
}

// The maps start empty; listeners are made only on request.
dproxy::dproxy(int base, int watchdog, int maxCount)
    : QObject(nullptr), basePort(base), watchdogMs(watchdog), maxListeners(maxCount)
{}

// Deleting each listener also ends its live relays and closes its server.
dproxy::~dproxy()
{
    qDeleteAll(listeners);
}

// Looks up the key first, then searches for a free port, and only then fills in the maps, so a
// failed search leaves every map unchanged.
proxyconn *dproxy::requestListen(const QByteArray &ip, int port, int &localPort)
{
    const QByteArray key = ip + "|" + QByteArray::number(port);
    auto known = listenerPorts.constFind(key);
    // A known pair returns its listener and restamps it, which moves it to the back of the
    // eviction order.
    if (known != listenerPorts.constEnd()) {
        localPort = known.value();
        proxyconn *listener = listeners.value(known.value());
        if (listener)
            listener->lastUse = ++useCount;
        return listener;
    }
    // At the bound the listener idle longest makes room, but only once the
    // new one is open: a failed open leaves it listening.
    proxyconn *idle = nullptr;
    // The eviction victim is only chosen here; if every open listener has a relay or a listed
    // game, the request fails and no new listener is made.
    if (listeners.size() >= maxListeners) {
        idle = idleLongest();
        if (!idle) {
            log("ERROR: NEWPORT LISTEN FAILED: " + QByteArray::number(listeners.size()) +
                " listeners open, all in use");
            return nullptr;
        }
    }
    // The candidates: basePort + 0 .. portRange - 1, never above 65535.
    const int range = basePort < 1 ? 0 : qBound(0, 65536 - basePort, portRange);
    // The listener takes the proxy's ticket, account and log callback now; setTarget and its port
    // come only after the listen succeeds.
    proxyconn *listener = new proxyconn(watchdogMs);
    listener->ticket = ticket;
    listener->accountName = accountName;
    listener->logCallback = logCallback;
    // Each attempt is logged with its port number before the bind is tried.
    const auto opens = [&](int candidate) {
        log("newport: " + QByteArray::number(candidate));
        return listener->listen(quint16(candidate));
    };
    int opened = 0;
    // The port of the last listener closed to make room comes first, so
    // that the listeners stay on a short stretch of ports.
    const int freed = freedPort;
    // The freed port is used at most once: it is cleared whether or not the bind works.
    freedPort = 0;
    // A freed port that is already in use by another listener is skipped.
    if (freed > 0 && !listeners.contains(freed) && opens(freed))
        opened = freed;
    // Each candidate is tried at most once per search; the counter wraps
    // whenever it reaches or passes the end of the range.
    for (int tries = 0; !opened && tries < range; ++tries) {
        // The counter is reset to 0 when it is out of range. With basePort 12000 the range is
        // 9999, so a counter of 9998 tries port 21998 and then wraps to 0. With basePort 60000 the
        // range is 5536 and the top port is 65535. With basePort 0 the range is 0, so only the
        // freed port is ever tried.
        if (portCounter < 0 || portCounter >= range)
            portCounter = 0;
        const int candidate = basePort + portCounter;
        ++portCounter;
        if (portCounter >= range)
            portCounter = 0;
        // The freed port was already tried above, so the loop does not bind it a second time.
        if (candidate != freed && opens(candidate))
            opened = candidate;
    }
    if (!opened) {
        log("ERROR: NEWPORT LISTEN FAILED");
        delete listener;
        return nullptr;
    }
    log("New local port listen: " + QByteArray::number(opened) + " for " + ip + ":" + QByteArray::number(port));
    // The victim is closed only now, so a failed search leaves it open, and its port is kept for
    // the next new listener.
    if (idle) {
        freedPort = idle->localPort;
        closeListener(idle);
    }
    // Both maps get the new listener; closeListener later removes it from both by the same key and
    // port.
    listenerPorts.insert(key, opened);
    listeners.insert(opened, listener);
    listener->setTarget(ip, port);
    listener->localPort = opened;
    listener->lastUse = ++useCount;
    // relayEnded restamps the listener, so a listener whose game just ended is not the next to be
    // evicted.
    connect(listener, &proxyconn::relayEnded, this, [this, listener] { listener->lastUse = ++useCount; });
    localPort = opened;
    return listener;
}

// Returns null when every listener has a relay or a listed port. Among the rest the smallest stamp
// wins, and stamps come from one counter that only grows, so two listeners never share a stamp.
proxyconn *dproxy::idleLongest() const
{
    proxyconn *oldest = nullptr;
    for (proxyconn *listener : listeners) {
        // When portListed is unset, only a live relay keeps a listener from being evicted.
        if (listener->hasRelay() || (portListed && portListed(listener->localPort)))
            continue;
        if (!oldest || listener->lastUse < oldest->lastUse)
            oldest = listener;
    }
    return oldest;
}

// The key is rebuilt from the listener's target, so it matches the key requestListen stored.
void dproxy::closeListener(proxyconn *listener)
{
    listenerPorts.remove(listener->remoteIp + "|" + QByteArray::number(listener->remotePort));
    listeners.remove(listener->localPort);
    log("Listener closed: " + QByteArray::number(listener->localPort) + " for " + listener->remoteIp + ":" +
        QByteArray::number(listener->remotePort) + " (idle)");
    // Deleting the listener ends its relays and closes its server, as in its destructor.
    delete listener;
}

// Existing listeners get the new ticket too, so their next connection's handler carries it.
void dproxy::setTicket(const QString &text)
{
    ticket = text;
    for (proxyconn *listener : qAsConst(listeners))
        listener->ticket = text;
}

// Only connections is checked here, not relays, so a relay that is already off that list does not
// count as busy.
bool dproxy::isBusy() const
{
    for (const proxyconn *listener : listeners) {
        // A live relay on any listener makes the whole proxy busy.
        if (!listener->connections.isEmpty())
            return true;
    }
    return false;
}
