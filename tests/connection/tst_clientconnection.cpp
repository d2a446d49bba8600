// The framed chat link against a raw peer socket: framing, keep-alive,
// bad frames, connection events and the reconnect timer.
#include "clientconnection.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// A body framed by hand, so a codec fault cannot hide behind itself.
QByteArray frame(const QByteArray &body)
{
    // The length is the decimal body size, left-padded with '0' to eight characters and not cut
    // when longer. Example: "1116" is 4 bytes, so it becomes "00000004" + "1116", a 12-byte frame.
    return QByteArray::number(body.size()).rightJustified(8, '0') + body;
}

// One newHandle emission as the link reported it: the numeric id and the bytes after the first
// space.
struct Received {
    int header;
    QByteArray args;
};

} // namespace

class tst_clientconnection : public QObject {
    Q_OBJECT

    QTcpServer server;
    // The server-side end of the link's socket, taken in connectLink; deleted in cleanup, and by
    // the tests that reconnect before they call connectLink again.
    QTcpSocket *peer = nullptr;
    // A fresh link for every test function, made in init and deleted in cleanup, so no socket or
    // buffer state carries over.
    clientconnection *link = nullptr;
    // Filled by the newHandle lambda connected in init, in arrival order, and cleared there before
    // each test.
    QList<Received> received;

    // Connects the link to the test server and takes the accepted socket.
    void connectLink()
    {
        // The spy is made before connectTo so that a connected signal delivered while the server
        // waits below is still counted.
        QSignalSpy up(link, &clientconnection::connected);
        link->connectTo("127.0.0.1", server.serverPort());
        QVERIFY(server.waitForNewConnection(5000));
        peer = server.nextPendingConnection();
        QVERIFY(peer);
        // A count of 1 covers a signal that already arrived; otherwise wait runs the event loop
        // until the link reports the connection.
        QVERIFY(up.count() == 1 || up.wait());
        QVERIFY(link->isConnected());
    }

    // Everything the link wrote to the peer until `size` bytes are there.
    QByteArray peerReads(int size)
    {
        // Accumulates readAll results, which can overshoot size if the link wrote more; callers
        // compare the whole result.
        QByteArray got;
        while (got.size() < size) {
            if (peer->bytesAvailable() == 0) {
                QSignalSpy more(peer, &QTcpSocket::readyRead);
                // After 5 s without new data the loop gives up and returns what it has, so a
                // missing reply fails the comparison instead of hanging the test.
                if (!more.wait(5000))
                    break;
            }
            got += peer->readAll();
        }
        return got;
    }

    static int freePort()
    {
        // Port 0 lets the system pick a free port; the probe closes when it goes out of scope, so
        // nothing listens there afterwards and connecting to it is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

private slots:
    void init()
    {
        // A new ephemeral port for each test; cleanup closes the server so this listen can succeed
        // again.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        link = new clientconnection();
        received.clear();
        // The lambda ignores the link pointer and records only the id and arguments.
        connect(link, &clientconnection::newHandle, this, [this](clientconnection *, int header, QByteArray args) {
            received.append({header, args});
        });
    }

    void cleanup()
    {
        // The link goes first, then the accepted socket, and the server is closed last so the next
        // init can listen again.
        delete link;
        link = nullptr;
        delete peer;
        peer = nullptr;
        server.close();
    }

    void framesAreCutWhateverTheChunks_data()
    {
        // chunks are written one at a time; headers and args are the expected messages in order,
        // matched by index.
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<int>>("headers");
        QTest::addColumn<QList<QByteArray>>("args");

        // The body is 13 bytes, so a is "00000013" followed by the body, 21 bytes in all.
        QByteArray a = frame("1104 6869 red");
        QByteArray b = frame("1116");
        QTest::newRow("one write") << QList<QByteArray>{a} << QList<int>{1104} << QList<QByteArray>{"6869 red"};
        QTest::newRow("split inside the length field")
            << QList<QByteArray>{a.left(3), a.mid(3, 4), a.mid(7)} << QList<int>{1104} << QList<QByteArray>{"6869 red"};
        QList<QByteArray> bytes;
        // One write per byte of a, 21 writes in all, so every parsing step sees a partial frame.
        for (char c : a)
            bytes.append(QByteArray(1, c));
        QTest::newRow("byte by byte") << bytes << QList<int>{1104} << QList<QByteArray>{"6869 red"};
        QTest::newRow("two frames in one write")
            << QList<QByteArray>{a + b} << QList<int>{1104, 1116} << QList<QByteArray>{"6869 red", ""};
        // b.left(5) is "00000", only part of b's length field; the rest of b arrives in the second
        // write.
        QTest::newRow("second frame straddles writes") << QList<QByteArray>{a + b.left(5), b.mid(5)}
                                                       << QList<int>{1104, 1116} << QList<QByteArray>{"6869 red", ""};
        // The body "1116 " ends in a space, so the argument part after it is empty rather than
        // missing.
        QTest::newRow("trailing space gives empty args")
            << QList<QByteArray>{frame("1116 ")} << QList<int>{1116} << QList<QByteArray>{""};
        // Twelve is the size of "1110 a b c d"; the blanks before the digits still fill the
        // 8-character field and are accepted.
        QTest::newRow("length with surrounding blanks") << QList<QByteArray>{"  000012" + QByteArray("1110 a b c d")}
                                                        << QList<int>{1110} << QList<QByteArray>{"a b c d"};
        QTest::newRow("zero-length frame does not hold back the next")
            << QList<QByteArray>{"00000000" + a} << QList<int>{1104} << QList<QByteArray>{"6869 red"};
        QTest::newRow("bodies without a numeric id are dropped")
            << QList<QByteArray>{frame("abc") + frame(" 1116") + frame("12x 4") + b} << QList<int>{1116}
            << QList<QByteArray>{""};
    }

    void framesAreCutWhateverTheChunks()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<int>, headers);
        QFETCH(QList<QByteArray>, args);
        connectLink();
        for (const QByteArray &chunk : chunks) {
            // Each chunk is flushed and the event loop run once, so the link sees the chunks as
            // separate reads rather than one merged buffer.
            peer->write(chunk);
            peer->flush();
            QTest::qWait(0);
        }
        // QTRY_COMPARE keeps the event loop running until every expected message has arrived or
        // the default timeout passes.
        QTRY_COMPARE(received.size(), headers.size());
        for (int i = 0; i < headers.size(); ++i) {
            QCOMPARE(received[i].header, headers[i]);
            QCOMPARE(received[i].args, args[i]);
        }
        // No bytes may be left in the link's buffer once the last frame is out.
        QCOMPARE(link->pendingBytes(), 0);
    }

    // Frames that arrive together are handled one per event-loop pass, so
    // work queued by the first runs before the second frame.
    void oneFramePerPass()
    {
        connectLink();
        QStringList order;
        // This lambda runs after the one connected in init; order is captured by reference and is
        // read before the function returns.
        connect(link, &clientconnection::newHandle, this, [&order](clientconnection *, int header, QByteArray) {
            order << QString::number(header);
            if (header == 1001)
                QTimer::singleShot(0, [&order] { order << QStringLiteral("queued"); });
        });
        // All three frames go out in one write, so the link has them in its buffer at the same
        // time.
        peer->write(frame("1001") + frame("1002") + frame("1003"));
        QTRY_COMPARE(order.size(), 4);
        QCOMPARE(order, (QStringList{"1001", "queued", "1002", "1003"}));
    }

    void burstArrivesInOrder()
    {
        connectLink();
        QByteArray burst;
        // 3000 frames in one write check that none is lost or reordered when the buffer holds far
        // more than one frame.
        for (int i = 0; i < 3000; ++i)
            burst += frame("1104 " + QByteArray::number(i));
        peer->write(burst);
        QTRY_COMPARE(received.size(), 3000);
        for (int i = 0; i < 3000; ++i)
            QCOMPARE(received[i].args, QByteArray::number(i));
    }

    void keepAliveIsAnsweredByTheLink()
    {
        connectLink();
        // "000000011" is frame("1"), a keep-alive probe; the link answers it with frame("2") on
        // its own, shown by the next line.
        peer->write("000000011");
        QCOMPARE(peerReads(9), QByteArray("000000012"));
        // A "2" frame sent to the link is not reported: only the 1116 behind it reaches newHandle.
        peer->write("000000012" + frame("1116"));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received[0].header, 1116);
    }

    void clientLinkSaysNoHelloAndDropsSendsWhileDown()
    {
        // send takes a body that is already framed; this one is written while there is no
        // connection and is dropped.
        link->send(frame("1001 61 62"));
        connectLink();
        link->send(frame("1116"));
        // The link writes nothing of its own when it connects, so the first 12 bytes the peer sees
        // are exactly the frame sent after connecting.
        QCOMPARE(peerReads(12), frame("1116"));
    }

    void badLengthAbortsButKeepsTheLink_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The eight-byte length field "0000000x" is not a number, and in the next row "-0000001"
        // is negative; "1116" follows as the supposed body.
        QTest::newRow("not a number") << QByteArray("0000000x1116");
        QTest::newRow("negative") << QByteArray("-00000011116");
    }

    void badLengthAbortsButKeepsTheLink()
    {
        QFETCH(QByteArray, bytes);
        connectLink();
        QSignalSpy down(link, &clientconnection::disconnected);
        // The good frame before the bad length is delivered; the frame after it is never
        // delivered, as the count of 1 below shows.
        peer->write(frame("1001") + bytes + frame("1002"));
        QTRY_COMPARE(down.count(), 1);
        QVERIFY(!link->isConnected());
        QCOMPARE(received.size(), 1);
        link->send(frame("1116")); // dropped, not written to a dead socket
        // pendingBytes stays 0 after the send while the link is down.
        QCOMPARE(link->pendingBytes(), 0);

        // The same object connects again and reads a clean stream.
        delete peer;
        peer = nullptr;
        // The same link object connects again; the old peer socket is deleted first so connectLink
        // can take the new one.
        connectLink();
        peer->write(frame("1003"));
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received[1].header, 1003);
        // Reconnecting does not emit a second disconnected.
        QCOMPARE(down.count(), 1);
    }

    void partialFrameDoesNotSurviveAReconnect()
    {
        connectLink();
        QSignalSpy down(link, &clientconnection::disconnected);
        // frame("1104 abcdef") is "00000011" + "1104 abcdef"; left(10) sends the length field and
        // two body bytes only.
        peer->write(frame("1104 abcdef").left(10));
        peer->flush();
        // Waits until the link has buffered the partial frame before the connection is cut.
        QTRY_VERIFY(link->pendingBytes() > 0);
        peer->abort();
        QTRY_COMPARE(down.count(), 1);
        delete peer;
        peer = nullptr;
        connectLink();
        // If the leftover bytes were kept, this frame would be read as the rest of the old body;
        // getting 1003 as the only message shows they were dropped.
        peer->write(frame("1003"));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received[0].header, 1003);
    }

    void connectToWhileConnectedDropsTheOldConnection()
    {
        connectLink();
        QSignalSpy down(link, &clientconnection::disconnected);
        QSignalSpy up(link, &clientconnection::connected);
        // disconnected is counted right after connectTo returns, without an event loop pass, so
        // the old connection is dropped inside the call.
        link->connectTo("127.0.0.1", server.serverPort());
        QCOMPARE(down.count(), 1);
        QVERIFY(up.wait());
        // The new connection comes up without a further disconnected.
        QCOMPARE(down.count(), 1);
        QVERIFY(link->isConnected());
    }

    void refusedAttemptIsSilent()
    {
        QSignalSpy up(link, &clientconnection::connected);
        QSignalSpy down(link, &clientconnection::disconnected);
        // link->socket is the link's own socket; its errorOccurred shows that the attempt failed.
        QSignalSpy failed(link->socket, &QTcpSocket::errorOccurred);
        // freePort gives a port nobody listens on, so the connection is refused.
        link->connectTo("127.0.0.1", freePort());
        QVERIFY(failed.wait());
        QCOMPARE(up.count(), 0);
        // A refused attempt emits neither connected nor disconnected from the link.
        QCOMPARE(down.count(), 0);
    }

    void reconnectTimerStopsOnceConnected()
    {
        connectLink();
        link->autoReconnect = true;
        QSignalSpy retry(link, &clientconnection::reconnecting);
        // The interval is 10 ms; the link is already connected, so the timer stops without a
        // retry.
        link->startReconnectTimer(10);
        QTRY_VERIFY(!link->reconnectTimer->isActive());
        QCOMPARE(retry.count(), 0);
    }

    void reconnectTimerRetriesUntilConnected()
    {
        // The port is kept so the server can later listen exactly where the link keeps retrying.
        int port = freePort();
        link->connectTo("127.0.0.1", port);
        link->autoReconnect = true;
        QSignalSpy retry(link, &clientconnection::reconnecting);
        link->startReconnectTimer(20);
        // At least one reconnecting signal while nothing listens on the port.
        QVERIFY(retry.wait());
        QVERIFY(retry.count() >= 1);
        // Once something listens there, a retry connects and the next
        // timeout stops the timer.
        server.close();
        // close comes first because the server was still listening on its init port; it now
        // listens on the port the retries target.
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        QTRY_VERIFY(link->isConnected());
        // Once connected, the next timeout finds the link up and stops the timer.
        QTRY_VERIFY(!link->reconnectTimer->isActive());
    }

    void reconnectTimerIdleWithoutTheFlag()
    {
        link->connectTo("127.0.0.1", freePort());
        QSignalSpy retry(link, &clientconnection::reconnecting);
        // autoReconnect is left as constructed here: the timer stops without any retry.
        link->startReconnectTimer(10);
        QTRY_VERIFY(!link->reconnectTimer->isActive());
        QCOMPARE(retry.count(), 0);
    }
};

// Creates the application object and runs each private slot, with init and cleanup around each
// test function.
QTEST_MAIN(tst_clientconnection)
#include "tst_clientconnection.moc"
