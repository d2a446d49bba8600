// Channel administration against the chat stand-in: the request frames,
// the answers filling the window, the Save frame, and answers that arrive
// for a channel opened earlier.
#include "../signin/pagefixture.h"

#include "channeledit.h"
#include "chatbase.h"
#include "chatserver.h"
#include "markuporacle.h"
#include "widget_base.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QtTest>

namespace {

QByteArray listHex(const QByteArray &data)
{
    return qCompress(data).toHex();
}

} // namespace

// Each test gets a fresh fixture, a listening chat server, a client link connected to it and a new
// page. Frames the page sends are read back through sent(), and server answers are fed straight
// into the page's setAdmins and setAnnouncements.
class tst_channeledit : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openAsksForWhatTheRightsAllow_data();
    void openAsksForWhatTheRightsAllow();
    void answersAddTheirTabsInArrivalOrder();
    void announcementsRoundTrip_data();
    void announcementsRoundTrip();
    void longListsKeepTheLastLines_data();
    void longListsKeepTheLastLines();
    void previewShowsTheChatMarkup();
    void answersForAnEarlierOpenAreDropped();
    void requestsLostWithTheLinkAreForgotten();

private:
    // The three fields are created in init and deleted in cleanup in reverse order, then reset to
    // null.
    PageFixture *fixture = nullptr;
    ChatServerStandIn *server = nullptr;
    channeledit *page = nullptr;

    // The payloads of the 1704 frames the server has received so far.
    QList<QByteArray> sent(int expected);
    bool connectLink();
    QStringList tabTexts() const;
};

// The link has to be up before the page is built and opened, because requests made while it is
// down are dropped (see requestsLostWithTheLinkAreForgotten). An empty exitCodes shows that
// building the page asked nothing to exit.
void tst_channeledit::init()
{
    fixture = new PageFixture;
    QVERIFY(fixture->setUp());
    server = new ChatServerStandIn;
    QVERIFY(server->listen());
    QVERIFY(connectLink());
    page = new channeledit;
    fixture->build(page);
    QVERIFY(fixture->exitCodes.isEmpty());
}

void tst_channeledit::cleanup()
{
    delete page;
    page = nullptr;
    delete server;
    server = nullptr;
    delete fixture;
    fixture = nullptr;
}

// The spy exists before connectTo, so a connected signal emitted at once is still counted. The
// count check then avoids a five-second wait for a signal that already fired.
bool tst_channeledit::connectLink()
{
    QSignalSpy up(fixture->link.get(), &clientconnection::connected);
    fixture->link->connectTo("127.0.0.1", server->port());
    return server->waitForClient() && (up.count() > 0 || up.wait(5000));
}

// Stops at the first frame that takes longer than five seconds and returns what it has. Comparing
// the result against the full expected list therefore fails on a missing frame instead of hanging.
QList<QByteArray> tst_channeledit::sent(int expected)
{
    QList<QByteArray> payloads;
    for (int i = 0; i < expected; ++i) {
        ChatServerStandIn::Frame frame;
        if (!server->waitForFrame("1704", 5000, &frame))
            break;
        payloads << frame.payload;
    }
    return payloads;
}

// Gives the tab captions in order. Callers use this to check which answered pages exist and in
// what order they were added.
QStringList tst_channeledit::tabTexts() const
{
    QStringList texts;
    for (int i = 0; i < page->tabOptions->count(); ++i)
        texts << page->tabOptions->tabText(i);
    return texts;
}

// Only the "1*2" row also asks with 1801, the request whose answer the other tests feed through
// setAnnouncements. All three rows ask with 1804. An empty request body still leaves the trailing
// space after the command number.
void tst_channeledit::openAsksForWhatTheRightsAllow_data()
{
    QTest::addColumn<QByteArray>("rights");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::newRow("1*2") << QByteArray("1*2") << QList<QByteArray>{"17 1801 ", "17 1804 "};
    QTest::newRow("1*3") << QByteArray("1*3") << QList<QByteArray>{"17 1804 "};
    QTest::newRow("12") << QByteArray("12") << QList<QByteArray>{"17 1804 "};
}

// The 9999 probe shows that no other frame was queued: a stray one would arrive first and make the
// comparison with "17 9999 end" fail.
void tst_channeledit::openAsksForWhatTheRightsAllow()
{
    QFETCH(QByteArray, rights);
    QFETCH(QList<QByteArray>, frames);
    page->open("17", rights);
    QCOMPARE(sent(frames.size()), frames);
    // Nothing more: the admins request is the last one.
    page->sendCommand(9999, "end");
    QCOMPARE(sent(1), QList<QByteArray>{"17 9999 end"});
    // The window shows with its title right away, before any answer arrives.
    QVERIFY(page->window->isVisible());
    QCOMPARE(page->window->windowTitle(), QStringLiteral("Channel Administration"));
    // Both pages stay hidden until the server answers.
    QCOMPARE(page->tabOptions->count(), 0);
}

// Each admin entry is a hex name followed by a hex title, and "-l" leaves a field empty, as row
// 0's blank title shows. Tabs are added in the order the answers arrive, not in the order the
// requests were sent.
void tst_channeledit::answersAddTheirTabsInArrivalOrder()
{
    page->open("17", "1*2");
    page->setAdmins("2 616c696365 -l 626f62 61646d696e");
    page->setAnnouncements(listHex("hello"));
    QCOMPARE(tabTexts(), (QStringList{"Admins", "Announcements"}));

    QStandardItemModel *model = page->adminsModel;
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Title"));
    QCOMPARE(model->item(0, 0)->text(), QStringLiteral("alice"));
    QCOMPARE(model->item(0, 1)->text(), QString());
    QCOMPARE(model->item(1, 0)->text(), QStringLiteral("bob"));
    QCOMPARE(model->item(1, 1)->text(), QStringLiteral("admin"));

    // A second answer to the same open was never asked for: no second tab,
    // no rows added.
    page->setAdmins("1 6576650a 6576650a");
    page->setAnnouncements(listHex("other"));
    QCOMPARE(tabTexts(), (QStringList{"Admins", "Announcements"}));
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(page->txtEdit->toPlainText(), QStringLiteral("hello"));

    // A count beyond the tokens stops at their end.
    page->open("17", "1");
    page->setAdmins("1000000 616c696365");
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->item(0, 0)->text(), QStringLiteral("alice"));
    QCOMPARE(model->item(0, 1)->text(), QString());
    QCOMPARE(tabTexts(), QStringList{"Admins"});
}

// A NUL byte separates lines. The fourth row's length of 21 comes from "zo" (2 bytes), "ë" (2
// UTF-8 bytes), the NUL (1) and "<b>bold</b> & co" (16).
void tst_channeledit::announcementsRoundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("two lines") << QByteArray("a\0b", 3) << QStringList{"a", "b"};
    QTest::newRow("empty line keeps its place") << QByteArray("a\0\0b", 4) << QStringList{"a", "", "b"};
    QTest::newRow("one line") << QByteArray("x") << QStringList{"x"};
    // Markup-looking text stays the text it is.
    QTest::newRow("text and markup") << QByteArray("zo\xc3\xab\0<b>bold</b> & co", 21)
                                     << QStringList{QString::fromUtf8("zoë"), "<b>bold</b> & co"};
}

// Two frames are consumed first so the Save frame is the next one read. Comparing the block count
// as well as the split text pins empty lines to their places.
void tst_channeledit::announcementsRoundTrip()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, lines);
    page->open("17", "1*2");
    QCOMPARE(sent(2).size(), 2);
    page->setAnnouncements(listHex(data));
    QCOMPARE(page->txtEdit->toPlainText().split(QLatin1Char('\n')), lines);
    QCOMPARE(page->txtEdit->document()->blockCount(), lines.size());

    // The preview follows once the event loop runs again, one line each.
    QVERIFY(page->txtPreview->toPlainText().isEmpty());
    // The preview fills only on a later pass of the event loop, so QTRY polls for it. The check
    // uses contains because each preview line may show more around the text.
    QTRY_VERIFY(!page->txtPreview->toPlainText().isEmpty());
    const QStringList shown = page->txtPreview->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY(shown.at(i).contains(lines.at(i)));

    // The Save slot is invoked by name through the meta-object. Its 1803 frame must carry the same
    // compressed hex as the answer that was received, which proves joining the lines with NUL
    // rebuilds the data byte for byte.
    QVERIFY(QMetaObject::invokeMethod(page, "cmdSave_clicked"));
    QCOMPARE(sent(1), QList<QByteArray>{"17 1803 " + listHex(data)});
}

// Builds kept + 2 numbered lines and expects only the last kept ones. For example, if
// maxAnnouncementLines were 3, lines "0" to "4" would arrive and "2\n3\n4" would remain.
void tst_channeledit::longListsKeepTheLastLines_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");
    const int kept = channeledit::maxAnnouncementLines;
    QByteArray named;
    QStringList last;
    for (int i = 0; i < kept + 2; ++i) {
        if (i)
            named += '\0';
        named += QByteArray::number(i);
        if (i >= 2)
            last.append(QString::number(i));
    }
    // The second row is 15,728,640 NUL bytes, which make one more empty line than that. Keeping
    // maxAnnouncementLines empty lines joins them into maxAnnouncementLines − 1 newlines.
    QTest::newRow("more lines than kept") << named << last.join(QLatin1Char('\n'));
    // Within the inflate cap, yet millions of lines.
    QTest::newRow("empty lines") << QByteArray(15 * 1024 * 1024, '\0') << QString(kept - 1, QLatin1Char('\n'));
}

// The editor must show exactly the kept lines joined by newlines. Older lines beyond the limit are
// dropped from the front.
void tst_channeledit::longListsKeepTheLastLines()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    page->open("17", "1*2");
    QCOMPARE(sent(2).size(), 2);
    page->setAnnouncements(listHex(data));
    QCOMPARE(page->txtEdit->toPlainText(), text);
}

// The markup codes disappear from the preview, leaving "Hi there". Moving one character forward
// makes charFormat report the format of the first shown character, which must be red.
void tst_channeledit::previewShowsTheChatMarkup()
{
    page->open("17", "1*2");
    page->setAnnouncements(listHex("%Cred%THi%/C there"));
    QTRY_VERIFY(!page->txtPreview->toPlainText().isEmpty());
    QCOMPARE(page->txtPreview->toPlainText().trimmed(), QStringLiteral("Hi there"));
    QTextCursor cursor(page->txtPreview->document());
    cursor.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(cursor.charFormat().foreground().color(), QColor(Qt::red));
    // The editor keeps the markup as it was written.
    QCOMPARE(page->txtEdit->toPlainText(), QStringLiteral("%Cred%THi%/C there"));

    // A long run gets break opportunities in the preview only.
    const QByteArray run(3000, 'w');
    // QTRY waits for a 'w' because the preview still holds "Hi there" until the deferred update
    // runs. The preview's zero-width spaces keep every unbroken run within chatbase::maxRun, and
    // removing them restores the 3000 characters. The editor text has none of them.
    page->open("17", "1*2");
    page->setAnnouncements(listHex(run));
    QTRY_VERIFY(page->txtPreview->toPlainText().contains(QLatin1Char('w')));
    QVERIFY(markuporacle::longestRun(page->txtPreview->toPlainText()) <= chatbase::maxRun);
    QCOMPARE(page->txtPreview->toPlainText().remove(QChar(0x200B)).trimmed(), QString::fromLatin1(run));
    QCOMPARE(page->txtEdit->toPlainText(), QString::fromLatin1(run));
}

// Both opens send two requests each, four in all. Channel 17's answers arrive while channel 18 is
// the open one and change nothing. Channel 18's answers fill the page, and Save then names channel
// 18.
void tst_channeledit::answersForAnEarlierOpenAreDropped()
{
    page->open("17", "1*2");
    page->open("18", "1*2");
    QCOMPARE(sent(4).size(), 4);
    // The answers come in the order of the requests: channel 17's first.
    page->setAnnouncements(listHex("for seventeen"));
    page->setAdmins("1 6f6c64 -l");
    QCOMPARE(page->tabOptions->count(), 0);
    QCOMPARE(page->adminsModel->rowCount(), 0);

    page->setAnnouncements(listHex("for eighteen"));
    page->setAdmins("1 6e6577 -l");
    QCOMPARE(page->txtEdit->toPlainText(), QStringLiteral("for eighteen"));
    QCOMPARE(page->adminsModel->item(0, 0)->text(), QStringLiteral("new"));
    QVERIFY(QMetaObject::invokeMethod(page, "cmdSave_clicked"));
    QCOMPARE(sent(1), QList<QByteArray>{"18 1803 " + listHex("for eighteen")});
}

// After the server drops the client, an open sends nothing and leaves no request pending, so an
// unasked answer adds no tab. Once reconnected, opening channel 18 sends exactly its two requests,
// proving the earlier ones were not queued for later. Its announcements answer is then applied,
// not taken up by a forgotten request.
void tst_channeledit::requestsLostWithTheLinkAreForgotten()
{
    page->open("17", "1*2");
    QCOMPARE(sent(2).size(), 2);
    QSignalSpy down(fixture->link.get(), &clientconnection::disconnected);
    server->disconnectClients(true);
    QVERIFY(down.wait(5000));

    // Asked while the link is down: the frames are dropped, nothing waits.
    page->open("17", "1*2");
    page->setAnnouncements(listHex("unasked"));
    QCOMPARE(page->tabOptions->count(), 0);

    QVERIFY(connectLink());
    page->open("18", "1*2");
    QCOMPARE(sent(2), (QList<QByteArray>{"18 1801 ", "18 1804 "}));
    page->setAnnouncements(listHex("for eighteen"));
    QCOMPARE(page->txtEdit->toPlainText(), QStringLiteral("for eighteen"));
}

QTEST_MAIN(tst_channeledit)
#include "tst_channeledit.moc"
