// User counts (message 1124) in the whole client signed in to the dev
// server: the cost of one count for a channel while a channel with a
// 48,000-byte name is open in another tab, against the same while a channel
// with a short name is open there. The counts go through the chat link and
// the dispatch; a keep-alive probe after them marks when all were handled.
//   bench_longnames [counts per round] [rounds]   (default 1000, 5)
#include "appcore.h"
#include "chatserver.h"
#include "devsession.h"
#include "mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

// Nanoseconds per count of a burst of counts for channel 2.
double countCost(ChatServerStandIn *chat, int counts)
{
    QByteArray burst;
    for (int i = 0; i < counts; ++i)
        burst += ChatServerStandIn::frameBytes("1124 2 " + QByteArray::number(i % 50 + 1));
    burst += ChatServerStandIn::frameBytes("1");
    chat->clearReceived();
    QElapsedTimer t;
    t.start();
    chat->sendRaw(burst, chat->lastClient());
    if (!chat->waitForFrame("2", 3600 * 1000))
        return -1;
    return double(t.nsecsElapsed()) / counts;
}

double medianCost(ChatServerStandIn *chat, int counts, int rounds)
{
    QList<double> costs;
    for (int r = 0; r < rounds; ++r)
        costs << countCost(chat, counts);
    std::sort(costs.begin(), costs.end());
    return costs.at(costs.size() / 2);
}

// Joins a channel of that id and name in a new tab and lets it show.
bool join(testenv::DevSession &session, const QByteArray &id, const QByteArray &name)
{
    MainWindow *main = session.core->mainWindow;
    const int tabs = main->tabChannels->count();
    session.server.chat()->sendFrame("1105", id + " 0 " + ChatServerStandIn::textField(name) + " 0 0",
                                     session.server.chat()->lastClient());
    if (!QTest::qWaitFor([&] { return main->tabChannels->count() == tabs + 1; }, 600000))
        return false;
    QTest::qWait(200);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int counts = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;

    testenv::DevSession session;
    if (!session.connect(QStringLiteral(OVX_PROGRAM_DIR)) ||
        !session.signIn(QStringLiteral("Newcomer"), QStringLiteral("pw"))) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    MainWindow *main = session.core->mainWindow;
    if (!QTest::qWaitFor([&] { return main->channelPages.size() == 2; }, 30000)) {
        std::fprintf(stderr, "no channels\n");
        return 1;
    }
    ChatServerStandIn *chat = session.server.chat();

    if (!join(session, "77", "Short"))
        return 1;
    const double shortCost = medianCost(chat, counts, rounds);
    main->closeChannel(main->tabChannels->count() - 1);
    if (!join(session, "78", QByteArray(48000, 'x')))
        return 1;
    const double longCost = medianCost(chat, counts, rounds);
    std::printf("user count (1124): %.1f us with a short name open, %.1f us with a 48,000-byte name open, "
                "ratio %.2f\n",
                shortCost / 1000, longCost / 1000, longCost / shortCost);
    return 0;
}
