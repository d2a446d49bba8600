// The whole client signed in to the dev server under what a hostile server
// or user can send: names and lines of tens of kilobytes without a break,
// and a burst of frames that each ask for a sound.
#include "appcore.h"
#include "channel.h"
#include "channels.h"
#include "channelview.h"
#include "chatbase.h"
#include "chatserver.h"
#include "devserver.h"
#include "devsession.h"
#include "elidedtext.h"
#include "mainwindow.h"
#include "wirenames.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>

namespace {

QByteArray hex(const QByteArray &s)
{
    return ChatServerStandIn::textField(s);
}

const QChar ellipsis(0x2026);

// A shown name cut to at most the bytes of the longest name a join can ask
// for, starting as the whole name does and ending in "…".
bool cutName(const QString &shown, const QByteArray &whole)
{
    return shown.toUtf8().size() <= 64 && shown.endsWith(ellipsis) &&
           whole.startsWith(shown.left(shown.size() - 1).toUtf8());
}

} // namespace

class tst_floods : public QObject {
    Q_OBJECT
    testenv::DevSession *session = nullptr;
    MainWindow *main = nullptr;
    QStringList sounds;

    ChatServerStandIn *chat() { return session->server.chat(); }
    void fromServer(const QByteArray &id, const QByteArray &payload)
    {
        chat()->sendFrame(id, payload, chat()->lastClient());
    }
    int tabOf(const QByteArray &chatId)
    {
        int index = -1;
        main->findChatIndex(chatId, &index);
        return index;
    }

private slots:
    void initTestCase();
    void cleanupTestCase() { delete session; }

    void soundBurst();
    void longNamesAndLines();
};

void tst_floods::initTestCase()
{
    session = new testenv::DevSession;
    QVERIFY(session->connect(QStringLiteral(OVX_PROGRAM_DIR)));
    platform::setSoundHandler([this](const QString &file) { sounds << file; });
    QVERIFY(session->signInToChannels());
    main = session->core->mainWindow;
}

void tst_floods::soundBurst()
{
    // Beep patterns, then rounds of a hosted game, an error line with the
    // system beep, and a line that names the user (the highlight sound).
    const int rounds = 75;
    QByteArray burst;
    for (int i = 0; i < rounds; ++i)
        burst += ChatServerStandIn::frameBytes("2001");
    for (int i = 0; i < rounds; ++i) {
        burst += ChatServerStandIn::frameBytes("1591");
        burst += ChatServerStandIn::frameBytes("1109 " + hex("flood"));
        burst += ChatServerStandIn::frameBytes("1102 1 black " + hex("Mira") + ' ' + hex("newcomer, look"));
    }
    burst += ChatServerStandIn::frameBytes("1");
    sounds.clear();
    chat()->clearReceived();
    QElapsedTimer clock;
    clock.start();
    chat()->sendRaw(burst, chat()->lastClient());
    QVERIFY(chat()->waitForFrame("2", 120000));
    const qint64 answered = clock.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(main->beepsLeft, 0, 30000);

    QCOMPARE(sounds.count(QStringLiteral("sound/hosted.wav")), rounds);
    QCOMPARE(sounds.count(QStringLiteral("sound/chat-highlight.wav")), rounds);
    QCOMPARE(sounds.count(QString()), rounds);
    // A pattern asked for while one runs is dropped, not queued behind it:
    // the patterns came within far less than the 1.5 s one of them lasts.
    const int beeps = sounds.count(QStringLiteral("sound/beep.wav"));
    QVERIFY2(beeps >= 7 && beeps % 7 == 0 && beeps < rounds, qPrintable(QString::number(beeps)));
    qInfo("%d sound-raising frames reached the sound seam with %d plays (%d beeps); the probe was answered "
          "after %lld ms",
          4 * rounds, int(sounds.size()), beeps, answered);
}

void tst_floods::longNamesAndLines()
{
    // A channel of a 48,000-byte name is joined; the page keeps the name.
    const QByteArray longName = "Long" + QByteArray(47996, 'n');
    fromServer("1105", "90 0 " + hex(longName) + " 0 0");
    QTRY_VERIFY(main->findChannel("90"));
    channel *page = main->findChannel("90");
    QCOMPARE(page->channelName(), longName);

    // User counts for it and for another channel.
    fromServer("1124", "90 5");
    for (int count = 1; count <= 30; ++count)
        fromServer("1124", "1 " + QByteArray::number(count));
    QTRY_COMPARE(main->tabChannels->tabText(0), QStringLiteral("Lobby [30]"));
    QCOMPARE(main->personalTree->itemOf("1")->text(), QStringLiteral("Lobby [30]"));
    const QString tab = main->tabChannels->tabText(tabOf("90"));
    QVERIFY2(tab.endsWith(QStringLiteral(" [5]")) && cutName(tab.chopped(4), longName), qPrintable(tab.left(100)));
    QStandardItem *entry = main->personalTree->itemOf("90");
    QVERIFY(entry->text().endsWith(QStringLiteral(" [5]")) && cutName(entry->text().chopped(4), longName));
    QCOMPARE(entry->data(channelview::nameRole).toString(), QString::fromLatin1(longName));

    // The channel list shows it cut too.
    fromServer("1117", "-1|" + hex("Official") + " 0|" + hex(longName) + "|95");
    channelviewAll *all = session->core->channelList->allChannels;
    QTRY_VERIFY(all->itemOf("95"));
    QVERIFY(cutName(all->itemOf("95")->text(), longName));

    // A user of a 48,000-byte name: its row is cut, the name kept.
    const QByteArray longUser = "User" + QByteArray(47996, 'u');
    fromServer("1201", "90 1 1.2.3.4 " + hex(longUser) + " 0 black 0");
    QTRY_VERIFY(page->chat->findUser(longUser));
    QListWidgetItem *row = page->chat->lstUsers->item(0);
    QVERIFY(row->text().size() <= maxShownText && row->text().endsWith(ellipsis));
    QCOMPARE(row->data(fullTextRole).toString(), QString::fromLatin1(longUser));

    // A long unbroken chat line shows unchanged.
    const QByteArray line(200000, 'w');
    fromServer("1102", "90 black " + hex("Mira") + ' ' + hex(line));
    QTRY_VERIFY_WITH_TIMEOUT(page->chat->txtChat->toPlainText().contains(QStringLiteral("Mira: w")), 120000);
    QString shown = page->chat->txtChat->toPlainText().split(QLatin1Char('\n')).last();
    for (ushort c = 0x200B; c <= 0x200F; ++c)
        shown.remove(QChar(c));
    QVERIFY(shown.endsWith(QStringLiteral("Mira: ") + QString::fromLatin1(line)));

    // A whisper from that user: the tab and the tree entry are cut, a line
    // typed there goes to the whole name, and the tree finds the tab by it.
    fromServer("1114", hex(longUser) + ' ' + hex("psst"));
    QTRY_VERIFY(main->findChat(toWireName(longUser)));
    const int privateTab = tabOf(toWireName(longUser));
    QVERIFY(cutName(main->tabChannels->tabText(privateTab), longUser));
    QStandardItem *privateEntry = main->personalTree->privateCategory->child(0);
    QVERIFY(cutName(privateEntry->text(), longUser));
    main->channelmessageEntered(main->chatAt(privateTab), "hello");
    ChatServerStandIn::Frame f;
    QVERIFY(chat()->waitForFrame("1113", 5000, &f));
    QCOMPARE(f.payload, toWireName(longUser) + ' ' + hex("hello"));
    QTreeView *tree = main->personalTree->lstChannels;
    QVERIFY(main->tabChannels->currentIndex() != privateTab);
    tree->scrollTo(privateEntry->index());
    const QPoint at = tree->visualRect(privateEntry->index()).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(main->tabChannels->currentIndex(), privateTab);
    main->closeChannel(privateTab);

    // After a reset the next join of the whole name re-uses the page; leaving
    // sends the new id.
    fromServer("1123", "90");
    QTRY_VERIFY(!page->joined);
    const int tabs = main->tabChannels->count();
    fromServer("1105", "91 0 " + hex(longName) + " 0 0");
    QTRY_VERIFY(page->joined);
    QCOMPARE(page->channelId(), QByteArray("91"));
    QCOMPARE(main->tabChannels->count(), tabs);
    chat()->clearReceived();
    main->closeChannel(tabOf("91"));
    QVERIFY(chat()->waitForFrame("1107", 5000, &f));
    QCOMPARE(f.payload, QByteArray("91"));
}

QTEST_MAIN(tst_floods)
#include "tst_floods.moc"
