// A game module that relays bytes unchanged both ways: the stand-in for
// gamelink in the relay plumbing's tests and benchmark. Built as a loadable
// module; with OVX_NO_ENTRY it exports no getGS, with OVX_NULL_ENTRY its
// getGS answers null.
#include "gameconn.h"
#include "gs.h"

namespace {

class passL2L : public L2L {
public:
    QByteArray translateOutgoing(QByteArray, QByteArray *, QByteArray *) override { return QByteArray(); }
    QByteArray translateIncoming(QByteArray, QByteArray, int, QByteArray) override { return QByteArray(); }
};

class passGS : public GS {
public:
    lanresult handleLanPacket(QByteArray) override { return lanresult(); }
    L2L *l2l() override { return &translator; }
    GS *create() override { return new passGS; }

    void serverConnected() override
    {
        // Bytes of the local game that came before the host answered.
        if (!connection->outgoingBuffer.isEmpty()) {
            connection->incoming->write(connection->outgoingBuffer);
            connection->outgoingBuffer.clear();
        }
    }

    void localRead(QByteArray bytes) override
    {
        QTcpSocket *server = connection->incoming;
        if (server && server->state() == QAbstractSocket::ConnectedState)
            server->write(bytes);
        else
            connection->outgoingBuffer += bytes;
    }

    void serverRead(QByteArray bytes) override
    {
        if (connection->outgoing)
            connection->outgoing->write(bytes);
    }

    void localDisconnected() override
    {
        QTcpSocket *server = connection->incoming;
        const auto state = server ? server->state() : QAbstractSocket::UnconnectedState;
        if (state == QAbstractSocket::ConnectedState) {
            // Its disconnection ends the relay.
            server->disconnectFromHost();
            return;
        }
        // A socket still connecting would wait for its connection before it
        // closed: abort it and end here.
        if (server && state != QAbstractSocket::UnconnectedState)
            server->abort();
        connection->deleteLater();
    }

    void serverDisconnected() override
    {
        if (connection->outgoing)
            connection->outgoing->disconnectFromHost();
        connection->deleteLater();
    }

private:
    passL2L translator;
};

} // namespace

#if !defined(OVX_NO_ENTRY)
OVX_MODULE_EXPORT GS *getGS()
{
#if defined(OVX_NULL_ENTRY)
    return nullptr;
#else
    return new passGS;
#endif
}
#endif

OVX_MODULE_EXPORT L2L *getL2L()
{
    return new passL2L;
}
