// The clan windows: founding checks, the clan record in the view and the
// leader's window, and what their buttons send.
#include "accountfixture.h"
#include "appcore.h"
#include "clanedit.h"
#include "clanregister.h"
#include "clans.h"
#include "clanview.h"
#include "defwidget.h"
#include "mainwindow.h"
#include "widget_base.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>

namespace {

QByteArray field(const QByteArray &text)
{
    // Empty text becomes the token "-l" and anything else its hex bytes, so field("AB") gives
    // "4142" and no field can contain a space that would split the record.
    return text.isEmpty() ? QByteArray("-l") : text.toHex();
}

// Builds a clan record as key, name, tag, description, creation time 86400, member count and then
// one name and joining time per member; clanRecord("7", {{"Arthas", "86400"}}) gives "7
// 466f6f20426172 4142 … 86400 1 417274686173 86400". A non-empty count is written instead of the
// real number of pairs.
QByteArray clanRecord(const QByteArray &key, const QList<QPair<QByteArray, QByteArray>> &members,
                      const QByteArray &count = QByteArray())
{
    QByteArray out = key + ' ' + field("Foo Bar") + ' ' + field("AB") + ' ' + field("<i>We</i> play.") + " 86400 " +
                     (count.isEmpty() ? QByteArray::number(members.size()) : count);
    for (const auto &m : members)
        out += ' ' + field(m.first) + ' ' + m.second;
    return out;
}

// Joins each row's text and tooltip with "|", so one row compares as a single string such as
// "Arthas|Joined on 02/01/1970".
QStringList entries(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text() + QLatin1Char('|') + list->item(i)->toolTip();
    return out;
}

} // namespace

class tst_clans : public QObject {
    Q_OBJECT
private slots:
    void foundingChecks_data();
    void foundingChecks();
    void clanView_data();
    void clanView();
    void datesAreUnsigned32Bit_data();
    void datesAreUnsigned32Bit();
    void leaving_data();
    void leaving();
    void leaderWindow();
    void invite_data();
    void invite();
    void kickAndRemove();
    void clanButton_data();
    void clanButton();
};

// Each row gives the four entries, the one message box expected (empty for none) and the one frame
// expected (empty for none). Only the last row passes every check.
void tst_clans::foundingChecks_data()
{
    QTest::addColumn<QStringList>("entries"); // name, tag, prefix, suffix
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("nothing") << QStringList{"", "", "", ""} << "You have to enter a name." << QByteArray();
    QTest::newRow("no tag") << QStringList{"N", "", "p", ""} << "You have to enter a tag." << QByteArray();
    QTest::newRow("no prefix, no suffix")
        << QStringList{"N", "T", "", ""}
        << "You have to enter either a prefix or a suffix. You may choose to have both as well." << QByteArray();
    QTest::newRow("space in the prefix") << QStringList{"N", "T", "a b", ""} << "Invalid characters in the prefix."
                                         << QByteArray();
    QTest::newRow("slash in the prefix") << QStringList{"N", "T", "a/", "ok"} << "Invalid characters in the prefix."
                                         << QByteArray();
    QTest::newRow("bad suffix") << QStringList{"N", "T", "ok", "'s"} << "Invalid characters in the suffix."
                                << QByteArray();
    // The empty prefix travels as "-l" between the tag and the suffix, and the name keeps its
    // space and % because it is hex-encoded.
    QTest::newRow("suffix only, name with spaces and %")
        << QStringList{"Foo %Bar", "FB", "", ".FB"} << QString()
        << "3202 " + field("Foo %Bar") + ' ' + field("FB") + " -l " + field(".FB");
}

void tst_clans::foundingChecks()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, box);
    QFETCH(QByteArray, sent);

    // Each call of boxes() and sent() reports only what came since the previous call, as the later
    // checks in leaderWindow and clanButton rely on, so a fresh fixture per row starts from
    // nothing.
    AccountFixture f;
    QVERIFY(f.start());
    clanregister page;
    f.build(&page);
    page.txtName->setText(entries.at(0));
    page.txtTag->setText(entries.at(1));
    page.txtPrefix->setText(entries.at(2));
    page.txtSuffix->setText(entries.at(3));
    QTest::mouseClick(page.cmdCreate, Qt::LeftButton);
    QCOMPARE(f.boxes(), box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(f.sent(), sent.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{sent});
}

// The leave button is expected only when the main window's clan id equals the record's key. The
// member's time 2200000000 lies past the signed 32-bit range and still shows as a date in 2039.
void tst_clans::clanView_data()
{
    QTest::addColumn<QString>("ownClan");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<bool>("leaveShown");

    const QByteArray two = clanRecord("7", {{"Arthas", "86400"}, {"Jaina", "2200000000"}});
    const QStringList twoShown{"Arthas|Joined on 02/01/1970", "Jaina|Joined on 18/09/2039"};
    QTest::newRow("own clan") << QStringLiteral("7") << two << twoShown << true;
    QTest::newRow("another clan") << QStringLiteral("8") << two << twoShown << false;
    QTest::newRow("no clan") << QString() << two << twoShown << false;
    QTest::newRow("no members") << QStringLiteral("7") << clanRecord("7", {}) << QStringList() << true;
    // The record claims 4000000 members but carries one pair, and only that pair shows.
    QTest::newRow("count beyond the members") << QStringLiteral("7") << clanRecord("7", {{"Jörg", "0"}}, "4000000")
                                              << QStringList{"Jörg|Joined on 01/01/1970"} << true;
}

void tst_clans::clanView()
{
    QFETCH(QString, ownClan);
    QFETCH(QByteArray, record);
    QFETCH(QStringList, members);
    QFETCH(bool, leaveShown);

    AccountFixture f;
    QVERIFY(f.start());
    MainWindow main;
    // cmdLeave reads its visibility from this id through page.mainWindow, so both are set before
    // the record arrives.
    main.clanId = ownClan;
    clanview page;
    f.build(&page);
    page.mainWindow = &main;
    // A first record with two other members comes before the real one, so the check on lstPlayers
    // proves setData replaces the list rather than adding to it.
    page.setData(clanRecord("9", {{"Old", "1"}, {"Older", "2"}}));
    page.setData(record);

    QVERIFY(page.window->isVisible());
    QCOMPARE(entries(page.lstPlayers), members);
    QCOMPARE(page.lblName->text(), QStringLiteral("[AB] Foo Bar"));
    // The description's tags come back as literal text, not as formatting.
    QCOMPARE(page.txtDescription->toPlainText(), QStringLiteral("<i>We</i> play."));
    QCOMPARE(page.lblCreated->text(), QStringLiteral("02/01/1970"));
    // Whatever the record holds, the creator label and the lblELO child show these fixed texts.
    QCOMPARE(page.lblCreator->text(), QStringLiteral("N/A (coming soon)"));
    QCOMPARE(page.window->findChild<QLabel *>(QStringLiteral("lblELO"))->text(), QStringLiteral("1500"));
    QCOMPARE(page.cmdLeave->isVisible(), leaveShown);
}

// The time is read as an unsigned 32-bit count of seconds, with signed values wrapping: -1 shows
// as 4294967295 and -2147483648 as 2147483648. Values outside both ranges, text that is not an
// integer and a missing token all show as 0, 01/01/1970.
void tst_clans::datesAreUnsigned32Bit_data()
{
    QTest::addColumn<QByteArray>("time"); // as the server writes it; null: missing
    QTest::addColumn<QString>("date");

    QTest::newRow("0") << QByteArray("0") << QStringLiteral("01/01/1970");
    QTest::newRow("one day") << QByteArray("86400") << QStringLiteral("02/01/1970");
    QTest::newRow("plus sign") << QByteArray("+86400") << QStringLiteral("02/01/1970");
    QTest::newRow("-1") << QByteArray("-1") << QStringLiteral("07/02/2106");
    QTest::newRow("largest unsigned") << QByteArray("4294967295") << QStringLiteral("07/02/2106");
    QTest::newRow("past 2038") << QByteArray("2147483648") << QStringLiteral("19/01/2038");
    QTest::newRow("smallest signed") << QByteArray("-2147483648") << QStringLiteral("19/01/2038");
    QTest::newRow("too large") << QByteArray("4294967296") << QStringLiteral("01/01/1970");
    QTest::newRow("too small") << QByteArray("-2147483649") << QStringLiteral("01/01/1970");
    QTest::newRow("not a number") << QByteArray("1e5") << QStringLiteral("01/01/1970");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("01/01/1970");
}

void tst_clans::datesAreUnsigned32Bit()
{
    QFETCH(QByteArray, time);
    QFETCH(QString, date);

    AccountFixture f;
    QVERIFY(f.start());
    clanview view;
    f.build(&view);
    clanedit leader;
    f.build(&leader);
    // Key 7, name, tag and an empty description, so the next token is the creation time.
    const QByteArray head = "7 " + field("N") + ' ' + field("T") + " -l ";
    // As the creation time, the record's last token.
    view.setData(head + time);
    QCOMPARE(view.lblCreated->text(), date);
    // As a member's joining time, in the view and in the leader's window.
    const QByteArray record = head + "0 1 " + field("Jaina") + ' ' + time;
    view.setData(record);
    leader.setData(record);
    QCOMPARE(entries(view.lstPlayers), QStringList{"Jaina|Joined on " + date});
    QCOMPARE(entries(leader.lstPlayers), QStringList{"Jaina|Joined on " + date});
}

// Leaving asks a question and sends 3207 only on Yes; with no clan the error box comes instead and
// no question is asked, even though Yes is queued.
void tst_clans::leaving_data()
{
    QTest::addColumn<QString>("ownClan");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QList<QByteArray>>("sent");

    const QString question = QStringLiteral("Do you really wish to leave your clan?");
    QTest::newRow("yes") << QStringLiteral("7") << true << QStringList{question} << QList<QByteArray>{"3207"};
    QTest::newRow("no") << QStringLiteral("7") << false << QStringList{question} << QList<QByteArray>();
    QTest::newRow("in no clan") << QString() << true
                                << QStringList{QStringLiteral("Error: You are not part of a clan.")}
                                << QList<QByteArray>();
}

void tst_clans::leaving()
{
    QFETCH(QString, ownClan);
    QFETCH(bool, yes);
    QFETCH(QStringList, boxes);
    QFETCH(QList<QByteArray>, sent);

    AccountFixture f;
    QVERIFY(f.start());
    MainWindow main;
    main.clanId = ownClan;
    clanview page;
    f.build(&page);
    page.mainWindow = &main;
    // A record without a key matches an empty own clan id.
    page.setData(ownClan.isEmpty() ? QByteArray() : clanRecord(ownClan.toLatin1(), {}));
    // The button is visible in every row, including the empty id, because the empty key matches.
    QVERIFY(page.cmdLeave->isVisible());
    // The queued answer is what the next question box returns.
    f.prompts.queueQuestion(yes);
    QTest::mouseClick(page.cmdLeave, Qt::LeftButton);
    QCOMPARE(f.boxes(), boxes);
    QCOMPARE(f.sent(), sent);
    // The view stays open whether or not the leave request went out.
    QVERIFY(page.window->isVisible());
}

void tst_clans::leaderWindow()
{
    AccountFixture f;
    QVERIFY(f.start());
    clanedit page;
    f.build(&page);
    const QByteArray own = "Arthas";
    // The page keeps the address of own, not a copy, and compares invited names against it.
    page.accountName = &own;
    page.setData(clanRecord("7", {{"Arthas", "86400"}, {"<b>Jaina</b>", "0"}}));
    QVERIFY(page.window->isVisible());
    QCOMPARE(entries(page.lstPlayers),
             (QStringList{"Arthas|Joined on 02/01/1970", "<b>Jaina</b>|Joined on 01/01/1970"}));
    QCOMPARE(page.lblName->text(), QStringLiteral("[AB] Foo Bar"));
    // The name label shows plain text, so a record's name can't add formatting.
    QCOMPARE(page.lblName->textFormat(), Qt::PlainText);

    // Description: empty is refused, blanks are a description.
    page.txtDescription->clear();
    QTest::mouseClick(page.cmdChange, Qt::LeftButton);
    QCOMPARE(f.boxes(), QStringList{QStringLiteral("You have to enter a description.")});
    // Two blanks count as a description and go out as "2020"; the newline in "a\nb" is kept as
    // "0a".
    page.txtDescription->setPlainText(QStringLiteral("  "));
    QTest::mouseClick(page.cmdChange, Qt::LeftButton);
    page.txtDescription->setPlainText(QStringLiteral("a\nb"));
    QTest::mouseClick(page.cmdChange, Qt::LeftButton);
    // cmdShow sends 1546, the same request a member's clan button sends in clanButton.
    QTest::mouseClick(page.cmdShow, Qt::LeftButton);
    QCOMPARE(f.sent(), (QList<QByteArray>{"3203 2020", "3203 610a62", "1546"}));
    QCOMPARE(f.boxes(), QStringList());
}

void tst_clans::invite_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("byReturn");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("sent");

    // The name is sent as the hex of its UTF-8 bytes, so "Jörg" becomes 4a c3b6 72 67.
    QTest::newRow("a player") << QStringLiteral("Jaina") << false << QString() << QByteArray("3201 4a61696e61");
    QTest::newRow("by Return") << QStringLiteral("Jörg") << true << QString() << QByteArray("3201 4ac3b67267");
    // The own name is matched without regard to case, so "aRTHAS" against "Arthas" is refused.
    QTest::newRow("oneself, other case") << QStringLiteral("aRTHAS") << false
                                         << QStringLiteral("You cannot invite yourself.") << QByteArray();
    QTest::newRow("empty, by Return") << QString() << true << QString() << QByteArray();
}

void tst_clans::invite()
{
    QFETCH(QString, name);
    QFETCH(bool, byReturn);
    QFETCH(QString, box);
    QFETCH(QByteArray, sent);

    AccountFixture f;
    QVERIFY(f.start());
    clanedit page;
    f.build(&page);
    const QByteArray own = "Arthas";
    page.accountName = &own;
    page.txtInvite->setText(name);
    if (byReturn)
        QTest::keyClick(page.txtInvite, Qt::Key_Return);
    else
        QTest::mouseClick(page.cmdInvite, Qt::LeftButton);
    // The entry is cleared after every attempt, whether sent, refused or empty.
    QCOMPARE(page.txtInvite->text(), QString());
    QCOMPARE(f.boxes(), box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(f.sent(), sent.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{sent});
}

void tst_clans::kickAndRemove()
{
    AccountFixture f;
    QVERIFY(f.start());
    clanedit page;
    f.build(&page);
    // Two members share the name Jörg, at rows 0 and 2, for the removal check below.
    page.setData(clanRecord("7", {{"Jörg", "0"}, {"<b>x</b>", "0"}, {"Jörg", "5"}, {"Zed", "0"}}));

    // With no row selected, kicking shows a box and asks nothing.
    page.lstPlayers->setCurrentRow(-1);
    QTest::mouseClick(page.cmdKick, Qt::LeftButton);
    QCOMPARE(f.boxes(), QStringList{QStringLiteral("You have to select a player to kick.")});

    page.lstPlayers->setCurrentRow(1);
    // Row 1 is "<b>x</b>". The first question is answered No and sends nothing; the second is
    // answered Yes and sends 3204 with the hex name. Both questions show the tags as literal text.
    f.prompts.queueQuestion(false);
    QTest::mouseClick(page.cmdKick, Qt::LeftButton);
    f.prompts.queueQuestion(true);
    QTest::mouseClick(page.cmdKick, Qt::LeftButton);
    // The prompt fixture records each question's title as well as its text.
    QCOMPARE(f.prompts.records().at(0).title, QStringLiteral("Orvane Client"));
    QCOMPARE(f.boxes(), (QStringList{QStringLiteral("Do you really wish to kick <b>x</b> ?"),
                                     QStringLiteral("Do you really wish to kick <b>x</b> ?")}));
    QCOMPARE(f.sent(), QList<QByteArray>{"3204 " + field("<b>x</b>")});
    // The entry waits for the server's word.
    QCOMPARE(page.lstPlayers->count(), 4);

    // Only the upper of two equal names goes; an unknown name changes nothing.
    page.removePlayer("Jörg");
    page.removePlayer("Nobody");
    // The remaining rows are joined as text "|" tooltip, the same form entries() builds, so they
    // compare against the expected list below.
    QStringList left;
    for (int i = 0; i < page.lstPlayers->count(); ++i)
        left << page.lstPlayers->item(i)->text() + QLatin1Char('|') + page.lstPlayers->item(i)->toolTip();
    QCOMPARE(left,
             (QStringList{"<b>x</b>|Joined on 01/01/1970", "Jörg|Joined on 01/01/1970", "Zed|Joined on 01/01/1970"}));
}

void tst_clans::clanButton_data()
{
    QTest::addColumn<QString>("clanId");
    QTest::addColumn<bool>("leader");
    // The leader asks for 1547 and a member for 1546, and the matching window opens only when its
    // record arrives; with no clan nothing is sent and the clans window opens at once.
    QTest::addColumn<QByteArray>("request"); // sent while the window is hidden; empty: the clans window opens

    QTest::newRow("leader") << QStringLiteral("7") << true << QByteArray("1547");
    QTest::newRow("member") << QStringLiteral("7") << false << QByteArray("1546");
    QTest::newRow("no clan") << QString() << false << QByteArray();
}

void tst_clans::clanButton()
{
    QFETCH(QString, clanId);
    QFETCH(bool, leader);
    QFETCH(QByteArray, request);

    AccountFixture f;
    QVERIFY(f.start());
    clans clansPage;
    clanregister founding;
    clanview view;
    clanedit leaderPage;
    // Each page gets its window and the fixture's context before any link between them is set.
    for (widget_class *page : {static_cast<widget_class *>(&clansPage), static_cast<widget_class *>(&founding),
                               static_cast<widget_class *>(&view), static_cast<widget_class *>(&leaderPage)})
        f.build(page);
    // The clans window's create button opens this window.
    clansPage.registerWindow = founding.window;
    MainWindow main;
    // The toolbar sends through the main window's own frame.
    main.window = new defwidget;
    main.window->context = f.context.get();
    // Leader flag 1 selects the leader's window and 0 the member's view; an empty id means no
    // clan.
    main.setClanInfo(clanId.toLatin1(), leader ? 1 : 0, "Foo", "AB");
    view.mainWindow = &main;
    // The application instance is shared, so the pages are attached here and detached at the end
    // of the test; otherwise it would keep the addresses of locals destroyed when the test
    // returns.
    appcore *app = appcore::instance();
    app->context = f.context.get();
    app->clansWindow = &clansPage;
    app->clanView = &view;
    app->clanLeader = &leaderPage;

    main.buttonClans_clicked();
    widget_base *shown = leader ? leaderPage.window : view.window;
    if (request.isEmpty()) {
        QVERIFY(clansPage.window->isVisible());
        QCOMPARE(f.sent(), QList<QByteArray>());
        // Its button opens the founding window in its place.
        QTest::mouseClick(clansPage.cmdCreate, Qt::LeftButton);
        QVERIFY(founding.window->isVisible());
        QVERIFY(!clansPage.window->isVisible());
        main.buttonClans_clicked();
        QVERIFY(clansPage.window->isVisible());
        shown = clansPage.window;
    } else {
        QCOMPARE(f.sent(), QList<QByteArray>{request});
        (leader ? static_cast<void>(leaderPage.setData(clanRecord("7", {}))) : view.setData(clanRecord("7", {})));
        QVERIFY(shown->isVisible());
    }
    // A second click closes what is open and asks for nothing.
    main.buttonClans_clicked();
    QVERIFY(!shown->isVisible());
    QCOMPARE(f.sent(), QList<QByteArray>());

    // The instance is left with null pointers so later tests don't reach these locals.
    app->context = nullptr;
    app->clansWindow = nullptr;
    app->clanView = nullptr;
    app->clanLeader = nullptr;
}

QTEST_MAIN(tst_clans)
#include "tst_clans.moc"
