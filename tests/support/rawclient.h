// A chat client by hand, for talking to the dev server beside (or instead
// of) a whole client: frames of 8 digits of length and the body, read and
// written without the client's codec.
#pragma once

#include "devserver.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <QTest>

namespace testenv {

class RawClient {
public:
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    void send(const QByteArray &body)
    {
        socket.write(QByteArray::number(body.size()).rightJustified(8, '0') + body);
        socket.flush();
    }
    // The next body whose id is id, skipping others; null when none came.
    QByteArray next(const QByteArray &id)
    {
        QByteArray found;
        (void)QTest::qWaitFor(
            [&] {
                read();
                while (!bodies.isEmpty()) {
                    const QByteArray body = bodies.takeFirst();
                    seen.append(body.split(' ').first());
                    if (body == id || body.startsWith(id + ' ')) {
                        found = body.size() > id.size() ? body.mid(id.size() + 1) : QByteArray("");
                        return true;
                    }
                }
                return false;
            },
            5000);
        return found;
    }
    // Identity exchange through to the ready message.
    bool greet(const QByteArray &key = DevServer::defaultIdentityKey)
    {
        if (next("9002").isNull())
            return false;
        send("9001 4");
        if (next("904").isNull())
            return false;
        send("1501 2f686f6d65");
        const QByteArray identity = next("1502");
        if (identity.isEmpty())
            return false;
        const QByteArray now = QByteArray::number(QDateTime::currentSecsSinceEpoch());
        send("1504 " + identity + ' ' + now + ' ' + DevServer::identityCheck(identity, now, key) + " 4.6.1");
        return !next("1505").isNull();
    }
    bool signIn(const QByteArray &name)
    {
        send("1001 " + name.toHex() + " 7077");
        return next("1002") == name.toHex() && !next("1010").isNull();
    }
    // Connected, identified and signed in.
    bool enter(quint16 port, const QByteArray &name) { return connectTo(port) && greet() && signIn(name); }

    QTcpSocket socket;
    // The ids of every body looked at, in order.
    QList<QByteArray> seen;

private:
    void read()
    {
        buffer += socket.readAll();
        while (buffer.size() >= 8) {
            const int length = buffer.left(8).toInt();
            if (buffer.size() < 8 + length)
                break;
            bodies.append(buffer.mid(8, length));
            buffer.remove(0, 8 + length);
        }
    }
    QByteArray buffer;
    QList<QByteArray> bodies;
};

} // namespace testenv
