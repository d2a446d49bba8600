/*
 * Runs a local TCP server that accepts any number of clients, cuts each client's byte stream into
 * frames of an eight-digit length and a body, and answers from a per-client send queue. Each
 * accepted socket gets a Peer holding its unparsed input, its pending output chunks and a
 * single-shot timer. readFrom parses complete frames. dispatch records each one in the received
 * list, emits it, and hands it to the handler for its id or to the default handler. The send calls
 * append chunks that pump writes in order, pausing on the timer before delayed chunks. The wait
 * functions spin the event loop with QTest::qWaitFor until their condition holds or the time runs
 * out.
 */
#include "chatserver.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

namespace {
const int lengthDigits = 8;
}

ChatServerStandIn::ChatServerStandIn(QObject *parent) : QObject(parent), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &ChatServerStandIn::accept);
}

ChatServerStandIn::~ChatServerStandIn()
{
    // Sockets report their end while they are destroyed; nobody listens now.
    for (Peer *p : qAsConst(peers)) {
        // Cutting this object's connections first means the disconnected signal a socket may emit
        // while it is destroyed cannot reach dropPeer and touch a Peer that is being freed.
        p->socket->disconnect(this);
        // Deleting the socket also deletes the Peer's timer, which was created as the socket's
        // child.
        delete p->socket;
        delete p;
    }
    peers.clear();
}

bool ChatServerStandIn::listen(quint16 port)
{
    return server->listen(QHostAddress::LocalHost, port);
}

quint16 ChatServerStandIn::port() const
{
    return server->serverPort();
}

QList<QTcpSocket *> ChatServerStandIn::clients() const
{
    QList<QTcpSocket *> out;
    for (Peer *p : peers)
        out.append(p->socket);
    return out;
}

QTcpSocket *ChatServerStandIn::lastClient() const
{
    return peers.isEmpty() ? nullptr : peers.last()->socket;
}

bool ChatServerStandIn::waitForClient(int timeoutMs)
{
    // The two counters work like tickets: each successful call uses up one accepted client. If two
    // clients connected before the first call, the first two calls return true at once and a third
    // waits for a new connection.
    if (!QTest::qWaitFor([this] { return acceptedClients > reportedClients; }, timeoutMs))
        return false;
    ++reportedClients;
    return true;
}

bool ChatServerStandIn::waitForNoClients(int timeoutMs)
{
    return QTest::qWaitFor([this] { return peers.isEmpty(); }, timeoutMs);
}

void ChatServerStandIn::accept()
{
    // nextPendingConnection is drained in a loop because one newConnection signal can stand for
    // several waiting sockets.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        auto *peer = new Peer;
        peer->socket = socket;
        peer->timer = new QTimer(socket);
        peer->timer->setSingleShot(true);
        // The lambdas capture only the socket pointer, and pump and readFrom look its Peer up
        // again each time, so a signal arriving after the Peer was dropped does nothing.
        connect(peer->timer, &QTimer::timeout, this, [this, socket] { pump(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropPeer(socket); });
        peers.append(peer);
        // acceptedClients only grows; disconnects do not lower it, so waitForClient still reports
        // a client that came and went.
        ++acceptedClients;
        emit clientConnected(socket);
        // Bytes may have arrived with the connection.
        if (socket->bytesAvailable())
            readFrom(socket);
    }
}

ChatServerStandIn::Peer *ChatServerStandIn::peerOf(QTcpSocket *socket) const
{
    for (Peer *p : peers)
        if (p->socket == socket)
            return p;
    return nullptr;
}

void ChatServerStandIn::dropPeer(QTcpSocket *socket)
{
    // Removing the Peer first makes a second disconnected signal for the same socket a no-op. The
    // socket is released with deleteLater because this runs inside one of its own signals.
    Peer *p = peerOf(socket);
    if (!p)
        return;
    peers.removeOne(p);
    delete p;
    emit clientDisconnected(socket);
    socket->deleteLater();
}

void ChatServerStandIn::readFrom(QTcpSocket *socket)
{
    // A handler run by dispatch may answer, abort the client or drop its Peer, so the guard and a
    // fresh Peer lookup are checked before each further frame.
    QPointer<QTcpSocket> guard(socket);
    Peer *p = peerOf(socket);
    if (!p)
        return;
    p->inbox += socket->readAll();
    for (;;) {
        // A handler may have dropped the client.
        if (!guard || !(p = peerOf(socket)))
            return;
        // Bytes before inboxOffset are already cut into frames. Example: the inbox
        // "00000003abc0000" with offset 0 has 15 bytes available. The first frame takes 8 + 3 of
        // them and leaves 4, fewer than 8, so the loop stops and those 4 wait for more input.
        const int available = p->inbox.size() - p->inboxOffset;
        if (available < lengthDigits)
            break;
        const char *field = p->inbox.constData() + p->inboxOffset;
        int length = 0;
        // Exactly eight ASCII digits are required. Any other byte counts one bad frame and aborts
        // the client, so badFrameCount counts clients cut off, not bad bytes.
        for (int i = 0; i < lengthDigits; ++i) {
            if (field[i] < '0' || field[i] > '9') {
                ++badFrameCount;
                socket->abort();
                return;
            }
            length = length * 10 + (field[i] - '0');
        }
        // A frame whose body has not fully arrived stays in the inbox untouched until the next
        // readyRead.
        if (available - lengthDigits < length)
            break;
        const QByteArray body = p->inbox.mid(p->inboxOffset + lengthDigits, length);
        p->inboxOffset += lengthDigits + length;
        dispatch(socket, body);
    }
    // Consumed bytes are removed once per read rather than once per frame. The early returns skip
    // this, because the Peer is gone or being dropped then.
    p->inbox.remove(0, p->inboxOffset);
    p->inboxOffset = 0;
}

void ChatServerStandIn::dispatch(QTcpSocket *socket, const QByteArray &body)
{
    Frame f;
    // Example: the body "1001 ab cd" gives id "1001", payload "ab cd" and hasSpace true. The body
    // "9001" gives an empty payload and hasSpace false; "9001 " gives an empty payload but
    // hasSpace true.
    const int blank = body.indexOf(' ');
    f.hasSpace = blank >= 0;
    f.id = f.hasSpace ? body.left(blank) : body;
    f.payload = f.hasSpace ? body.mid(blank + 1) : QByteArray();
    f.body = body;
    f.client = socket;
    received.append(f);
    emit frameReceived(f.id, f.payload);
    // The frame is stored and signalled before the handler runs, so waitForFrame and frameReceived
    // see every frame, answered or not. An id with no handler of its own and no default handler is
    // only recorded.
    const Handler h = handlers.value(f.id, defaultHandler);
    if (h)
        h(*this, socket, f);
}

QList<QTcpSocket *> ChatServerStandIn::targets(QTcpSocket *client) const
{
    return client ? QList<QTcpSocket *>{client} : clients();
}

void ChatServerStandIn::queue(QTcpSocket *client, const QList<Chunk> &chunks)
{
    for (QTcpSocket *socket : targets(client)) {
        Peer *p = peerOf(socket);
        if (!p)
            continue;
        // If a delayed chunk is still waiting on the timer, pump returns at once and these chunks
        // queue behind it. This keeps everything a client is sent in call order.
        p->outbox += chunks;
        pump(socket);
    }
}

void ChatServerStandIn::pump(QTcpSocket *socket)
{
    Peer *p = peerOf(socket);
    // An active timer means a delayed chunk is pending. The timeout calls pump again, which then
    // writes that chunk.
    if (!p || p->timer->isActive())
        return;
    while (!p->outbox.isEmpty()) {
        Chunk &c = p->outbox.first();
        // The first time a delayed chunk reaches the front, only its wait starts. The flag is
        // cleared so that the next pump writes it instead of waiting again.
        if (c.waiting) {
            c.waiting = false;
            p->timer->start(c.delayMs);
            return;
        }
        socket->write(c.bytes);
        socket->flush();
        p->outbox.removeFirst();
    }
    // A closing peer is disconnected only after its outbox is empty, so every queued chunk is
    // written first, delayed ones included.
    if (p->closing)
        socket->disconnectFromHost();
}

void ChatServerStandIn::sendRaw(const QByteArray &bytes, QTcpSocket *client)
{
    queue(client, {Chunk{bytes, 0, false}});
}

void ChatServerStandIn::sendSplit(const QByteArray &bytes, const QList<int> &chunkSizes, int delayMs,
                                  QTcpSocket *client)
{
    QList<Chunk> chunks;
    int pos = 0;
    // Example: 10 bytes with sizes {3, 4} and 50 ms give bytes 0–2 at once, 3–6 after 50 ms and
    // 7–9 after another 50 ms. Sizes of zero or less are skipped, and sizes past the end stop the
    // cutting.
    for (int size : chunkSizes) {
        if (pos >= bytes.size())
            break;
        if (size <= 0)
            continue;
        chunks.append(Chunk{bytes.mid(pos, size), delayMs, !chunks.isEmpty()});
        pos += size;
    }
    if (pos < bytes.size())
        chunks.append(Chunk{bytes.mid(pos), delayMs, !chunks.isEmpty()});
    queue(client, chunks);
}

QByteArray ChatServerStandIn::textField(const QByteArray &bytes)
{
    // Example: "ab" becomes "6162"; an empty text becomes "-l".
    return bytes.isEmpty() ? QByteArray("-l") : bytes.toHex();
}

QByteArray ChatServerStandIn::frameBytes(const QByteArray &body)
{
    QByteArray length = QByteArray::number(body.size());
    // Example: the body "hello" gives "00000005hello".
    return QByteArray(lengthDigits - length.size(), '0') + length + body;
}

void ChatServerStandIn::sendFrame(const QByteArray &id, const QByteArray &payload, QTcpSocket *client)
{
    // With an empty payload no blank is written, so the receiving side sees hasSpace false.
    sendBody(payload.isEmpty() ? id : id + ' ' + payload, client);
}

void ChatServerStandIn::sendBody(const QByteArray &body, QTcpSocket *client)
{
    sendRaw(frameBytes(body), client);
}

bool ChatServerStandIn::waitForSendQueue(int timeoutMs)
{
    return QTest::qWaitFor(
        [this] {
            // A chunk counts as sent only once the socket's own write buffer is empty too.
            for (Peer *p : qAsConst(peers))
                if (!p->outbox.isEmpty() || p->socket->bytesToWrite() > 0)
                    return false;
            return true;
        },
        timeoutMs);
}

bool ChatServerStandIn::waitForFrame(const QByteArray &id, int timeoutMs, Frame *out)
{
    int found = -1;
    (void)QTest::qWaitFor(
        [&] {
            for (int i = 0; i < received.size(); ++i) {
                // Frames already returned are passed over, so repeated calls for one id return
                // successive frames in arrival order.
                if (!received.at(i).taken && received.at(i).id == id) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    if (found < 0)
        return false;
    received[found].taken = true;
    if (out)
        *out = received.at(found);
    return true;
}

void ChatServerStandIn::setHandler(const QByteArray &id, Handler handler)
{
    handlers.insert(id, std::move(handler));
}

void ChatServerStandIn::setDefaultHandler(Handler handler)
{
    defaultHandler = std::move(handler);
}

void ChatServerStandIn::disconnectClients(bool abort)
{
    const QList<QTcpSocket *> sockets = clients();
    for (QTcpSocket *socket : sockets) {
        // The socket list is copied first because abort can emit disconnected and remove peers
        // while the loop runs.
        if (abort) {
            socket->abort();
            continue;
        }
        if (Peer *p = peerOf(socket)) {
            p->closing = true;
            pump(socket);
        }
    }
}
