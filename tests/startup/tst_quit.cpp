// The exit paths of a built client: which of them save the windows through
// the shutdown dialog, and what each leaves behind.
#include "appcore.h"
#include "fconnect.h"
#include "platform.h"
#include "prompts.h"
#include "registration.h"
#include "startup.h"
#include "testenv.h"
#include "widget_base.h"

#include <QtTest>

class tst_quit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void closingTheRegistrationWindowEndsAtOnce();
    void fatalCodesSkipTheShutdownDialog();
    void exitFromTheMainWindowSavesWithoutSoundWhenSwitchedOff();

private:
    int windowStateFiles() const
    {
        return QDir(box->file(QStringLiteral("program/data/local/ui"))).entryList(QDir::Files).size();
    }

    testenv::Sandbox *box = nullptr;
    testenv::ScriptedPrompts *prompts = nullptr;
    QString previousFolder;
    QList<int> codes;
    QStringList sounds;
};

void tst_quit::initTestCase()
{
    box = new testenv::Sandbox;
    prompts = new testenv::ScriptedPrompts;
    // No log, no shutdown sound; the forms run on the built-in layout.
    QVERIFY(box->write(QStringLiteral("program/Preferences"), "CLIENT_LOG = 0\r\nSOUND_SHUTDOWN = 0\r\n"));
    platform::setExitHandler([this](int code) { codes << code; });
    platform::setSoundHandler([this](const QString &file) { sounds << file; });
    previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(box->file(QStringLiteral("program"))));
    QVERIFY(startup::start(*qApp, {QStringLiteral("-patched")}));
    QVERIFY(codes.isEmpty());
}

void tst_quit::cleanupTestCase()
{
    QDir::setCurrent(previousFolder);
    delete prompts;
    delete box;
}

void tst_quit::closingTheRegistrationWindowEndsAtOnce()
{
    appcore *core = appcore::instance();
    widget_base *w = core->registrationWindow->window;
    w->show();
    w->close();
    QCOMPARE(codes, QList<int>{105});
    QVERIFY(!core->quitting);
    QCOMPARE(windowStateFiles(), 0);
    codes.clear();
}

void tst_quit::fatalCodesSkipTheShutdownDialog()
{
    appcore *core = appcore::instance();
    QVERIFY(core->connectWindow->window->isVisible());
    core->quit(77);
    QCOMPARE(codes, QList<int>{77});
    QVERIFY(core->quitting);
    QCOMPARE(windowStateFiles(), 0);
    QVERIFY(core->connectWindow->window->isVisible());
    // The LAN games page goes on every path through quit.
    QVERIFY(!core->lanGames);
    QVERIFY(!QDir(box->file(QStringLiteral("program/logs"))).exists());
    codes.clear();
}

void tst_quit::exitFromTheMainWindowSavesWithoutSoundWhenSwitchedOff()
{
    appcore *core = appcore::instance();
    core->quit(103);
    QCOMPARE(codes, QList<int>{103});
    QVERIFY(sounds.isEmpty());
    // Sixteen pages are left after the LAN games page went.
    QCOMPARE(windowStateFiles(), 16);
    QVERIFY(!core->connectWindow->window->isVisible());
}

QTEST_MAIN(tst_quit)
#include "tst_quit.moc"
