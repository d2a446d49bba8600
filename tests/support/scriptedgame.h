// Scripted ends of a relayed game for the game module's tests, each with its
// own frame reader (nothing of the module's code):
// - ScriptedGameServer speaks the game server's side: lobby and game frames,
//   numbered units (numbered frames and one-byte turns), keep-alives and the
//   private control frames; it answers a resume request with the number of
//   frames it received and resends the units the module missed. It can abort
//   (at once or in the middle of a frame), refuse, go silent, split its
//   writes byte by byte and send raw bytes.
// - ScriptedLocalGame speaks the local game's side: it joins, sends numbered
//   actions, keep-alives, chat, leave and drop requests, and reads what the
//   relay hands it, so that loss and duplication can be counted.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace scripted {

// A W3GS frame: F7, id, 16-bit little-endian total length, payload.
QByteArray frame(quint8 id, const QByteArray &payload = QByteArray());
quint32 readU32(const QByteArray &b, int at);
QByteArray u32(quint32 v);

class ScriptedGameServer : public QObject {
    Q_OBJECT
public:
    ScriptedGameServer();
    ~ScriptedGameServer() override;

    bool listen();
    quint16 port() const { return listenPort; }
    // Stops listening: connections are refused until listen() again.
    void refuse();
    bool isConnected() const;
    int connectionCount = 0;

    // What came from the module, over every connection.
    QList<QByteArray> tickets;        // payloads of F7 99
    QList<QByteArray> resumeRequests; // whole F7 9A frames
    QList<QByteArray> frames;         // every other frame, in order
    QList<quint32> actions;           // numbers of the local game's actions
    // Every frame of each connection in the order it came, ticket and
    // resume request included.
    QList<QList<QByteArray>> byConnection;
    int keepAlives = 0; // single 0xF9 bytes
    int ringed() const { return frames.size(); }

    // Units: numbered frames and turns, kept for resending.
    // A numbered unit carries an action frame with the unit's own number.
    void sendNumbered(quint32 unitNumber);
    // Records the unit, writes its first cut bytes and aborts: the module
    // loses the frame in the middle and must get it again on resuming.
    void sendNumberedCut(quint32 unitNumber, int cut);
    void sendTurn();
    int unitCount() const { return units.size(); }
    // Unnumbered frames and raw bytes, written at once when connected.
    void sendFrame(quint8 id, const QByteArray &payload = QByteArray());
    void sendRaw(const QByteArray &bytes);
    void sendKeepAlive() { sendRaw(QByteArray(1, char(0xf9))); }
    // The game has started: from now on a new connection waits for the
    // resume request before anything is written.
    bool gameStarted = false;
    bool answerResume = true;
    // Writes go out one byte at a time.
    bool splitBytes = false;

    void abortNow();
    // Writes the first n bytes of the bytes, then aborts.
    void abortMidWrite(const QByteArray &bytes, int n);
    void closeGracefully();

    QByteArray pending; // the module's bytes not yet parsed

signals:
    void connected();
    void disconnected();
    void received();

private:
    void onConnection();
    void onRead();
    void write(const QByteArray &bytes);
    void writeUnits(int from);
    QByteArray numbered(quint32 unitNumber);

    QTcpServer server;
    quint16 listenPort = 0;
    QPointer<QTcpSocket> socket;
    QList<QByteArray> units;
    bool awaitingResume = false;
};

class ScriptedLocalGame : public QObject {
    Q_OBJECT
public:
    ScriptedLocalGame();
    void connectTo(quint16 port);
    bool isClosed() const { return closed; }
    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }

    // REQJOIN with the player name at byte 19.
    void join(const QByteArray &name);
    void sendAction(quint32 n);
    void keepAlive();
    void chat(const QByteArray &text);
    void leave();
    void dropRequest();
    void sendRaw(const QByteArray &bytes);

    QTcpSocket socket;
    QByteArray stream;        // every byte received
    QList<QByteArray> frames; // complete frames received
    // The units, in order: "N<number>" for a numbered action, "T" for a turn.
    QStringList units;
    QList<QByteArray> chatLines; // texts of chat frames from the host
    int startLags = 0;
    int stopLags = 0;
    bool closed = false;
    quint32 nextAction = 1;

signals:
    void received();

private:
    void onRead();
    QByteArray pending;
};

} // namespace scripted
