// The chat view's hot paths, each against a baseline in the same run:
// (a) appending chat lines: the per-line cost after 50,000 lines against
//     the cost of the first 1,000 (the kept history is bounded, so it must
//     stay near 1), and the resident memory after 50,000 lines;
// (b) a user list of 5,000 users (message 1201) against filling a bare
//     QListWidget with the same names, and one user more into 500 users
//     against one more into 5,000;
// (c) a channel list of 2,000 entries (message 1117) against building the
//     same items in a bare QStandardItemModel;
// (d) one chat line of 10 KB, 100 KB and 1 MB shown in a visible view,
//     without a break and in words of seven letters: the cost per byte of
//     1 MB against 10 KB, and of a line without a break against the same
//     length in words.
#include "channelview.h"
#include "chatbase.h"
#include "defwidget.h"
#include "langtable.h"
#include "pagecontext.h"
#include "preferences.h"
#include "residentmemory.h"
#include "resources.h"
#include "testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTextEdit>
#include <cstdio>

namespace {

chatbase *newChat(pagecontext *context)
{
    auto *chat = new chatbase;
    chat->window = new defwidget;
    chat->init(context);
    chat->setIdentity("Lobby", "1", 0);
    return chat;
}

QByteArray line(int i)
{
    return "line " + QByteArray::number(i) + " with a link www.example.org/" + QByteArray::number(i) +
           " and %Bbold%/B words";
}

// Nanoseconds per line of appending lines [from, to) to the chat.
double appendCost(chatbase *chat, int from, int to)
{
    QElapsedTimer t;
    t.start();
    for (int i = from; i < to; ++i)
        chat->appendChatLine("speaker" + QByteArray::number(i % 40), line(i), "%0", false);
    return double(t.nsecsElapsed()) / (to - from);
}

// Nanoseconds to append one chat line and paint the view that shows it.
double showCost(pagecontext *context, const QByteArray &text)
{
    chatbase *chat = newChat(context);
    chat->window->resize(800, 600);
    chat->window->show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    chat->appendChatLine("speaker", text, "%0", false);
    chat->txtChat->viewport()->grab();
    const double ns = double(t.nsecsElapsed());
    delete chat;
    return ns;
}

QByteArray unbroken(int size)
{
    return QByteArray(size, 'x');
}

QByteArray inWords(int size)
{
    QByteArray text;
    text.reserve(size);
    while (text.size() < size)
        text += "abcdefg ";
    text.truncate(size);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testenv::Sandbox box;
    initFormResources();
    preferences settings;
    langtable language(&settings);
    pagecontext context(nullptr, &language, &settings);

    // (a)
    chatbase *small = newChat(&context);
    const double first = appendCost(small, 0, 1000);
    delete small;
    chatbase *big = newChat(&context);
    appendCost(big, 0, 49000);
    const double last = appendCost(big, 49000, 50000);
    const long rss = long(residentmemory::kb("VmRSS"));
    std::printf("append: first 1,000 lines %.0f ns/line, lines 49,001-50,000 %.0f ns/line, ratio %.2f\n", first, last,
                last / first);
    std::printf("append: resident memory after 50,000 lines %ld kB (%d lines kept)\n", rss,
                big->txtChat ? chatbase::maxLines : 0);
    delete big;

    // (b)
    QList<QByteArray> names;
    QList<int> levels;
    for (int i = 0; i < 5000; ++i) {
        names << "user" + QByteArray::number(QRandomGenerator::global()->bounded(1000000)) + '_' +
                     QByteArray::number(i);
        levels << (i % 50 == 0 ? 2 : 0);
    }
    chatbase *list = newChat(&context);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < names.size(); ++i)
        list->addUser(1, names.at(i), "127.0.0.1", levels.at(i), "%0", 0, "", "", "", "");
    const qint64 listNs = t.nsecsElapsed();
    QListWidget bare;
    t.restart();
    for (const QByteArray &name : names)
        bare.addItem(QString::fromUtf8(name));
    const qint64 bareNs = t.nsecsElapsed();
    std::printf("user list: 5,000 users %.1f ms, bare QListWidget %.1f ms, ratio %.1f\n", listNs / 1e6, bareNs / 1e6,
                double(listNs) / bareNs);
    delete list;

    // One user more into a list of 500 and into a list of 5,000: the cost
    // of an insertion must hardly grow with the list.
    double perInsert[2] = {0, 0};
    const int listSizes[2] = {500, 5000};
    for (int k = 0; k < 2; ++k) {
        chatbase *chat = newChat(&context);
        for (int i = 0; i < listSizes[k]; ++i)
            chat->addUser(1, names.at(i), "127.0.0.1", levels.at(i), "%0", 0, "", "", "", "");
        const int extra = 200;
        double best = 0;
        for (int round = 0; round < 5; ++round) {
            t.restart();
            for (int i = 0; i < extra; ++i)
                chat->addUser(1, "extra" + QByteArray::number(i * 7919 % 1000), "127.0.0.1", 0, "%0", 0, "", "", "",
                              "");
            const double ns = double(t.nsecsElapsed()) / extra;
            for (int i = 0; i < extra; ++i)
                chat->removeUser("extra" + QByteArray::number(i * 7919 % 1000));
            best = round == 0 ? ns : qMin(best, ns);
        }
        perInsert[k] = best;
        delete chat;
    }
    std::printf("user list: one user into 500 users %.0f ns, into 5,000 users %.0f ns, ratio %.2f\n", perInsert[0],
                perInsert[1], perInsert[1] / perInsert[0]);

    // (c)
    QByteArray payload = "-1|" + QByteArray("All").toHex();
    for (int i = 1; i < 2000; ++i) {
        if (i % 50 == 1)
            payload += " 0|" + ("Category " + QByteArray::number(i)).toHex();
        else
            payload += ' ' + QByteArray::number(i - (i - 1) % 50) + '|' + ("Channel " + QByteArray::number(i)).toHex() +
                       '|' + QByteArray::number(i);
    }
    channelviewAll tree;
    t.restart();
    tree.loadChannelList(payload);
    const qint64 treeNs = t.nsecsElapsed();
    QStandardItemModel model;
    t.restart();
    QList<QStandardItem *> made;
    for (int i = 0; i < 2000; ++i) {
        auto *item = new QStandardItem(QStringLiteral("Channel %1").arg(i));
        if (i == 0 || i % 50 == 1)
            model.appendRow(item);
        else
            made.at(i - (i - 1) % 50)->appendRow(item);
        made << item;
    }
    const qint64 modelNs = t.nsecsElapsed();
    std::printf("channel list: 2,000 entries %.1f ms, bare QStandardItemModel %.1f ms, ratio %.1f\n", treeNs / 1e6,
                modelNs / 1e6, double(treeNs) / modelNs);

    // (d)
    const int sizes[3] = {10 * 1000, 100 * 1000, 1000 * 1000};
    double perByte[2][3];
    // The best of three, after a line that warms the fonts up.
    auto best = [&](const QByteArray &text) {
        double ns = 0;
        for (int round = 0; round < 3; ++round) {
            const double one = showCost(&context, text);
            ns = round == 0 ? one : qMin(ns, one);
        }
        return ns;
    };
    showCost(&context, inWords(10000));
    for (int k = 0; k < 3; ++k) {
        const double plain = best(unbroken(sizes[k]));
        const double words = best(inWords(sizes[k]));
        perByte[0][k] = plain / sizes[k];
        perByte[1][k] = words / sizes[k];
        std::printf("long line: %7d bytes without a break %8.1f ms, in words %8.1f ms, ratio %.2f\n", sizes[k],
                    plain / 1e6, words / 1e6, plain / words);
    }
    std::printf("long line: cost per byte of 1 MB against 10 KB: without a break %.2f, in words %.2f\n",
                perByte[0][2] / perByte[0][0], perByte[1][2] / perByte[1][0]);
    return 0;
}
