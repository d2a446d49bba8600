// The exit paths of a built client: which of them save the windows through
// the shutdown dialog, and what each leaves behind.
#include "appcore.h"
#include "clientrun.h"
#include "fconnect.h"
#include "httpserver.h"
#include "login.h"
#include "ovxwidget.h"
#include "platform.h"
#include "profile.h"
#include "registration.h"
#include "startup.h"
#include "widget_base.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QTemporaryFile>
#include <QtTest>

class tst_quit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowTypeChoosesSkinnedFrames();
    void closingTheRegistrationWindowEndsAtOnce();
    void fatalCodesSkipTheShutdownDialog();
    void exitFromTheMainWindowSavesWithoutSoundWhenSwitchedOff();
    void noAvatarPictureOutlivesTheExit_data();
    void noAvatarPictureOutlivesTheExit();
    void closingTheLoginWindowEndsThroughTheShutdownDialog();

private:
    // The downloaded avatar pictures in the cache folder.
    static QStringList avatarFiles()
    {
        return QDir(platform::cacheFolder()).entryList({QStringLiteral("avatar-*")}, QDir::Files);
    }
    int windowStateFiles() const
    {
        return QDir(run->box.file(QStringLiteral("program/data/local/ui"))).entryList(QDir::Files).size();
    }

    testenv::ClientRun *run = nullptr;
};

void tst_quit::initTestCase()
{
    run = new testenv::ClientRun;
    // The settings live in the documents folder (no log, no shutdown sound);
    // the frame choice is read from the program folder's file all the same.
    platform::setRegistryValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvane\\OVX"), QStringLiteral("Battlenet"),
                               QStringLiteral("1"));
    QVERIFY(run->box.write(QStringLiteral("documents/Preferences"), "CLIENT_LOG = 0\r\nSOUND_SHUTDOWN = 0\r\n"));
    QVERIFY(run->box.write(QStringLiteral("program/Preferences"), "WINDOW_TYPE = 1\r\nSOUND_SHUTDOWN = 1\r\n"));
    QVERIFY(run->enterProgramFolder());
    QVERIFY(startup::start(*qApp, {QStringLiteral("-patched")}));
    QVERIFY(run->codes.isEmpty());
}

void tst_quit::cleanupTestCase()
{
    delete run;
}

void tst_quit::windowTypeChoosesSkinnedFrames()
{
    const QList<widget_class *> &pages = appcore::instance()->pages;
    QCOMPARE(pages.size(), 17);
    for (widget_class *page : pages)
        QVERIFY2(qobject_cast<ovxwidget *>(page->window), qPrintable(page->window->objectName()));
}

void tst_quit::closingTheRegistrationWindowEndsAtOnce()
{
    appcore *core = appcore::instance();
    widget_base *w = core->registrationWindow->window;
    w->show();
    w->close();
    QCOMPARE(run->codes, QList<int>{105});
    QVERIFY(!core->quitting);
    QCOMPARE(windowStateFiles(), 0);
    run->codes.clear();
}

void tst_quit::fatalCodesSkipTheShutdownDialog()
{
    appcore *core = appcore::instance();
    QVERIFY(core->connectWindow->window->isVisible());
    core->quit(77);
    QCOMPARE(run->codes, QList<int>{77});
    QVERIFY(core->quitting);
    QCOMPARE(windowStateFiles(), 0);
    QVERIFY(core->connectWindow->window->isVisible());
    // The LAN games page goes on every path through quit.
    QVERIFY(!core->lanGames);
    QVERIFY(!QDir(run->box.file(QStringLiteral("program/logs"))).exists());
    run->codes.clear();
}

void tst_quit::exitFromTheMainWindowSavesWithoutSoundWhenSwitchedOff()
{
    appcore *core = appcore::instance();
    // Closing another window while the dialog runs changes nothing.
    QTimer::singleShot(50, core->loginWindow->window, [core] { core->loginWindow->window->close(); });
    core->quit(103);
    QCOMPARE(run->codes, QList<int>{103});
    QVERIFY(run->sounds.isEmpty());
    // Sixteen pages are left after the LAN games page went.
    QCOMPARE(windowStateFiles(), 16);
    QVERIFY(!core->connectWindow->window->isVisible());
}

void tst_quit::noAvatarPictureOutlivesTheExit_data()
{
    QTest::addColumn<bool>("duringTheDialog"); // the profile comes while the dialog runs; else before the exit

    QTest::newRow("profile while the dialog runs") << true;
    QTest::newRow("download running at the exit") << false;
}

void tst_quit::noAvatarPictureOutlivesTheExit()
{
    QFETCH(bool, duringTheDialog);
    appcore *core = appcore::instance();
    profile *page = core->profileWindow;

    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    HttpServerStandIn http;
    QVERIFY(http.listen());
    HttpServerStandIn::Route route;
    route.body = png;
    // Answered while the dialog runs.
    route.delayMs = duringTheDialog ? 0 : 300;
    http.setRoute("/a.png", route);
    QByteArray record = "x";
    for (int i = 0; i < 10; ++i)
        record += " -l";
    record += ' ' + http.url(QStringLiteral("/a.png")).toUtf8().toHex() + " 0 -1 0 0";

    run->codes.clear();
    const QStringList before = avatarFiles();
    bool quitRuns = false;
    bool storedMeanwhile = false;
    QObject guard;
    // Runs after the page's own handling of the same finish.
    connect(page->network, &QNetworkAccessManager::finished, &guard, [&] {
        storedMeanwhile =
            storedMeanwhile || (quitRuns && page->avatarFile && QFile::exists(page->avatarFile->fileName()));
    });
    if (duringTheDialog) {
        QTimer::singleShot(100, &guard, [&] { page->setData(record); });
    } else {
        page->setData(record);
        QVERIFY(http.waitForRequests(1));
    }
    quitRuns = true;
    core->quit(103);
    quitRuns = false;
    QCOMPARE(run->codes, QList<int>{103});
    run->codes.clear();
    QCOMPARE(http.requests().size(), 1);
    // A picture stored while the dialog ran is gone with the rest.
    QCOMPARE(storedMeanwhile, duringTheDialog);
    QVERIFY(!page->reply);
    QVERIFY(!page->avatarFile);
    QCOMPARE(avatarFiles(), before);
}

void tst_quit::closingTheLoginWindowEndsThroughTheShutdownDialog()
{
    appcore *core = appcore::instance();
    QVERIFY(QDir(run->box.file(QStringLiteral("program/data/local/ui"))).removeRecursively());
    run->codes.clear();
    widget_base *w = core->loginWindow->window;
    w->show();
    // As the user's click on the frame's close button does.
    w->close();
    QCOMPARE(run->codes, QList<int>{104});
    // The dialog saved every window and hid this one.
    QCOMPARE(windowStateFiles(), 16);
    QVERIFY(!w->isVisible());
}

QTEST_MAIN(tst_quit)
#include "tst_quit.moc"
