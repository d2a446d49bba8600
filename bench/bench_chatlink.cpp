// Frames of an ignored id through the chat link and the dispatcher over a
// loopback socket, against a bare loop that cuts the same frames from one
// buffer. The per-frame cost must not grow with the size of the burst.
#include "clientconnection.h"
#include "connhandlers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

namespace {

QByteArray burst(int frames)
{
    const QByteArray one = "00000003909";
    QByteArray all;
    all.reserve(one.size() * frames);
    for (int i = 0; i < frames; ++i)
        all += one;
    return all;
}

// The baseline: cut every frame of the buffer in one loop.
double bareLoopSeconds(const QByteArray &data, int frames)
{
    QElapsedTimer t;
    t.start();
    int pos = 0;
    int cut = 0;
    qint64 checksum = 0;
    while (data.size() - pos >= 8) {
        int n = data.mid(pos, 8).toInt();
        if (data.size() - pos - 8 < n)
            break;
        QByteArray body = data.mid(pos + 8, n);
        int space = body.indexOf(' ');
        checksum += (space < 0 ? body : body.left(space)).toInt();
        pos += 8 + n;
        ++cut;
    }
    double s = double(t.nsecsElapsed()) / 1e9;
    if (cut != frames || checksum == 0)
        std::fprintf(stderr, "bare loop cut %d frames\n", cut);
    return s;
}

// Seconds from the first byte written until the dispatcher has handled the
// last frame.
double linkSeconds(const QByteArray &data, int frames)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    connhandlers dispatcher;
    QEventLoop loop;
    QObject::connect(dispatcher.chatLink, &clientconnection::connected, &loop, &QEventLoop::quit);
    dispatcher.chatLink->connectTo("127.0.0.1", server.serverPort());
    loop.exec();
    if (!server.hasPendingConnections())
        server.waitForNewConnection(5000);
    QTcpSocket *peer = server.nextPendingConnection();

    int handled = 0;
    QObject::connect(dispatcher.chatLink, &clientconnection::newHandle, &loop,
                     [&](clientconnection *, int, QByteArray) {
                         if (++handled == frames)
                             loop.quit();
                     });
    QElapsedTimer t;
    t.start();
    peer->write(data);
    loop.exec();
    double s = double(t.nsecsElapsed()) / 1e9;
    delete peer;
    return s;
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The dispatcher traces every message; terminal output is not what is
    // measured here.
    qInstallMessageHandler(quiet);

    // A first small run pays for what happens once per process.
    linkSeconds(burst(2000), 2000);

    const int sizes[] = {10000, 200000};
    double perFrame[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        int frames = sizes[i];
        QByteArray data = burst(frames);
        double bare = bareLoopSeconds(data, frames);
        for (int run = 0; run < 4; ++run)
            bare = qMin(bare, bareLoopSeconds(data, frames));
        double link = linkSeconds(data, frames);
        perFrame[i] = link / frames;
        std::printf("%7d frames: link %.0f frames/s, bare loop %.0f frames/s, link/bare %.1f\n", frames, frames / link,
                    frames / bare, link / bare);
    }
    std::printf("per-frame cost, %d vs %d frames: %.2f (near 1 is linear)\n", sizes[1], sizes[0],
                perFrame[1] / perFrame[0]);
    return 0;
}
