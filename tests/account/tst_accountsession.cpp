// The whole client against the dev server: registering from the login
// window, the profile editor and the profile with its avatar, the account
// window, and a clan founded, led and left.
#include "appcore.h"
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

QStringList listed(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

class tst_accountsession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void registerAndSignIn();
    void editAndViewTheProfile();
    void changeThePassword();
    void foundLeadAndLeaveAClan();

private:
    // The boxes shown since the last call.
    QStringList boxes();

    testenv::DevSession *session = nullptr;
    testenv::ScriptedPrompts *prompts = nullptr;
    DevServer *server = nullptr;
    appcore *core = nullptr;
};

QStringList tst_accountsession::boxes()
{
    QStringList out;
    for (const auto &b : prompts->boxes())
        out << b.second;
    prompts->clear();
    return out;
}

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
    QVERIFY(session->codes.isEmpty());
    delete session;
}

void tst_accountsession::registerAndSignIn()
{
    login *loginPage = core->loginWindow;
    registration *page = core->registrationWindow;
    QTest::mouseClick(loginPage->cmdRegister, Qt::LeftButton);
    QVERIFY(page->window->isVisible());
    QVERIFY(!loginPage->window->isVisible());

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
    QTest::mouseClick(page->cmdRegister, Qt::LeftButton);
    QTRY_COMPARE(prompts->count(), 1);
    QCOMPARE(boxes(), QStringList{QStringLiteral("The account name Tamwick is already taken.")});
    QVERIFY(page->window->isVisible());
    QVERIFY(page->cmdRegister->isEnabled());
    QCOMPARE(page->txtPass->text(), QStringLiteral("s3cret wörd"));
    QCOMPARE(page->txtPass2->text(), QStringLiteral("s3cret wörd"));

    // A display name that is not the account name (the profile editor would
    // refuse every save of that account) is refused, with the rule.
    fill(QStringLiteral("Newbie"));
    page->txtNickName->setText(QStringLiteral("Someone"));
    QTest::mouseClick(page->cmdRegister, Qt::LeftButton);
    QTRY_COMPARE(prompts->count(), 1);
    QCOMPARE(boxes(), QStringList{QStringLiteral(
                          "Your display name must be your account name; only its letter case may differ.")});
    QVERIFY(page->window->isVisible());

    fill(QStringLiteral("Newbie"));
    QTest::mouseClick(page->cmdRegister, Qt::LeftButton);
    QTRY_VERIFY(loginPage->window->isVisible());
    QCOMPARE(boxes(), QStringList{QStringLiteral("Your account was registered successfully.")});
    QVERIFY(!page->window->isVisible());
    QCOMPARE(loginPage->txtUser->text(), QStringLiteral("Newbie"));
    // The password is in no log line, neither as text nor as hex.
    const QString all = session->log.join(QLatin1Char('\n'));
    QVERIFY(all.contains(QLatin1String("1005 4e6577626965 4e6577626965 <hidden>")));
    QVERIFY(!all.contains(QString::fromLatin1(QByteArray("s3cret wörd").toHex())));

    loginPage->txtPassword->setText(QStringLiteral("wrong"));
    QTest::mouseClick(loginPage->cmdLogin, Qt::LeftButton);
    QTRY_COMPARE(prompts->count(), 1);
    QCOMPARE(boxes(), QStringList{QStringLiteral("The password is not right.")});
    QTRY_VERIFY(loginPage->cmdLogin->isEnabled());
    loginPage->txtPassword->setText(QStringLiteral("s3cret wörd"));
    QTest::mouseClick(loginPage->cmdLogin, Qt::LeftButton);
    QTRY_VERIFY(core->mainWindow->window->isVisible());
    QCOMPARE(server->signedInNames(), QList<QByteArray>{"Newbie"});
}

void tst_accountsession::editAndViewTheProfile()
{
    editprofile *editor = core->profileEditor;
    core->mainWindow->buttonEditProfile_clicked();
    QTRY_VERIFY(editor->window->isVisible());
    QCOMPARE(editor->txtNickName->text(), QStringLiteral("Newbie"));
    editor->txtResidence->setText(QStringLiteral("Stormwind <keep>"));
    QTest::mouseClick(editor->cmdChange, Qt::LeftButton);

    // A second later the own profile comes back, with the avatar from the
    // server's HTTP side.
    profile *page = core->profileWindow;
    QTRY_VERIFY(page->window->isVisible());
    QCOMPARE(page->lblName->text(), QStringLiteral("Newbie"));
    QCOMPARE(page->txtResidence->text(), core->context->translateArgText("PROFILE_RESIDENCY", "Stormwind <keep>"));
    QCOMPARE(page->txtLastLogin->text(), core->context->translateArgText("PROFILE_LASTLOGIN", "online"));
    QTRY_VERIFY(page->avatarFile);
    QTRY_VERIFY(!page->reply);
    QFile shown(page->avatarFile->fileName());
    QVERIFY(shown.open(QIODevice::ReadOnly));
    QCOMPARE(shown.readAll(), DevServer::avatarPicture("Newbie"));
    QVERIFY(page->avatar->styleSheet().contains(page->avatarFile->fileName()));
    QCOMPARE(boxes(), QStringList());
}

void tst_accountsession::changeThePassword()
{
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
    QVERIFY(session->log.join(QLatin1Char('\n')).contains(QLatin1String("1582 <hidden> <hidden>")));
}

void tst_accountsession::foundLeadAndLeaveAClan()
{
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
    // The button's look follows: no window of its own is open.
    QVERIFY(!main->buttonClans->toggled);
    QVERIFY(main->clanAdmin);
    QCOMPARE(leader->lblName->text(), QStringLiteral("[NW] Night Watch"));
    QCOMPARE(listed(leader->lstPlayers), QStringList{"Newbie"});

    leader->txtInvite->setText(QStringLiteral("Thrall"));
    QTest::keyClick(leader->txtInvite, Qt::Key_Return);
    QTRY_COMPARE(listed(leader->lstPlayers), (QStringList{"Newbie", "Thrall"}));

    leader->lstPlayers->setCurrentRow(1);
    prompts->queueQuestion(true);
    QTest::mouseClick(leader->cmdKick, Qt::LeftButton);
    QCOMPARE(boxes(), QStringList{QStringLiteral("Do you really wish to kick Thrall ?")});
    QTRY_COMPARE(listed(leader->lstPlayers), QStringList{"Newbie"});

    leader->txtDescription->setPlainText(QStringLiteral("We watch."));
    QTest::mouseClick(leader->cmdChange, Qt::LeftButton);
    QTRY_COMPARE(prompts->count(), 1);
    QCOMPARE(boxes(), QStringList{QStringLiteral("The clan's description was changed.")});

    QTest::mouseClick(leader->cmdShow, Qt::LeftButton);
    clanview *view = core->clanView;
    QTRY_VERIFY(view->window->isVisible());
    QCOMPARE(view->txtDescription->toPlainText(), QStringLiteral("We watch."));
    QVERIFY(view->cmdLeave->isVisible());

    prompts->queueQuestion(true);
    QTest::mouseClick(view->cmdLeave, Qt::LeftButton);
    QCOMPARE(boxes(), QStringList{QStringLiteral("Do you really wish to leave your clan?")});
    QTRY_VERIFY(!view->window->isVisible());
    QTRY_VERIFY(main->clanId.isEmpty());
    // The clan is gone with its leader: so are its windows, and the clans
    // button offers to found one again.
    QVERIFY(!leader->window->isVisible());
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

QTEST_MAIN(tst_accountsession)
#include "tst_accountsession.moc"
