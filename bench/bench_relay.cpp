// A relayed connection through the local game proxy and the pass-through
// module against a direct loopback socket pair, in the same run: round-trip
// latency (p50, p99 and what the relay adds) and one-way throughput.
#include "dproxy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Echoes what it reads when echo is on, else only counts it.
class Host : public QObject {
public:
    // Listens on a loopback port the system picks; each accepted socket adds what it reads to
    // received, writes it back while echo is set, and deletes itself on disconnect.
    Host()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray b = s->readAll();
                    received += b.size();
                    if (echo)
                        s->write(b);
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QTcpServer server;
    // Shared by every accepted socket; throughputSeconds resets it and waits for it to reach its
    // total.
    qint64 received = 0;
    bool echo = true;
};

// Spins the event loop until done returns true, with no timeout.
void waitFor(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One round trip of a small message, in microseconds.
double roundTrip(QTcpSocket &s)
{
    static const QByteArray msg(64, 'x');
    QByteArray got;
    QElapsedTimer t;
    t.start();
    s.write(msg);
    // Reads until all 64 bytes are back, spinning the event loop only when nothing is buffered, so
    // bytes already waiting are taken at once.
    while (got.size() < msg.size()) {
        if (!s.bytesAvailable())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        got += s.readAll();
    }
    return t.nsecsElapsed() / 1e3;
}

// Alternating, so both paths see the same machine load.
void roundTrips(QTcpSocket &direct, QTcpSocket &relayed, int rounds, std::vector<double> &base,
                std::vector<double> &ours)
{
    for (int i = 0; i < rounds; ++i) {
        base.push_back(roundTrip(direct));
        ours.push_back(roundTrip(relayed));
    }
    // Sorted so that pct can pick a percentile by index.
    std::sort(base.begin(), base.end());
    std::sort(ours.begin(), ours.end());
}

double pct(const std::vector<double> &v, double p)
{
    // The index is p times the count, clamped to the last element: with 5000 samples, 0.5 gives
    // 2500, 0.99 gives 4950 and 1.0 gives 4999.
    return v[std::min(v.size() - 1, size_t(p * v.size()))];
}

double throughputSeconds(QTcpSocket &s, Host &host, qint64 total)
{
    // With echo off the host only counts, so nothing comes back over the connection during the
    // measurement.
    host.echo = false;
    host.received = 0;
    const QByteArray block(64 * 1024, 'y');
    QElapsedTimer t;
    t.start();
    for (qint64 sent = 0; sent < total; sent += block.size()) {
        s.write(block);
        // More than four blocks (256 KiB) queued makes it wait until at most one block is left, so
        // the send buffer stays bounded.
        if (s.bytesToWrite() > 4 * block.size())
            waitFor([&] { return s.bytesToWrite() <= block.size(); });
    }
    // Time stops only when the host has counted every byte; 256 MiB is exactly 4096 blocks, so
    // sent ends equal to total.
    waitFor([&] { return host.received >= total; });
    const double seconds = t.nsecsElapsed() / 1e9;
    // Echo goes back on for any later round trip over the same host.
    host.echo = true;
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Loads the pass-through module named at build time and calls its getGS entry; without a
    // module the run stops.
    QLibrary lib(QStringLiteral(OVX_PASS_MODULE));
    auto entry = reinterpret_cast<GetGSFn>(lib.resolve("getGS"));
    GS *module = entry ? entry() : nullptr;
    if (!module) {
        std::printf("pass-through module not found\n");
        return 1;
    }
    Host host;
    dproxy proxy(24000);
    int port = 0;
    // Asks the proxy for a listening end that forwards to the host's port; the local port it chose
    // comes back in port.
    proxyconn *listener = proxy.requestListen("127.0.0.1", host.server.serverPort(), port);
    if (!listener)
        return 1;
    // Connections accepted by this listener are relayed through the loaded module.
    listener->module = module;

    QTcpSocket direct, relayed;
    direct.connectToHost(QHostAddress::LocalHost, host.server.serverPort());
    relayed.connectToHost(QHostAddress::LocalHost, quint16(port));
    // Timing starts only after both sockets are connected.
    waitFor([&] {
        return direct.state() == QAbstractSocket::ConnectedState && relayed.state() == QAbstractSocket::ConnectedState;
    });
    // Warm up: the relay reaches the host on the first bytes.
    std::vector<double> base, ours;
    // These 50 round trips are discarded, so the first bytes over the relay do not count in the
    // figures.
    roundTrips(direct, relayed, 50, base, ours);
    base.clear();
    ours.clear();
    roundTrips(direct, relayed, 5000, base, ours);
    std::printf("round trip 64 B: direct p50 %.1f us p99 %.1f us; relayed p50 %.1f us p99 %.1f us\n", pct(base, 0.5),
                pct(base, 0.99), pct(ours, 0.5), pct(ours, 0.99));
    std::printf("added latency: p50 %.1f us, p99 %.1f us; p50 ratio %.2f\n", pct(ours, 0.5) - pct(base, 0.5),
                pct(ours, 0.99) - pct(base, 0.99), pct(ours, 0.5) / pct(base, 0.5));

    // 256 MiB, so the printed MiB/s figures are 256 divided by each time in seconds.
    const qint64 total = qint64(256) << 20;
    const double d = throughputSeconds(direct, host, total);
    const double r = throughputSeconds(relayed, host, total);
    std::printf("throughput 256 MiB: direct %.0f MiB/s, relayed %.0f MiB/s, ratio %.2f\n", 256 / d, 256 / r,
                (256 / r) / (256 / d));
    delete module;
    return 0;
}
