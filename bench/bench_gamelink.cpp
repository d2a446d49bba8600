// The game module against the pass-through module in the same run, each
// between a scripted game server and a local socket on loopback:
// - added latency (p50, p99) of numbered frames sent every 100 ms with
//   turns every 50 ms;
// - burst throughput: 20,000 small numbered frames, then 2,000 frames of
//   1,460 bytes, written at once with the server silent afterwards;
// - resync time for ring gaps of 10, 1,000 and 4,095 frames, against the
//   same frames relayed by the pass-through module.
#include "dproxy.h"
#include "gameconn.h"
#include "gamelink.h"
#include "scriptedgame.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace scripted;

namespace {

void quiet(QByteArray) {}

void waitFor(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

QByteArray numberedFrame(int seq, int payload)
{
    QByteArray f = frame(0x0c, QByteArray(payload, 'n'));
    f[0] = char(0xf6);
    f.insert(4, QByteArray(1, char(seq & 0xff)) + char((seq >> 8) & 0x0f));
    return f;
}

struct Path {
    explicit Path(GS *module, int base) : proxy(base)
    {
        templ = module;
        templ->logCallback = quiet;
        proxy.logCallback = quiet;
        server.listen();
        int port = 0;
        listener = proxy.requestListen("127.0.0.1", server.port(), port);
        listener->module = templ;
        QObject::connect(&local, &QTcpSocket::readyRead, [this] { got += local.readAll().size(); });
        local.connectToHost(QHostAddress::LocalHost, quint16(port));
        waitFor([this] { return server.isConnected() && !listener->connections.isEmpty(); });
        server.sendRaw(frame(0x0b) + frame(0x54));
        waitFor([this] { return got >= 8; });
    }
    // Bytes the local game gets for what the server sends.
    qint64 outSize(qint64 raw, qint64 numbered, qint64 turns) const
    {
        return passThrough ? raw : raw - 2 * numbered + 5 * turns;
    }
    dproxy proxy;
    GS *templ = nullptr;
    proxyconn *listener = nullptr;
    ScriptedGameServer server;
    QTcpSocket local;
    qint64 got = 0;
    bool passThrough = false;
    int seq = 0;
};

double pct(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * v.size()))];
}

// Numbered frames every 100 ms, turns every 50 ms; latency of each numbered
// frame until the local game has it.
std::vector<double> latencies(Path &a, int frames)
{
    std::vector<double> us;
    for (int i = 0; i < 2 * frames; ++i) {
        QElapsedTimer t;
        t.start();
        QByteArray raw(1, char(0xf8));
        int numbered = 0;
        if (i % 2 == 0) {
            raw += numberedFrame(++a.seq, 24);
            numbered = 1;
        }
        const qint64 target = a.got + a.outSize(raw.size(), numbered, 1);
        a.server.sendRaw(raw);
        waitFor([&] { return a.got >= target; });
        if (numbered)
            us.push_back(t.nsecsElapsed() / 1e3);
        while (t.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50 - int(t.elapsed()));
    }
    return us;
}

double burstMs(Path &a)
{
    QByteArray raw;
    for (int i = 0; i < 20000; ++i)
        raw += numberedFrame(++a.seq, 6);
    const qint64 small = raw.size();
    for (int i = 0; i < 2000; ++i)
        raw += frame(0x0c, QByteArray(1456, 'b'));
    const qint64 target = a.got + a.outSize(small, 20000, 0) + (raw.size() - small);
    QElapsedTimer t;
    t.start();
    a.server.sendRaw(raw);
    waitFor([&] { return a.got >= target; });
    return t.nsecsElapsed() / 1e6;
}

// The local game sends the gap's frames; then the server names the first of
// them as missing and the module resends them. Timed: the resend.
double resyncMs(Path &a, int gap)
{
    const int before = a.server.ringed();
    QByteArray burst;
    for (int i = 0; i < gap; ++i)
        burst += frame(0x26, u32(quint32(i)) + QByteArray(8, 'a'));
    a.local.write(burst);
    waitFor([&] { return a.server.ringed() >= before + gap; });
    auto *g = static_cast<__GS *>(a.listener->connections.first()->gs);
    const int from = (g->ringIndex - gap + 4096) % 4096;
    QElapsedTimer t;
    t.start();
    a.server.sendFrame(0x57, QByteArray(1, char(from & 0xff)) + char(from >> 8));
    waitFor([&] { return a.server.ringed() >= before + 2 * gap; });
    return t.nsecsElapsed() / 1e6;
}

// The pass-through module relaying the same frames from the local game.
double relayMs(Path &a, int gap)
{
    const int before = a.server.ringed();
    QByteArray burst;
    for (int i = 0; i < gap; ++i)
        burst += frame(0x26, u32(quint32(i)) + QByteArray(8, 'a'));
    QElapsedTimer t;
    t.start();
    a.local.write(burst);
    waitFor([&] { return a.server.ringed() >= before + gap; });
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLibrary lib(QStringLiteral(OVX_PASS_MODULE));
    auto entry = reinterpret_cast<GetGSFn>(lib.resolve("getGS"));
    std::unique_ptr<GS> passTempl(entry ? entry() : nullptr);
    if (!passTempl) {
        std::printf("pass-through module not found\n");
        return 1;
    }
    __GS linkTempl;
    Path pass(passTempl.get(), 24100);
    pass.passThrough = true;
    Path link(&linkTempl, 24200);

    const int frames = 100;
    const auto base = latencies(pass, frames);
    const auto ours = latencies(link, frames);
    std::printf("numbered frame every 100 ms, turns every 50 ms: pass-through p50 %.1f us p99 %.1f us; "
                "gamelink p50 %.1f us p99 %.1f us\n",
                pct(base, 0.5), pct(base, 0.99), pct(ours, 0.5), pct(ours, 0.99));
    std::printf("added latency: p50 %.1f us, p99 %.1f us\n", pct(ours, 0.5) - pct(base, 0.5),
                pct(ours, 0.99) - pct(base, 0.99));

    const double b = burstMs(pass);
    const double o = burstMs(link);
    std::printf("burst 20000 small + 2000 x 1460 B: pass-through %.1f ms, gamelink %.1f ms, ratio %.2f\n", b, o, o / b);

    for (int gap : {10, 1000, 4095}) {
        const double r = relayMs(pass, gap);
        const double s = resyncMs(link, gap);
        std::printf("resync gap %d: gamelink resend %.2f ms, pass-through relay of the same frames %.2f ms, "
                    "ratio %.2f\n",
                    gap, s, r, s / r);
    }
    return 0;
}
