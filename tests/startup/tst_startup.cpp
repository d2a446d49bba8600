// The whole client built in this process, the way the updater starts it,
// and ended by closing its connect window.
#include "appcore.h"
#include "clientrun.h"
#include "fconnect.h"
#include "pingc.h"
#include "platform.h"
#include "programcopy.h"
#include "servers.h"
#include "startup.h"
#include "widget_base.h"
#include "widget_class.h"

#include <QtTest>

namespace {

// The page list's order, by form.
QStringList forms()
{
    // Index 1 is connect, which the page list check compares with connectWindow.
    return {"main",         "connect",      "library",     "login",        "register", "profile",
            "edit_account", "edit_profile", "preferences", "acp_channel",  "servers",  "friends",
            "channels",     "clans",        "clanedit",    "clanregister", "clanview"};
}

} // namespace

class tst_startup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void logNameIsTheTimeWithoutPadding_data();
    void logNameIsTheTimeWithoutPadding();
    void buildsEveryPageAndShowsTheConnectWindow();
    void keepsAPrivateLog();
    void closingTheConnectWindowEndsThroughTheShutdownDialog();

private:
    // Shared by all tests. QtTest runs the slots in declared order, and these tests rely on it.
    // The client started in buildsEveryPageAndShowsTheConnectWindow is inspected by
    // keepsAPrivateLog and ended by the last test.
    testenv::ClientRun *run = nullptr;
};

void tst_startup::initTestCase()
{
    run = new testenv::ClientRun;
    const QString program = run->box.file(QStringLiteral("program"));
    // The data files are copied into the sandbox's program folder, which the client is run from.
    QVERIFY(programcopy::copyData(QStringLiteral(OVX_PROGRAM_DIR), program));
    QVERIFY(run->box.write(QStringLiteral("program/Preferences"), "CLIENT_LOG = 1\r\n"));
    QVERIFY(run->box.write(QStringLiteral("program/avatar.temp"), "x"));
    // Any updater start fails, which would bring up a prompt; the start test expects none.
    platform::setStartDetached([](const QString &, const QStringList &, const QString &) { return false; });
    // The log is named after the time of the start.
    platform::setCurrentDateTime(QDateTime(QDate(2011, 3, 5), QTime(9, 4, 7)));
    QVERIFY(run->enterProgramFolder());
}

void tst_startup::cleanupTestCase()
{
    delete run;
}

void tst_startup::logNameIsTheTimeWithoutPadding_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QByteArray>("name");
    // The fields run day.month.year - hour.minute.second, each without a leading zero, so a
    // one-digit field stays one character.
    QTest::newRow("two digits") << QDateTime(QDate(2011, 9, 13), QTime(21, 5, 33)) << QByteArray("13.9.2011 - 21.5.33");
    QTest::newRow("one digit") << QDateTime(QDate(2011, 3, 5), QTime(9, 4, 7)) << QByteArray("5.3.2011 - 9.4.7");
}

void tst_startup::logNameIsTheTimeWithoutPadding()
{
    QFETCH(QDateTime, when);
    QFETCH(QByteArray, name);
    QCOMPARE(startup::logName(when), name);
}

void tst_startup::buildsEveryPageAndShowsTheConnectWindow()
{
    // start returns true only on the client path, with -patched first.
    QVERIFY(startup::start(*qApp, {QStringLiteral("-patched")}));
    QVERIFY2(run->codes.isEmpty(), "no page may fail to build");
    QCOMPARE(run->prompts.count(), 0);

    appcore *core = appcore::instance();
    // Closing the last window must not end the application; ending goes through the client's own
    // quit paths.
    QVERIFY(!QApplication::quitOnLastWindowClosed());
    QVERIFY(!core->quitting);
    const QStringList forms = ::forms();
    QCOMPARE(core->pages.size(), forms.size());
    for (int i = 0; i < forms.size(); ++i) {
        widget_base *w = core->pages[i]->window;
        QVERIFY(w);
        QCOMPARE(w->objectName(), forms[i]);
        QVERIFY2(!w->windowTitle().isEmpty() && !w->windowTitle().contains(QStringLiteral("#UNDEFINED")),
                 qPrintable(forms[i] + QStringLiteral(": ") + w->windowTitle()));
        // Of the seventeen pages, only connect is shown after the start.
        QCOMPARE(w->isVisible(), forms[i] == QStringLiteral("connect"));
        QVERIFY(w->container->findChildren<QWidget *>().size() > 0);
    }
    QCOMPARE(core->pages[1], static_cast<widget_class *>(core->connectWindow));
    // The LAN games pinger thread is already running after the start.
    QVERIFY(core->lanGames && core->lanGames->pinger && core->lanGames->pinger->isRunning());
    QVERIFY(!QApplication::windowIcon().isNull());
}

void tst_startup::keepsAPrivateLog()
{
    appcore *core = appcore::instance();
    QVERIFY(core->logging);
    QCOMPARE(core->logName, QByteArray("5.3.2011 - 9.4.7"));
    // While the client runs, its log carries the CRASH suffix; a normal end leaves only the plain
    // .txt name, as the last test checks.
    const QString crash = run->box.file(QStringLiteral("program/logs/5.3.2011 - 9.4.7 --- CRASH.txt"));
    QVERIFY2(QFile::exists(crash), qPrintable(crash));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // No group or other bit may be set, so only the owner can read the log.
    QCOMPARE(QFile::permissions(crash) & others, QFileDevice::Permissions());

    core->log("CH> 1234|abc");
    core->log("<CH");
    QFile f(crash);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Each logged line is appended with a CRLF ending.
    QVERIFY(f.readAll().endsWith("CH> 1234|abc\r\n<CH\r\n"));
}

void tst_startup::closingTheConnectWindowEndsThroughTheShutdownDialog()
{
    appcore *core = appcore::instance();
    // The QPointer turns null when the pinger is deleted, and the spy counts its thread's finished
    // signal.
    QPointer<pingc> worker = core->lanGames->pinger;
    QSignalSpy stopped(worker.data(), &QThread::finished);
    const QString crash = run->box.file(QStringLiteral("program/logs/")) + QString::fromUtf8(core->logName) +
                          QStringLiteral(" --- CRASH.txt");

    // As the user's click on the frame's close button does.
    core->connectWindow->window->close();

    // 104 is the code for closing the connect window.
    QCOMPARE(run->codes, QList<int>{104});
    QVERIFY(core->quitting);
    // The pinger thread finished once and was deleted, and the LAN games page went with it.
    QCOMPARE(stopped.count(), 1);
    QVERIFY(worker.isNull());
    QVERIFY(!core->lanGames);
    // The shutdown sound is on by default.
    QCOMPARE(run->sounds, QStringList{run->box.file(QStringLiteral("program/sound/shutdown.wav"))});

    // The deleted page left the list with it.
    QCOMPARE(core->pages.size(), 16);
    for (widget_class *page : core->pages)
        QVERIFY2(!page->window->isVisible(), qPrintable(page->window->objectName()));
    // Every one of the seventeen forms has a state file, also the page that was deleted from the
    // list.
    for (const QString &form : forms()) {
        QVERIFY2(QFile::exists(run->box.file(QStringLiteral("program/data/local/ui/") + form + QStringLiteral(".cfg"))),
                 qPrintable(form));
    }
    // The CRASH-named log is gone and the plain .txt log is there.
    QVERIFY(!QFile::exists(crash));
    QVERIFY(QFile::exists(run->box.file(QStringLiteral("program/logs/")) + QString::fromUtf8(core->logName) +
                          QStringLiteral(".txt")));
    QVERIFY(!QFile::exists(run->box.file(QStringLiteral("program/avatar.temp"))));

    // Lines after the shutdown reach the debug output only.
    core->log("late");
}

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
