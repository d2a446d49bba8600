// The downloader against a bare socket reading the same response from the
// same local server, and its capped unpacking against qUncompress.
#include "httpserver.h"
#include "network.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpSocket>
#include <cstdio>

namespace {

// Builds size bytes from a fixed-seed pseudo-random sequence, so every run gets the same data: in
// each 64-byte stretch the first 32 bytes cycle through seven letters and the other 32 take the
// top byte of the sequence, so the data compresses only partly.
QByteArray sample(int size)
{
    QByteArray b(size, '\0');
    quint32 x = 12345;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Some repetition, so that it compresses like a real file.
        b[i] = char((i % 64 < 32) ? 'a' + (i % 7) : (x >> 24));
    }
    return b;
}

qint64 bareSocket(HttpServerStandIn &server, const QByteArray &path, int expected)
{
    QElapsedTimer t;
    t.start();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, server.port());
    QByteArray raw;
    // The request is written from the connected handler, and reads pile up in raw from the
    // readyRead handler; both lambdas run inside the event loop spun below.
    QObject::connect(&s, &QTcpSocket::connected, [&] { s.write("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"); });
    QObject::connect(&s, &QTcpSocket::readyRead, [&] { raw += s.readAll(); });
    // Spins the event loop until at least expected bytes have arrived or the socket has closed, so
    // a closed connection ends the wait instead of hanging it.
    while (raw.size() < expected && s.state() != QAbstractSocket::UnconnectedState)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return t.nsecsElapsed();
}

qint64 downloader(HttpServerStandIn &server, const QByteArray &path, int expected)
{
    QElapsedTimer t;
    t.start();
    network net;
    int got = -1;
    // got stays -1 until the first information signal, so the wait below ends on that delivery
    // whatever its size; a wrong size is only printed and does not stop the run.
    QObject::connect(&net, &network::information, [&](uint, QByteArray data, int) { got = data.size(); });
    net.get(server.url(QString::fromLatin1(path)));
    while (got < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (got != expected)
        std::printf("unexpected size %d\n", got);
    return t.nsecsElapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // With no proxy, both clients reach the loopback server directly.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // 32 << 20 is 33,554,432 bytes, the 32 MiB named in the printed lines.
    const int size = 32 << 20;
    const QByteArray plain = sample(size);

    HttpServerStandIn server;
    if (!server.listen())
        return 1;
    server.setBody("/plain", plain, "application/octet-stream");
    const int rounds = 5;
    qint64 base = 0, ours = 0;
    // Each round times the bare socket and then the downloader; the totals are divided by rounds,
    // and a ratio above 1 means the downloader took longer.
    for (int i = 0; i < rounds; ++i) {
        base += bareSocket(server, "/plain", size);
        ours += downloader(server, "/plain", size);
    }
    std::printf("download 32 MiB: bare socket %.1f ms, network %.1f ms, ratio %.2f\n", base / 1e6 / rounds,
                ours / 1e6 / rounds, double(ours) / double(base));

    const QByteArray block = qCompress(plain);
    base = ours = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        QByteArray a = qUncompress(block);
        base += t.nsecsElapsed();
        t.restart();
        QByteArray b;
        // qCompress puts a 4-byte size header before the zlib stream, so skipping 4 bytes hands
        // inflateCapped the bare zlib data without a copy; the 64 MiB cap is twice the 32 MiB
        // output.
        inflateCapped(QByteArray::fromRawData(block.constData() + 4, block.size() - 4), InflateFormat::Zlib,
                      qint64(64) << 20, &b);
        ours += t.nsecsElapsed();
        if (a != b)
            std::printf("unpacked bytes differ\n");
    }
    std::printf("unpack 32 MiB block: qUncompress %.1f ms, inflateCapped %.1f ms, ratio %.2f\n", base / 1e6 / rounds,
                ours / 1e6 / rounds, double(ours) / double(base));
    return 0;
}
