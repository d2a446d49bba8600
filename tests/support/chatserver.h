// A scripted chat server on 127.0.0.1 for the tests and the dev server.
//
// It frames and reads with its own few lines of code, never the client's
// codec, so a codec fault cannot hide by being mirrored on both sides.
// Frames: 8 decimal digits of body length, then the body; the id is the body
// up to the first blank, the payload the rest.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;

class ChatServerStandIn : public QObject {
    Q_OBJECT
public:
    struct Frame {
        QByteArray id;
        QByteArray payload;
        QByteArray body;             // the whole body as received
        bool hasSpace;               // the body held a blank after the id
        QPointer<QTcpSocket> client; // who sent it (null once gone)
        bool taken = false;          // handed out by waitForFrame
    };
    // Called for every received frame; it may answer with the send* calls.
    using Handler = std::function<void(ChatServerStandIn &server, QTcpSocket *client, const Frame &frame)>;

    explicit ChatServerStandIn(QObject *parent = nullptr);
    ~ChatServerStandIn() override;

    // Listens on 127.0.0.1; port 0 lets the system pick.
    bool listen(quint16 port = 0);
    quint16 port() const;

    QList<QTcpSocket *> clients() const;
    // The most recently accepted client still connected, or nullptr.
    QTcpSocket *lastClient() const;
    // True once a client was accepted that no earlier call has reported.
    bool waitForClient(int timeoutMs = 5000);
    // True once every client is gone.
    bool waitForNoClients(int timeoutMs = 5000);

    // Writing. client nullptr means every connected client. Everything a
    // client is sent leaves in call order, delayed chunks included.
    void sendRaw(const QByteArray &bytes, QTcpSocket *client = nullptr);
    // Cuts bytes into chunks of the given sizes (the rest, if any, as one
    // last chunk) and writes them delayMs apart.
    void sendSplit(const QByteArray &bytes, const QList<int> &chunkSizes, int delayMs, QTcpSocket *client = nullptr);
    // A frame of id, and when payload is not empty a blank and the payload.
    void sendFrame(const QByteArray &id, const QByteArray &payload = QByteArray(), QTcpSocket *client = nullptr);
    // A frame around any body.
    void sendBody(const QByteArray &body, QTcpSocket *client = nullptr);
    static QByteArray frameBytes(const QByteArray &body);
    // A text field as the server writes it: the hex of the bytes, "-l" when
    // there are none.
    static QByteArray textField(const QByteArray &bytes);
    // True once every queued chunk has been handed to the sockets.
    bool waitForSendQueue(int timeoutMs = 5000);

    // Reading.
    const QList<Frame> &receivedFrames() const { return received; }
    void clearReceived() { received.clear(); }
    // Waits for the first frame of that id not handed out before; out gets it.
    bool waitForFrame(const QByteArray &id, int timeoutMs = 5000, Frame *out = nullptr);
    // Clients whose length field was not 8 digits; they are cut off.
    int badFrames() const { return badFrameCount; }

    // Answers: a handler per id, and one for ids without their own.
    void setHandler(const QByteArray &id, Handler handler);
    void setDefaultHandler(Handler handler);

    // Ends every connection once its queued bytes are written; abort drops
    // them at once.
    void disconnectClients(bool abort = false);

signals:
    void clientConnected(QTcpSocket *client);
    void clientDisconnected(QTcpSocket *client);
    void frameReceived(QByteArray id, QByteArray payload);

private:
    struct Chunk {
        QByteArray bytes;
        int delayMs;  // wait before writing it
        bool waiting; // the wait is still to come
    };
    struct Peer {
        QTcpSocket *socket = nullptr;
        QByteArray inbox;
        int inboxOffset = 0; // bytes of inbox already cut into frames
        QList<Chunk> outbox;
        QTimer *timer = nullptr;
        bool closing = false;
    };

    void accept();
    Peer *peerOf(QTcpSocket *socket) const;
    void readFrom(QTcpSocket *socket);
    void dispatch(QTcpSocket *socket, const QByteArray &body);
    void dropPeer(QTcpSocket *socket);
    void queue(QTcpSocket *client, const QList<Chunk> &chunks);
    void pump(QTcpSocket *socket);
    QList<QTcpSocket *> targets(QTcpSocket *client) const;

    QTcpServer *server;
    QList<Peer *> peers;
    QList<Frame> received;
    QHash<QByteArray, Handler> handlers;
    Handler defaultHandler;
    int reportedClients = 0;
    int acceptedClients = 0;
    int badFrameCount = 0;
};
