/*
 * Runs the listening side of the chat protocol: it picks a port, accepts peers and watches how
 * busy each one is. When asked, initPort reuses the port named in port.txt; otherwise it draws
 * random candidates that pass publishedPortCheck until one can be listened on. Each accepted
 * socket is wrapped in a serverconnection kept in connections, and links maps the socket to that
 * link; the link's messages go out again through newHandle. Once startUsageTimer sets running,
 * connRead counts readyRead signals per socket, and checkUsage logs, aborts and deletes each link
 * above maxReadsPerPeriod in a period.
 */
#include "connectionserver.h"

#include "serverconnection.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cmath>

namespace {

// Bytes of "port.txt" worth reading: a port number and a line end.
constexpr qint64 maxPortFileBytes = 32;
// Candidates one search may draw; nearly half of them pass the round trip.
constexpr int maxCandidates = 100000;

QByteArray logStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm -> ")).toLatin1();
}

int candidatePort(QRandomGenerator &random)
{
    // A candidate has five digits with a leading 1 to 5, so it falls in 10000 to 59999: a draw of
    // 2 and then units 4, 0, 7, 1 gives 30000 + 4 + 0 + 700 + 1000 = 31704.
    int candidate = 10000 + 10000 * int(random.generate() % 5);
    int power = 1;
    for (int k = 0; k < 4; ++k, power *= 10)
        candidate += power * int(random.generate() % 10);
    return candidate;
}

} // namespace

int publishedPortCheck(int port)
{
    // Squares the port, writes the square as four octets in unpadded hex and reads that back. The
    // root comes back as the port only when the last three octets are each at least 16. For 10000
    // the square 0x05F5E100 has octets 5, 245, 225, 0, which give "5f5e10": that reads as 6250000,
    // whose root 2500 is rejected.
    const quint32 square = quint32(quint64(port) * quint64(port));
    const QList<QString> octets = QHostAddress(square).toString().split(QLatin1Char('.'));
    QString hex;
    for (const QString &octet : octets)
        hex += QString::number(octet.toUInt(), 16);
    bool ok = false;
    const int value = hex.toInt(&ok, 16);
    // A square above 0x7FFFFFFF fails to parse, so ports above 46340 end here with -1.
    if (!ok || value < 0)
        return -1;
    return int(std::sqrt(double(value)));
}

connectionServer::connectionServer()
{
    listener = new QTcpServer(this);
    connect(listener, &QTcpServer::newConnection, this, qOverload<>(&connectionServer::newConnection));
    usageTimer = new QTimer(this);
    connect(usageTimer, &QTimer::timeout, this, &connectionServer::checkUsage);
}

connectionServer::~connectionServer()
{
    // Each link is cut off from this server before it is deleted, so its destroyed signal cannot
    // reach forget during teardown.
    const QList<serverconnection *> remaining = connections;
    connections.clear();
    links.clear();
    for (serverconnection *conn : remaining) {
        conn->disconnect(this);
        delete conn;
    }
    delete listener;
    listener = nullptr;
}

bool connectionServer::initPort(bool reuse)
{
    qDebug() << "initPort :: start";
    close();
    QRandomGenerator random{quint32(QDateTime::currentMSecsSinceEpoch())};

    if (reuse) {
        QFile file(QStringLiteral("port.txt"));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.read(maxPortFileBytes);
            int digits = 0;
            // At most five leading digits count, so "8080\r\n" gives 8080, while a file that
            // starts with anything else gives 0 and falls through to the search.
            while (digits < text.size() && digits < 5 && text.at(digits) >= '0' && text.at(digits) <= '9')
                ++digits;
            const int old = text.left(digits).toInt();
            if (old > 0 && old <= 65535 && listen(old)) {
                usedPorts.append(old);
                qDebug() << "initPort :: used old port " << old;
                qDebug() << "initPort :: end - " << old;
                emit portInitialized();
                return true;
            }
        }
    }

    int failures = 0;
    for (int drawn = 0; drawn < maxCandidates && failures < maxListenFailures; ++drawn) {
        const int candidate = candidatePort(random);
        // Ports this server has already listened on are skipped.
        if (usedPorts.contains(candidate))
            continue;
        const int newPort = publishedPortCheck(candidate);
        qDebug() << candidate << " vs " << newPort;
        if (newPort != candidate) {
            qDebug() << "err: newport != port";
            continue;
        }
        // Only failed listens count toward maxListenFailures; a rejected candidate costs only a
        // draw.
        if (!listen(candidate)) {
            qDebug() << "[ERROR] Listening on port " << candidate << " failed";
            ++failures;
            continue;
        }
        usedPorts.append(candidate);
        qDebug() << "initPort :: end - " << candidate;
        emit portInitialized();
        return true;
    }
    // Nothing is emitted on failure.
    qDebug() << "[ERROR] initPort :: no port could be listened on after" << failures << "failures";
    return false;
}

bool connectionServer::listen(int newPort)
{
    // port is set even when listening fails.
    port = newPort;
    listener->close();
    return listener->listen(listenAddress, quint16(newPort));
}

void connectionServer::close()
{
    listener->close();
}

void connectionServer::startUsageTimer()
{
    running = true;
    usageTimer->start(usagePeriodMs);
}

void connectionServer::newConnection()
{
    while (QTcpSocket *socket = listener->nextPendingConnection()) {
        const QByteArray address = socket->peerAddress().toString().toLatin1();
        if (banList.contains(address)) {
            // Refused; the server stays where it is.
            qDebug() << "refused banned peer" << address;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *conn = new serverconnection(socket);
        links.insert(socket, conn);
        connect(socket, &QTcpSocket::readyRead, this, &connectionServer::connRead);
        conn->trafficLog = trafficLog;
        conn->banLog = floodLog;
        // Every link shares this server's ban list and log files.
        conn->banList = &banList;
        conn->writeLog("New conn: " + address);
        connect(conn, &serverconnection::newHandle, this, &connectionServer::connHandle);
        connect(conn, &serverconnection::disconnected, this, &connectionServer::connDisconnected);
        // A link that deletes itself (a bad frame) leaves the books too.
        connect(conn, &QObject::destroyed, this, [this, conn, socket] { forget(conn, socket); });
        connections.append(conn);
        emit updateCount(connections.size());
        emit newConnection(conn);
    }
}

void connectionServer::_disconnected(serverconnection *conn)
{
    connDisconnected(conn);
}

void connectionServer::connDisconnected(serverconnection *conn)
{
    // Links already forgotten, or not from this server, are ignored.
    if (!connections.contains(conn))
        return;
    QTcpSocket *socket = conn->socket;
    conn->disconnect(this);
    disconnect(conn, nullptr, this, nullptr);
    // With closing set, the link deletes itself once its socket has been told to disconnect.
    conn->closing = true;
    forget(conn, socket);
}

void connectionServer::forget(serverconnection *conn, QTcpSocket *socket)
{
    // A second call for the same link finds it gone and does nothing, so no stale count is sent.
    if (!connections.removeOne(conn))
        return;
    links.remove(socket);
    readCounts.remove(socket);
    emit updateCount(connections.size());
}

void connectionServer::connHandle(serverconnection *conn, int header, QByteArray args)
{
    emit newHandle(conn, header, args);
}

void connectionServer::connRead()
{
    if (!running)
        return;
    // Counts are kept only while running, and per socket rather than per link.
    if (auto *socket = qobject_cast<QTcpSocket *>(sender()))
        ++readCounts[socket];
}

void connectionServer::checkUsage()
{
    qDebug() << "checkUsage :: Start";
    // Aborting a socket changes the maps, so the flooders are collected
    // first and dropped after the walk.
    QList<serverconnection *> flooders;
    QList<int> counts;
    double average = 0;
    int high = 0;
    int n = 0;
    for (auto it = readCounts.cbegin(); it != readCounts.cend(); ++it) {
        ++n;
        // Running mean: counts of 4 and then 8 give 4, then 4 + (8 - 4) / 2 = 6.
        average += (it.value() - average) / n;
        high = qMax(high, it.value());
        serverconnection *conn = links.value(it.key());
        if (it.value() > maxReadsPerPeriod && conn) {
            flooders.append(conn);
            counts.append(it.value());
        }
    }
    for (int i = 0; i < flooders.size(); ++i) {
        serverconnection *conn = flooders.at(i);
        // A link that is gone since the walk is skipped.
        if (!connections.contains(conn))
            continue;
        const QByteArray address = conn->peerAddress();
        qDebug() << "checkUsage :: flood from" << address;
        if (floodLog && floodLog->isOpen()) {
            floodLog->write(logStamp() + "[FLOOD] " + address + " <" + QByteArray::number(counts.at(i)) + ">\r\n");
            floodLog->flush();
        }
        conn->abort();
        // Deletion is deferred; the destroyed signal then takes the link out through forget.
        conn->deleteLater();
    }
    qDebug() << "c: " << n << " avg: " << average << " high: " << high;
    // Each period starts from zero reads.
    readCounts.clear();
    qDebug() << "checkUsage :: End";
}
