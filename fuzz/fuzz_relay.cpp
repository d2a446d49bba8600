// The game relay in both directions: a connection pair as the listener makes
// it, with sockets that hand over the fuzzer's bytes and keep what the relay
// writes. Each input is a script of steps:
//   0: bytes from the local game   1: bytes from the game server
//   2: the server connection is up 3: the server drops
//   4: the local game drops        5: the clock moves, the check timer ticks
// Steps 0 and 1 take a length byte and that many bytes. Whatever the input,
// the relay writes whole frames only.
#include "fuzzquiet.h"
#include "gameconn.h"
#include "gamelink.h"
#include "platform.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <cstdint>
#include <cstring>

namespace {

// FakeSocket stands in for a TCP socket without touching the network. Reads come from a pending
// buffer that feed fills. Writes go to the caller's sink only while the socket is connected, so
// bytes written after a drop are left out of the frame check.
class FakeSocket : public QTcpSocket {
public:
    explicit FakeSocket(QByteArray *sink, QObject *parent = nullptr) : QTcpSocket(parent), sink(sink)
    {
        // Unbuffered keeps QIODevice from holding a read buffer of its own, so bytesAvailable and
        // readData see pending directly. The socket starts connected, as an accepted local socket
        // would.
        setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered);
        setSocketState(QAbstractSocket::ConnectedState);
    }
    void feed(const QByteArray &bytes)
    {
        // Bytes fed to a socket that is not connected are dropped.
        if (state() != QAbstractSocket::ConnectedState)
            return;
        pending += bytes;
        emit readyRead();
    }
    void comeUp()
    {
        // Only a socket that connectToHost put into ConnectingState can come up, so a step 2 at
        // any other time does nothing.
        if (state() != QAbstractSocket::ConnectingState)
            return;
        setSocketState(QAbstractSocket::ConnectedState);
        emit connected();
    }
    // A new attempt throws away leftover bytes and then waits in ConnectingState until comeUp is
    // called.
    void connectToHost(const QString &, quint16, OpenMode, NetworkLayerProtocol) override
    {
        pending.clear();
        setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered);
        setSocketState(QAbstractSocket::ConnectingState);
    }
    void disconnectFromHost() override
    {
        if (state() == QAbstractSocket::UnconnectedState)
            return;
        // Only a socket that was connected emits disconnected; giving up a connect attempt is
        // silent.
        const bool wasConnected = state() == QAbstractSocket::ConnectedState;
        setSocketState(QAbstractSocket::UnconnectedState);
        pending.clear();
        if (wasConnected)
            emit disconnected();
    }
    qint64 bytesAvailable() const override { return pending.size(); }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        // readData hands out at most max bytes and removes them from pending; with 10 pending and
        // max 4 it returns 4 and leaves 6.
        const qint64 n = qMin<qint64>(max, pending.size());
        std::memcpy(data, pending.constData(), size_t(n));
        pending.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char *data, qint64 n) override
    {
        if (state() == QAbstractSocket::ConnectedState)
            sink->append(data, int(n));
        return n;
    }

private:
    QByteArray *sink;
    QByteArray pending;
};

// Reads a little-endian 16-bit value: the bytes 10 00 give 16.
int u16(const QByteArray &b, int at)
{
    return quint8(b.at(at)) | (quint8(b.at(at + 1)) << 8);
}

// Whole W3GS frames, and for the server single keep-alive bytes as well.
bool wholeFrames(const QByteArray &stream, bool keepAlives)
{
    // Each frame must start with 0xf7 and carry a length at offset 2 that counts the whole frame.
    // The stream f7 01 06 00 aa bb passes with len 6; without its last byte it fails, because len
    // is greater than what remains.
    int i = 0;
    while (i < stream.size()) {
        const quint8 b = quint8(stream.at(i));
        if (keepAlives && b == 0xf9) {
            ++i;
            continue;
        }
        if (b != 0xf7 || stream.size() - i < 4)
            return false;
        const int len = u16(stream, i + 2);
        if (len < 4 || len > stream.size() - i)
            return false;
        i += len;
    }
    return true;
}

// Log lines from both the connection and the relay are discarded here.
void ignoreLog(QByteArray) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Qt allows only one application object, so it is made once for the whole run; the test clock
    // is what step 5 moves forward.
    fuzzQuiet();
    static int argc = 1;
    static char *argv[] = {const_cast<char *>("fuzz_relay"), nullptr};
    new QCoreApplication(argc, argv);
    platform::setTestClock(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray toLocal, toServer;
    QByteArray account = "Fuzzer";
    QList<gameconn *> owners;

    auto *local = new FakeSocket(&toLocal);
    // The connection's own server socket is replaced by a FakeSocket that conn owns, and that
    // socket's signals are wired to gameconn's slots by hand.
    QPointer<gameconn> conn = new gameconn(local, 15000);
    delete conn->incoming.data();
    auto *server = new FakeSocket(&toServer, conn);
    conn->incoming = server;
    QObject::connect(server, &QTcpSocket::disconnected, conn, &gameconn::incomingDisconnected);
    QObject::connect(server, &QTcpSocket::connected, conn, &gameconn::incomingConnected);
    QObject::connect(server, &QTcpSocket::readyRead, conn, &gameconn::incomingRead);
    // Ending paths remove the connection from this list, so it must exist and contain conn.
    conn->ownerList = &owners;
    conn->logCallback = ignoreLog;
    owners.append(conn);
    auto *gs = new __GS;
    gs->ticket = QStringLiteral("TICKET-1");
    gs->connection = conn;
    gs->accountName = &account;
    gs->logCallback = ignoreLog;
    conn->gs = gs;
    // The guards become null when a socket is deleted, for example the server socket when conn
    // goes.
    QPointer<QTcpSocket> localGuard = local, serverGuard = server;

    size_t i = 0;
    while (i < size && conn) {
        // Any byte picks a step: 7 gives step 1 and 12 gives step 0.
        const uint8_t step = data[i++] % 6;
        if (step <= 1) {
            if (i >= size)
                break;
            // The length byte is capped by what is left: 200 with 50 bytes remaining reads 50.
            const size_t n = qMin<size_t>(data[i++], size - i);
            const QByteArray bytes(reinterpret_cast<const char *>(data + i), int(n));
            i += n;
            FakeSocket *s = static_cast<FakeSocket *>(step == 0 ? localGuard.data() : serverGuard.data());
            if (s)
                s->feed(bytes);
        } else if (step == 2) {
            if (serverGuard)
                static_cast<FakeSocket *>(serverGuard.data())->comeUp();
        } else if (step == 3) {
            if (serverGuard)
                serverGuard->disconnectFromHost();
        } else if (step == 4) {
            if (localGuard)
                localGuard->disconnectFromHost();
        } else {
            // The next byte modulo 40 gives the whole seconds to advance, so 20 moves the clock by
            // 20000 ms; at the end of the input the clock moves 1 s.
            platform::advanceTestClock(1000 * (i < size ? data[i++] % 40 : 1));
            if (conn && conn->gs)
                static_cast<__GS *>(conn->gs)->timeOutCheck();
        }
        // Runs the deleteLater from endConnection now, so conn turns null and the loop stops after
        // the step that ended the relay.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Deleting conn also deletes the server socket, its child; the local socket has no parent, so
    // it is deleted on its own.
    delete conn.data();
    delete localGuard.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Both captured streams must end on a frame boundary; only the server side may contain lone
    // 0xf9 keep-alive bytes.
    if (!wholeFrames(toLocal, false) || !wholeFrames(toServer, true))
        __builtin_trap();
    return 0;
}
