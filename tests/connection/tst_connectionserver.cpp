// The listening side of the link against a client link and raw peers:
// hello, keep-alive, re-emitted messages, bans, floods, port choice and the
// traffic log.
#include "clientconnection.h"
#include "connectionserver.h"
#include "fconnect.h"
#include "serverconnection.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// A body framed by hand, so a codec fault cannot hide behind itself.
QByteArray frame(const QByteArray &body)
{
    // Same framing as the other suites: decimal size padded to eight characters, then the body;
    // frame("9002") is 12 bytes.
    return QByteArray::number(body.size()).rightJustified(8, '0') + body;
}

} // namespace

class tst_connectionserver : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // A new server for every test function, made in init and deleted in cleanup.
    connectionServer *server = nullptr;

    // A raw peer connected and greeted; the server's link to it in link.
    QTcpSocket *connectPeer(serverconnection **link = nullptr)
    {
        // qOverload selects the newConnection signal that carries a serverconnection pointer; the
        // spy is made before connecting so the accept is not missed.
        QSignalSpy accepted(server, qOverload<serverconnection *>(&connectionServer::newConnection));
        // The peer is parented to the test object, so it is not deleted with the server at the end
        // of a test.
        auto *peer = new QTcpSocket(this);
        peer->connectToHost(QHostAddress::LocalHost, quint16(server->port));
        // Gives up with nullptr only if the signal neither came during the wait nor had already
        // been recorded.
        if (!accepted.wait(5000) && accepted.isEmpty())
            return nullptr;
        if (link)
            *link = accepted.first().first().value<serverconnection *>();
        // Every accepted peer is greeted with frame("9002"); consuming it here leaves the stream
        // clean for the test's own reads.
        if (readFrom(peer, 12) != frame("9002"))
            return nullptr;
        return peer;
    }

    static QByteArray readFrom(QTcpSocket *peer, int size)
    {
        QByteArray got;
        while (got.size() < size) {
            // The server lives on this thread: wait in the event loop.
            if (peer->bytesAvailable() == 0) {
                QSignalSpy more(peer, &QTcpSocket::readyRead);
                if (!more.wait(5000))
                    break;
            }
            // Reads no more than the bytes still missing, so any later bytes stay in the socket
            // for the next read.
            got += peer->read(size - got.size());
        }
        return got;
    }

    static bool waitClosed(QTcpSocket *peer)
    {
        if (peer->state() == QAbstractSocket::UnconnectedState)
            return true;
        QSignalSpy gone(peer, &QTcpSocket::disconnected);
        // The state is checked again after a timeout, in case the socket closed without the spy
        // seeing the signal.
        return gone.wait(5000) || peer->state() == QAbstractSocket::UnconnectedState;
    }

    QFile *openLog(const QString &name)
    {
        // The file lives in the temporary directory and is parented to the test object; the result
        // of open is not checked.
        auto *file = new QFile(dir.filePath(name), this);
        file->open(QIODevice::WriteOnly);
        return file;
    }

private slots:
    void initTestCase()
    {
        // Needed so QSignalSpy can store serverconnection pointers from signal arguments.
        qRegisterMetaType<serverconnection *>();
        QVERIFY(dir.isValid());
    }

    void init()
    {
        server = new connectionServer();
        // Set before initPort so the listener binds only to the loopback address.
        server->listenAddress = QHostAddress::LocalHost;
        // With false, initPort does not read the remembered port file that
        // rememberedPortIsTriedFirst uses with true.
        QVERIFY(server->initPort(false));
    }

    void cleanup()
    {
        delete server;
        server = nullptr;
    }

    void clientLinkIsGreetedAndItsMessagesReEmitted()
    {
        clientconnection client;
        QSignalSpy hello(&client, &clientconnection::newHandle);
        QSignalSpy handled(server, &connectionServer::newHandle);
        QSignalSpy counts(server, &connectionServer::updateCount);
        // A real client link, so both sides use their own framing code.
        client.connectTo("127.0.0.1", server->port);
        QVERIFY(hello.wait(5000));
        // The first message the client link reports is the 9002 hello.
        QCOMPARE(hello.first().at(1).toInt(), 9002);
        // updateCount reports the number of connections: 1 after this accept, 0 after the abort
        // below.
        QCOMPARE(counts.last().first().toInt(), 1);

        client.send(frame("1101 616263 6869"));
        QVERIFY(handled.wait(5000));
        QCOMPARE(handled.first().at(1).toInt(), 1101);
        // The server re-emits the id and the arguments after the first space.
        QCOMPARE(handled.first().at(2).toByteArray(), QByteArray("616263 6869"));

        client.abort();
        // The connection is removed once the server notices the abort.
        QTRY_COMPARE(server->connections.size(), 0);
        QCOMPARE(counts.last().first().toInt(), 0);
    }

    void keepAliveIsAnsweredAndNotReEmitted()
    {
        QSignalSpy handled(server, &connectionServer::newHandle);
        QTcpSocket *peer = connectPeer();
        QVERIFY(peer);
        // frame("2") is ignored and frame("1") is answered with frame("2"), read next as 9 bytes.
        peer->write(frame("2") + frame("1"));
        QCOMPARE(readFrom(peer, 9), frame("2"));
        peer->write(frame("1102 ab"));
        QVERIFY(handled.wait(5000));
        // Only the 1102 frame was re-emitted: neither keep-alive frame reached newHandle.
        QCOMPARE(handled.size(), 1);
        QCOMPARE(handled.first().at(1).toInt(), 1102);
    }

    void badFrameDropsThePeerAndBansItWhileTheBanLogIsOpen_data()
    {
        QTest::addColumn<bool>("banLogOpen");
        QTest::newRow("ban log open") << true;
        QTest::newRow("no ban log") << false;
    }

    void badFrameDropsThePeerAndBansItWhileTheBanLogIsOpen()
    {
        QFETCH(bool, banLogOpen);
        if (banLogOpen)
            server->floodLog = openLog(QStringLiteral("ban.log"));
        const int port = server->port;
        QTcpSocket *peer = connectPeer();
        QVERIFY(peer);
        // "0000000x" is not a valid length, so the server drops the peer.
        peer->write("0000000xjunk");
        QVERIFY(waitClosed(peer));
        QTRY_COMPARE(server->connections.size(), 0);
        // The address is banned only while the ban log is open.
        QCOMPARE(server->banList.contains("127.0.0.1"), banLogOpen);

        // A banned address is refused without a hello, and the server stays
        // on its port.
        QTcpSocket again;
        QSignalSpy up(&again, &QTcpSocket::connected);
        again.connectToHost(QHostAddress::LocalHost, quint16(port));
        // The TCP connection itself is still accepted; the ban acts after that.
        QTRY_COMPARE(up.size(), 1);
        if (banLogOpen) {
            QVERIFY(waitClosed(&again));
            // A banned peer is closed without any bytes, not even the hello.
            QCOMPARE(again.readAll(), QByteArray());
            QCOMPARE(server->port, port);
            QVERIFY(server->listener->isListening());
            // Closing flushes the log before it is read back through a second QFile.
            server->floodLog->close();
            QFile log(server->floodLog->fileName());
            QVERIFY(log.open(QIODevice::ReadOnly));
            // The ban entry ends with " -> " and the address, and a CRLF line end.
            QVERIFY(log.readAll().endsWith(" -> 127.0.0.1\r\n"));
        } else {
            QCOMPARE(readFrom(&again, 12), frame("9002"));
        }
    }

    void floodIsDroppedAtTheNextCheck_data()
    {
        QTest::addColumn<int>("reads");
        QTest::addColumn<bool>("dropped");
        // Each read is a single byte, so the row's count is the number of reads in one check
        // period: 17 pass, 18 are dropped.
        QTest::newRow("17 tolerated") << 17 << false;
        QTest::newRow("18 dropped") << 18 << true;
    }

    void floodIsDroppedAtTheNextCheck()
    {
        QFETCH(int, reads);
        QFETCH(bool, dropped);
        server->floodLog = openLog(QStringLiteral("flood.log"));
        serverconnection *link = nullptr;
        QTcpSocket *peer = connectPeer(&link);
        QVERIFY(peer);
        server->startUsageTimer();
        // The timer is created by startUsageTimer and stopped at once, so checkUsage runs only
        // when called below.
        server->usageTimer->stop(); // checked by hand below
        QTcpSocket *socket = link->socket;
        for (int i = 1; i <= reads; ++i) {
            peer->write("0");
            peer->flush();
            // Each one-byte write is awaited until it is counted, so every byte is a separate
            // read.
            QTRY_COMPARE(server->readCounts.value(socket), i);
        }
        server->checkUsage();
        // checkUsage resets the counts after every check, whether or not a peer was dropped.
        QVERIFY(server->readCounts.isEmpty());
        if (dropped) {
            QVERIFY(waitClosed(peer));
        } else {
            // Seventeen zeros were two empty frames and one digit: complete
            // a keep-alive probe.
            peer->write("00000011");
            QCOMPARE(readFrom(peer, 9), frame("2"));
        }
        QTRY_COMPARE(server->connections.size(), dropped ? 0 : 1);
        server->floodLog->close();
        QFile log(server->floodLog->fileName());
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The flood entry shows the address and the read count in angle brackets, and only when
        // the peer was dropped.
        QCOMPARE(log.readAll().contains("[FLOOD] 127.0.0.1 <18>"), dropped);
    }

    void chosenPortsReadBackThroughTheConnectWindowsRule()
    {
        QList<int> ports{server->port};
        for (int i = 0; i < 5; ++i) {
            // Each extra call picks a new port; with init's call that makes six ports.
            QVERIFY(server->initPort(false));
            ports.append(server->port);
        }
        for (int port : ports) {
            // The range holds the rule the next line depends on: 59999 squared is 3,599,880,001,
            // which still fits in a quint32.
            QVERIFY(port >= 10000 && port <= 59999);
            // The squared port is written as a dotted IPv4 address; portFromDocument must turn
            // that text back into the port.
            const QByteArray dotted = QHostAddress(quint32(port) * quint32(port)).toString().toLatin1();
            QCOMPARE(int(fconnect::portFromDocument("<p><span>" + dotted + "</span></p>")), port);
        }
        // All six ports differ, and usedPorts lists them in the order they were chosen.
        QCOMPARE(QSet<int>(ports.begin(), ports.end()).size(), ports.size());
        QCOMPARE(server->usedPorts, ports);
        // 10000 squares to 5.245.225.0, whose last octet does not survive.
        QVERIFY(publishedPortCheck(10000) != 10000);
    }

    void rememberedPortIsTriedFirst()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The port was free a moment ago, so listening there should succeed.
        const int free = probe.serverPort();
        probe.close();
        QFile file(dir.filePath(QStringLiteral("port.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The remembered port file holds the number and a CRLF line end.
        file.write(QByteArray::number(free) + "\r\n");
        file.close();
        const QString before = QDir::currentPath();
        // initPort(true) finds the file by a relative path, so the working directory moves to the
        // temporary directory for the call.
        QDir::setCurrent(dir.path());
        const bool ok = server->initPort(true);
        // The directory is restored before any QVERIFY, so a failure does not leave the whole run
        // in the temporary directory.
        QDir::setCurrent(before);
        QVERIFY(ok);
        QCOMPARE(server->port, free);
    }

    void listenFailuresAreBounded()
    {
        // An address this machine does not have: every bind fails, nothing
        // is sent anywhere.
        server->listenAddress = QHostAddress(QStringLiteral("192.0.2.1"));
        QSignalSpy initialized(server, &connectionServer::portInitialized);
        // Returning at all shows that the attempts stop.
        QVERIFY(!server->initPort(false));
        // Nothing is announced when no port could be bound.
        QCOMPARE(initialized.size(), 0);
    }

    void trafficLogHidesPasswordsAndIdentities()
    {
        server->trafficLog = openLog(QStringLiteral("traffic.log"));
        QSignalSpy handled(server, &connectionServer::newHandle);
        QTcpSocket *peer = connectPeer();
        QVERIFY(peer);
        // The three messages have different hidden fields: 1001 hides its second field, 1504 its
        // first and third, and 1101 is logged in full.
        peer->write(frame("1001 6e616d65 7365637265747061") + frame("1504 6964656e74 123 abcdef01 4") +
                    frame("1101 1 68656c6c6f"));
        // All three must be handled, so all three are logged before the file is closed.
        QTRY_COMPARE(handled.size(), 3);
        server->trafficLog->close();
        QFile log(server->trafficLog->fileName());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        // Log lines use CRLF line ends.
        QVERIFY(text.contains("New conn: 127.0.0.1\r\n"));
        QVERIFY(text.contains("Packet: 1001 6e616d65 <hidden>\r\n"));
        QVERIFY(text.contains("Packet: 1504 <hidden> 123 <hidden> 4\r\n"));
        QVERIFY(text.contains("Packet: 1101 1 68656c6c6f\r\n"));
        QVERIFY(text.contains("Buffer: "));
        // None of the hidden values may appear anywhere in the log, including the raw buffer
        // lines.
        QVERIFY(!text.contains("7365637265747061"));
        QVERIFY(!text.contains("6964656e74"));
        QVERIFY(!text.contains("abcdef01"));
    }

    void kickSendsTheMessageAndDropsThePeer()
    {
        serverconnection *link = nullptr;
        QTcpSocket *peer = connectPeer(&link);
        QVERIFY(peer);
        link->kick("bye");
        // The peer gets frame("1100"), 12 bytes, and then the 3 bytes of the message, 15 in all.
        QCOMPARE(readFrom(peer, 15), frame("1100") + "bye");
        QVERIFY(waitClosed(peer));
        QTRY_COMPARE(server->connections.size(), 0);
    }
};

// A QCoreApplication is enough here: this suite uses no widgets.
QTEST_GUILESS_MAIN(tst_connectionserver)
#include "tst_connectionserver.moc"
