// The whole client against the dev server: registering from the login
// window, the profile editor and the profile with its avatar, the account
// window, and a clan founded, led and left.
#include "appcore.h"
#include "chatbase.h"
#include "chatserver.h"
#include "clanedit.h"
#include "clanregister.h"
#include "clans.h"
#include "clanview.h"
#include "devserver.h"
#include "devsession.h"
#include "edit_account.h"
#include "editprofile.h"
#include "fconnect.h"
#include "imgbutton.h"
#include "login.h"
#include "mainwindow.h"
#include "pagecontext.h"
#include "profile.h"
#include "programcopy.h"
#include "prompts.h"
#include "registration.h"
#include "startup.h"
#include "testenv.h"
#include "widget_base.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QtTest>

namespace {

// Collects the text of each row in row order, so a whole member list can be compared in one
// QCOMPARE; an empty list gives an empty QStringList.
QStringList listed(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

// QtTest runs the private slots in the order they are declared, and they share one session:
// registerAndSignIn creates and signs in Newbie, and every later test relies on that account being
// signed in.
class tst_accountsession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void registerAndSignIn();
    void editAndViewTheProfile();
    void changeThePassword();
    void foundLeadAndLeaveAClan();
    void answersHoldOnlyForWhatWasAsked_data();
    void answersHoldOnlyForWhatWasAsked();

private:
    // The boxes shown since the last call.
    QStringList boxes();
    void fromServer(const QByteArray &id, const QByteArray &payload)
    {
        server->chat()->sendFrame(id, payload, server->chat()->lastClient());
    }
    // Sends the frames, then waits until the client has handled them: a
    // clan invitation behind them shows when it comes through.
    bool arrive(const QList<QPair<QByteArray, QByteArray>> &frames);
    // Signed in as the leader of a clan with Thrall in it, the leader's
    // window showing what the server holds.
    bool leadWithThrall();

    // Counts foundings done by leadWithThrall so that each new clan gets a distinct name and tag;
    // the first founding gives "Watch 1" with tag "W1".
    int foundings = 0;

    // The session owns the server, the scripted prompts and the core. The pointers below borrow
    // from it and stay valid only until cleanupTestCase deletes it.
    testenv::DevSession *session = nullptr;
    testenv::ScriptedPrompts *prompts = nullptr;
    DevServer *server = nullptr;
    appcore *core = nullptr;
};

// Takes the text of each recorded box and then clears the record, so the next call sees only boxes
// shown after this one.
QStringList tst_accountsession::boxes()
{
    QStringList out;
    for (const auto &b : prompts->boxes())
        out << b.second;
    prompts->clear();
    return out;
}

// If connect fails, the QVERIFY here ends the run before any test slot, since every slot needs a
// connected session.
void tst_accountsession::initTestCase()
{
    session = new testenv::DevSession;
    QVERIFY(session->connect(QStringLiteral(OVX_PROGRAM_DIR)));
    prompts = &session->prompts;
    server = &session->server;
    core = session->core;
}

void tst_accountsession::cleanupTestCase()
{
    // The run fails if the session gathered any codes during the tests. The check comes before the
    // delete because the list goes away with the session.
    QVERIFY(session->codes.isEmpty());
    delete session;
}

void tst_accountsession::registerAndSignIn()
{
    // Clicking Register on the login page must swap it for the registration window.
    login *loginPage = core->loginWindow;
    registration *page = core->registrationWindow;
    QTest::mouseClick(loginPage->cmdRegister, Qt::LeftButton);
    QVERIFY(page->window->isVisible());
    QVERIFY(!loginPage->window->isVisible());

    // Sets the display name and the account name to the same user and fills both password and both
    // email entries, so a caller can change just one field afterwards.
    auto fill = [page](const QString &user) {
        page->txtNickName->setText(user);
        page->txtUser->setText(user);
        for (QLineEdit *e : {page->txtPass, page->txtPass2})
            e->setText(QStringLiteral("s3cret wörd"));
        for (QLineEdit *e : {page->txtEmail, page->txtEmail2})
            e->setText(QStringLiteral("new@example.org"));
    };
    // A taken name comes back with the server's reason; the form can go again.
    fill(QString::fromLatin1(DevServer::samplePlayer));
    // The refusal is the only box. QTRY_COMPARE waits for it before boxes() reads and clears it.
    QTest::mouseClick(page->cmdRegister, Qt::LeftButton);
    QTRY_COMPARE(prompts->count(), 1);
    QCOMPARE(boxes(), QStringList{QStringLiteral("The account name Tamwick is already taken.")});
    QVERIFY(page->window->isVisible());
    QVERIFY(page->cmdRegister->isEnabled());
    // After a refusal, both password entries keep what was typed, so the form can be sent again
    // without retyping.
    QCOMPARE(page->txtPass->text(), QStringLiteral("s3cret wörd"));
    QCOMPARE(page->txtPass2->text(), QStringLiteral("s3cret wörd"));

    // A display name that is not the account name (the profile editor would
    // refuse every save of that account) is refused, with the rule.
    fill(QStringLiteral("Newbie"));
    // Overriding only the display name after fill makes it the one field that breaks the rule.
    page->txtNickName->setText(QStringLiteral("Someone"));
    QTest::mouseClick(page->cmdRegister, Qt::LeftButton);
    QTRY_COMPARE(prompts->count(), 1);
    QCOMPARE(boxes(), QStringList{QStringLiteral(
                          "Your display name must be your account name; only its letter case may differ.")});
    QVERIFY(page->window->isVisible());

    // The third attempt has matching names and a free account name, so it must go through.
    fill(QStringLiteral("Newbie"));
    QTest::mouseClick(page->cmdRegister, Qt::LeftButton);
    // Success closes the registration window, reopens the login window with the new account name
    // filled in, and shows one box.
    QTRY_VERIFY(loginPage->window->isVisible());
    QCOMPARE(boxes(), QStringList{QStringLiteral("Your account was registered successfully.")});
    QVERIFY(!page->window->isVisible());
    QCOMPARE(loginPage->txtUser->text(), QStringLiteral("Newbie"));
    // The password is in no log line, neither as text nor as hex.
    const QString all = session->log.join(QLatin1Char('\n'));
    QVERIFY(all.contains(QLatin1String("1005 4e6577626965 4e6577626965 <hidden>")));
    // The hex of the password's bytes is checked too, because the log writes other fields as hex.
    QVERIFY(!all.contains(QString::fromLatin1(QByteArray("s3cret wörd").toHex())));

    // A wrong password first gives a box, and the login button must become usable again before the
    // right one is tried.
    loginPage->txtPassword->setText(QStringLiteral("wrong"));
    QTest::mouseClick(loginPage->cmdLogin, Qt::LeftButton);
    QTRY_COMPARE(prompts->count(), 1);
    QCOMPARE(boxes(), QStringList{QStringLiteral("The password is not right.")});
    QTRY_VERIFY(loginPage->cmdLogin->isEnabled());
    loginPage->txtPassword->setText(QStringLiteral("s3cret wörd"));
    QTest::mouseClick(loginPage->cmdLogin, Qt::LeftButton);
    // The right password opens the main window, and the server must list Newbie as the only
    // signed-in name.
    QTRY_VERIFY(core->mainWindow->window->isVisible());
    QCOMPARE(server->signedInNames(), QList<QByteArray>{"Newbie"});
}

void tst_accountsession::editAndViewTheProfile()
{
    // The editor must open filled with the account signed in by registerAndSignIn.
    editprofile *editor = core->profileEditor;
    core->mainWindow->buttonEditProfile_clicked();
    QTRY_VERIFY(editor->window->isVisible());
    QCOMPARE(editor->txtNickName->text(), QStringLiteral("Newbie"));
    // The angle brackets check that the residence returns from the server and goes into
    // translateArgText exactly as it was typed.
    editor->txtResidence->setText(QStringLiteral("Stormwind <keep>"));
    QTest::mouseClick(editor->cmdChange, Qt::LeftButton);

    // A second later the own profile comes back, with the avatar from the
    // server's HTTP side.
    profile *page = core->profileWindow;
    QTRY_VERIFY(page->window->isVisible());
    QCOMPARE(page->lblName->text(), QStringLiteral("Newbie"));
    QCOMPARE(page->txtResidence->text(), core->context->translateArgText("PROFILE_RESIDENCY", "Stormwind <keep>"));
    QCOMPARE(page->txtLastLogin->text(), core->context->translateArgText("PROFILE_LASTLOGIN", "online"));
    // Waits until the page holds a downloaded avatar file and has no reply left pending, so the
    // file is complete before it is read.
    QTRY_VERIFY(page->avatarFile);
    QTRY_VERIFY(!page->reply);
    QFile shown(page->avatarFile->fileName());
    QVERIFY(shown.open(QIODevice::ReadOnly));
    // The file must match the server's picture for Newbie byte for byte, and the avatar's style
    // sheet must point at that file.
    QCOMPARE(shown.readAll(), DevServer::avatarPicture("Newbie"));
    QVERIFY(page->avatar->styleSheet().contains(page->avatarFile->fileName()));
    // Saving and showing the profile must raise no box at all.
    QCOMPARE(boxes(), QStringList());
}

void tst_accountsession::changeThePassword()
{
    // The account window must open with the name and email given at registration.
    edit_account *page = core->accountWindow;
    core->mainWindow->buttonEditAccount_clicked();
    QTRY_VERIFY(page->window->isVisible());
    QCOMPARE(page->txtName->text(), QStringLiteral("Newbie"));
    QCOMPARE(page->txtEmail->text(), QStringLiteral("new@example.org"));
    page->txtPasswordOld->setText(QStringLiteral("s3cret wörd"));
    page->txtPassword->setText(QStringLiteral("n3w"));
    page->txtPasswordConfirm->setText(QStringLiteral("n3w"));
    QTest::mouseClick(page->cmdChangePassword, Qt::LeftButton);
    QTRY_COMPARE(prompts->count(), 1);
    QCOMPARE(boxes(), QStringList{QStringLiteral("Your password was changed.")});
    // The answer leaves the entries as typed.
    QCOMPARE(page->txtPasswordOld->text(), QStringLiteral("s3cret wörd"));
    QCOMPARE(page->txtPassword->text(), QStringLiteral("n3w"));
    QCOMPARE(page->txtPasswordConfirm->text(), QStringLiteral("n3w"));
    // The password change frame 1582 must be logged with both password fields hidden.
    QVERIFY(session->log.join(QLatin1Char('\n')).contains(QLatin1String("1582 <hidden> <hidden>")));
}

void tst_accountsession::foundLeadAndLeaveAClan()
{
    // The test starts with no clan; the clans button opens the clans window and shows as toggled.
    MainWindow *main = core->mainWindow;
    QVERIFY(main->clanId.isEmpty());
    main->buttonClans_clicked();
    QVERIFY(core->clansWindow->window->isVisible());
    QVERIFY(main->buttonClans->toggled);
    QTest::mouseClick(core->clansWindow->cmdCreate, Qt::LeftButton);
    clanregister *founding = core->clanFounding;
    QVERIFY(founding->window->isVisible());
    founding->txtName->setText(QStringLiteral("Night Watch"));
    founding->txtTag->setText(QStringLiteral("NW"));
    founding->txtPrefix->setText(QStringLiteral("NW."));
    QTest::mouseClick(founding->cmdCreate, Qt::LeftButton);

    // Founded: the server's 3401 swaps the windows for the leader's.
    clanedit *leader = core->clanLeader;
    QTRY_VERIFY(leader->window->isVisible());
    QVERIFY(!founding->window->isVisible());
    QVERIFY(!core->clansWindow->window->isVisible());
    // The button's look follows: the leader's window is one of its own.
    QVERIFY(main->buttonClans->toggled);
    QVERIFY(main->clanAdmin);
    QCOMPARE(leader->lblName->text(), QStringLiteral("[NW] Night Watch"));
    // A freshly founded clan lists only its founder.
    QCOMPARE(listed(leader->lstPlayers), QStringList{"Newbie"});

    leader->txtInvite->setText(QStringLiteral("Thrall"));
    // Pressing Return sends the invitation. The member list must then fill from the server with
    // Thrall added.
    QTest::keyClick(leader->txtInvite, Qt::Key_Return);
    QTRY_COMPARE(listed(leader->lstPlayers), (QStringList{"Newbie", "Thrall"}));

    // Row 1 is Thrall, after Newbie. queueQuestion answers yes to the coming question in advance,
    // so the click completes with the box already recorded, and no QTRY is needed.
    leader->lstPlayers->setCurrentRow(1);
    prompts->queueQuestion(true);
    QTest::mouseClick(leader->cmdKick, Qt::LeftButton);
    QCOMPARE(boxes(), QStringList{QStringLiteral("Do you really wish to kick Thrall ?")});
    QTRY_COMPARE(listed(leader->lstPlayers), QStringList{"Newbie"});

    leader->txtDescription->setPlainText(QStringLiteral("We watch."));
    QTest::mouseClick(leader->cmdChange, Qt::LeftButton);
    QTRY_COMPARE(prompts->count(), 1);
    QCOMPARE(boxes(), QStringList{QStringLiteral("The clan's description was changed.")});

    // The clan view must show the description just saved, and it offers Leave to a member.
    QTest::mouseClick(leader->cmdShow, Qt::LeftButton);
    clanview *view = core->clanView;
    QTRY_VERIFY(view->window->isVisible());
    QCOMPARE(view->txtDescription->toPlainText(), QStringLiteral("We watch."));
    QVERIFY(view->cmdLeave->isVisible());

    // The leader leaves; the view closes and the client drops its clan id once the server
    // confirms.
    prompts->queueQuestion(true);
    QTest::mouseClick(view->cmdLeave, Qt::LeftButton);
    QCOMPARE(boxes(), QStringList{QStringLiteral("Do you really wish to leave your clan?")});
    QTRY_VERIFY(!view->window->isVisible());
    QTRY_VERIFY(main->clanId.isEmpty());
    // The clan is gone with its leader: so are its windows, and the clans
    // button offers to found one again.
    QVERIFY(!leader->window->isVisible());
    // With no clan, the clans button untoggles. The next two clicks then open and close only the
    // clans window, never the leader's window or the view.
    QVERIFY(!main->buttonClans->toggled);
    main->buttonClans_clicked();
    QVERIFY(core->clansWindow->window->isVisible());
    QVERIFY(main->buttonClans->toggled);
    QVERIFY(!leader->window->isVisible());
    QVERIFY(!view->window->isVisible());
    main->buttonClans_clicked();
    QVERIFY(!core->clansWindow->window->isVisible());
    QVERIFY(!main->buttonClans->toggled);
}

// Counts the marker in the lobby chat before sending, because earlier invitations stay in the
// text. It sends the frames in order and then a 3205 invitation, and waits up to 5 s for one more
// marker. It returns false on timeout. When the marker shows, the frames sent ahead of it have
// been handled.
bool tst_accountsession::arrive(const QList<QPair<QByteArray, QByteArray>> &frames)
{
    chatbase *lobby = core->mainWindow->chatAt(0);
    const QString marker = QStringLiteral("has invited you");
    const int before = lobby->txtChat->toPlainText().count(marker);
    for (const auto &frame : frames)
        fromServer(frame.first, frame.second);
    fromServer("3205", "-l -l -l mark");
    return QTest::qWaitFor([&] { return lobby->txtChat->toPlainText().count(marker) > before; }, 5000);
}

// Founds a clan only when the client has none, and waits up to 5 s for the admin flag and the
// leader's window. It then makes sure the leader's window is open and showing the current clan. An
// open window is first closed and then reopened, which asks the server again. The wait is for
// clanKey to equal clanId. Thrall is invited only when missing, so repeated calls across data rows
// reuse one clan. Any timeout returns false.
bool tst_accountsession::leadWithThrall()
{
    MainWindow *main = core->mainWindow;
    clanedit *leader = core->clanLeader;
    if (main->clanId.isEmpty()) {
        main->buttonClans_clicked();
        QTest::mouseClick(core->clansWindow->cmdCreate, Qt::LeftButton);
        clanregister *founding = core->clanFounding;
        founding->txtName->setText(QStringLiteral("Watch %1").arg(++foundings));
        founding->txtTag->setText(QStringLiteral("W%1").arg(foundings));
        founding->txtPrefix->setText(QStringLiteral("W."));
        QTest::mouseClick(founding->cmdCreate, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return main->clanAdmin && leader->window->isVisible(); }, 5000))
            return false;
    }
    // What the server holds, asked for again.
    if (leader->window->isVisible())
        main->buttonClans_clicked();
    main->buttonClans_clicked();
    if (!QTest::qWaitFor([&] { return leader->window->isVisible() && leader->clanKey == main->clanId.toLatin1(); },
                         5000))
        return false;
    if (listed(leader->lstPlayers).contains(QStringLiteral("Thrall")))
        return true;
    leader->txtInvite->setText(QStringLiteral("Thrall"));
    QTest::keyClick(leader->txtInvite, Qt::Key_Return);
    return QTest::qWaitFor([&] { return listed(leader->lstPlayers).contains(QStringLiteral("Thrall")); }, 5000);
}

// Twelve rows: four for kick and four for leave from the loop, plus four kick-only rows.
// "meanwhile" is a key into the frame table built in the test, and an empty key means that no
// frame arrives. "sent" says whether the answer frame must reach the server.
void tst_accountsession::answersHoldOnlyForWhatWasAsked_data()
{
    QTest::addColumn<bool>("kick"); // else leave
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("sent");

    // Row names join the action and the case, e.g. "kick, nothing" or "leave, no clan".
    for (bool kick : {true, false}) {
        const char *what = kick ? "kick, " : "leave, ";
        QTest::addRow("%snothing", what) << kick << QString() << true;
        QTest::addRow("%sanother clan", what) << kick << QStringLiteral("3301 other") << false;
        QTest::addRow("%sno clan", what) << kick << QStringLiteral("3301 none") << false;
        QTest::addRow("%sthe same clan again", what) << kick << QStringLiteral("3301 same") << true;
    }
    // The 1568 member record and the 3403 removal only concern the member being kicked, so these
    // rows are kick-only.
    QTest::newRow("kick, another clan's record") << true << QStringLiteral("1568 other") << false;
    QTest::newRow("kick, the clan's record again") << true << QStringLiteral("1568 same") << true;
    QTest::newRow("kick, the member removed") << true << QStringLiteral("3403 Thrall") << false;
    QTest::newRow("kick, another player removed") << true << QStringLiteral("3403 Jaina") << true;
}

// A question box lets chat frames through while it is open: the clan can
// change under it. The answer holds only for the clan and the member asked
// about.
void tst_accountsession::answersHoldOnlyForWhatWasAsked()
{
    QFETCH(bool, kick);
    QFETCH(QString, meanwhile);
    QFETCH(bool, sent);

    MainWindow *main = core->mainWindow;
    clanedit *leader = core->clanLeader;
    clanview *view = core->clanView;
    QVERIFY(leadWithThrall());
    // ownClan rebuilds, from what the client holds, the 3301 payload for its own clan. "3301 same"
    // sends it mid-question, and the end of the test sends it again to restore the state.
    const QByteArray clanId = main->clanId.toLatin1();
    const QByteArray ownClan = clanId + " 1 " + ChatServerStandIn::textField(main->clanName.toUtf8()) + ' ' +
                               ChatServerStandIn::textField(main->clanTag.toUtf8());
    // Builds a 1568 clan record: the key, the name "Other", fixed fields, the member count, then
    // each member's name followed by " 0". For example, record(clanId, {"Newbie", "Jaina",
    // "Thrall"}) carries the count 3.
    auto record = [](const QByteArray &key, const QList<QByteArray> &members) {
        QByteArray out =
            key + ' ' + ChatServerStandIn::textField("Other") + " -l -l 0 " + QByteArray::number(members.size());
        for (const QByteArray &m : members)
            out += ' ' + ChatServerStandIn::textField(m) + " 0";
        return out;
    };
    // Adding 1000 gives a key unlike the own clan's; for a clan id of 7 it is 1007.
    const QByteArray otherKey = QByteArray::number(clanId.toInt() + 1000);
    const QMap<QString, QPair<QByteArray, QByteArray>> frames{
        {"3301 other", {"3301", otherKey + " 1 " + ChatServerStandIn::textField("Other") + " -l"}},
        {"3301 none", {"3301", QByteArray()}},
        {"3301 same", {"3301", ownClan}},
        {"1568 other", {"1568", record(otherKey, {"Newbie", "Thrall"})}},
        {"1568 same", {"1568", record(clanId, {"Newbie", "Jaina", "Thrall"})}},
        {"3403 Thrall", {"3403", ChatServerStandIn::textField("Thrall")}},
        {"3403 Jaina", {"3403", ChatServerStandIn::textField("Jaina")}}};

    // Leaving goes through the clan view's Leave button. Kicking selects Thrall's row, whose
    // position depends on the current list.
    if (!kick) {
        QTest::mouseClick(leader->cmdShow, Qt::LeftButton);
        QTRY_VERIFY(view->window->isVisible() && view->cmdLeave->isVisible());
    } else {
        leader->lstPlayers->setCurrentRow(listed(leader->lstPlayers).indexOf(QStringLiteral("Thrall")));
    }
    ChatServerStandIn *chat = server->chat();
    // Frames received before the click are skipped, so only what the client sends from here on is
    // judged.
    const int mark = chat->receivedFrames().size();
    bool asked = false;
    bool arrived = false;
    {
        // ModalPrompts is in effect only inside this block, while the click runs. The handler
        // ignores boxes that are not questions. It delivers the meanwhile frame while the question
        // is still open, then answers yes.
        testenv::ModalPrompts modal;
        modal.setHandler([&](testenv::ModalPrompts &p, const testenv::PromptRecord &box) {
            if (box.kind != testenv::PromptRecord::Question)
                return;
            asked = true;
            arrived = arrive(meanwhile.isEmpty() ? QList<QPair<QByteArray, QByteArray>>()
                                                 : QList<QPair<QByteArray, QByteArray>>{frames.value(meanwhile)});
            p.answer(true);
        });
        QTest::mouseClick(kick ? leader->cmdKick : view->cmdLeave, Qt::LeftButton);
    }
    // The scripted prompts are set back, and anything recorded during the modal part is dropped
    // before the next check.
    platform::setPrompts(prompts);
    prompts->clear();
    // asked proves the question was shown; arrived proves that the meanwhile frame was handled
    // before the answer.
    QVERIFY(asked);
    QVERIFY(arrived);

    // The frames sent from the answer on; "/users" marks the end.
    main->channelmessageEntered(main->chatAt(0), "/users");
    // Once the 1548 sent for /users has reached the server, every frame the client sent before it
    // is in the received list.
    QVERIFY(chat->waitForFrame("1548"));
    QList<QByteArray> answers;
    const QList<ChatServerStandIn::Frame> &all = chat->receivedFrames();
    // Only kick (3204) and leave (3207) bodies sent since the mark are kept.
    for (int i = mark; i < all.size(); ++i)
        if (all.at(i).id == "3204" || all.at(i).id == "3207")
            answers << all.at(i).body;
    // The kick body carries Thrall's name field, while the leave body is the bare id.
    const QByteArray answer = kick ? "3204 " + ChatServerStandIn::textField("Thrall") : QByteArray("3207");
    QCOMPARE(answers, sent ? QList<QByteArray>{answer} : QList<QByteArray>());

    // A leave that was sent empties the clan id. In every other row, the server's own clan is sent
    // again, so the client ends where the next row's leadWithThrall expects.
    if (sent && !kick) {
        QTRY_VERIFY(main->clanId.isEmpty());
    } else {
        // The client goes back to the clan the server holds.
        QVERIFY(arrive({{"3301", ownClan}}));
        QCOMPARE(main->clanId, QString::fromLatin1(clanId));
    }
    // Hides the clan view so the next row starts with it closed.
    view->window->hide();
}

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(tst_accountsession)
#include "tst_accountsession.moc"
