#include "platform.h"
#include "prompts.h"
#include "testenv.h"

#include <QtTest>

class tst_platform : public QObject {
    Q_OBJECT
private slots:
    void testClockMovesOnlyWhenAdvanced();
    void registryRoundTripKeepsFullPath();
    void exitAndStartAreObservable();
    void programFileName();
    void deletionWaitsForOpenPrompts();
};

void tst_platform::testClockMovesOnlyWhenAdvanced()
{
    testenv::Sandbox box;
    platform::setTestClock(true);
    qint64 t0 = platform::monotonicMs();
    platform::advanceTestClock(30001);
    QCOMPARE(platform::monotonicMs() - t0, qint64(30001));
    platform::setTestClock(false);
    QVERIFY(platform::monotonicMs() >= 0);
}

void tst_platform::registryRoundTripKeepsFullPath()
{
    testenv::Sandbox box;
    const QString a = QStringLiteral("HKEY_CURRENT_USER\\Software\\Blizzard Entertainment\\Warcraft III");
    const QString b = QStringLiteral("HKEY_CURRENT_USER\\Software\\Blizzard Entertainment");
    platform::setRegistryValue(a, QStringLiteral("User"), QStringLiteral("x/y"));
    platform::setRegistryValue(b, QStringLiteral("User"), QStringLiteral("other"));
    QCOMPARE(platform::registryValue(a, QStringLiteral("User")).toString(), QStringLiteral("x/y"));
    QCOMPARE(platform::registryValue(a, QStringLiteral("Missing"), 7).toInt(), 7);
    platform::removeRegistryValue(a, QStringLiteral("User"));
    QVERIFY(!platform::registryValue(a, QStringLiteral("User")).isValid());
    // Nothing is written into the working folder.
    QVERIFY(!QFile::exists(QStringLiteral("HKEY_CURRENT_USER")));
}

void tst_platform::exitAndStartAreObservable()
{
    testenv::Sandbox box;
    int code = -1;
    platform::setExitHandler([&](int c) { code = c; });
    platform::exitProcess(28);
    QCOMPARE(code, 28);

    QString prog, dir;
    platform::setStartDetached([&](const QString &p, const QStringList &args, const QString &wd) {
        prog = p;
        dir = wd;
        return args.isEmpty();
    });
    QVERIFY(platform::startDetached(QStringLiteral("a"), {}, QStringLiteral("b")));
    QCOMPARE(prog, QStringLiteral("a"));
    QCOMPARE(dir, QStringLiteral("b"));
}

void tst_platform::programFileName()
{
#ifdef Q_OS_WIN
    QCOMPARE(platform::programFileName(QStringLiteral("ovxp")), QStringLiteral("ovxp.exe"));
#else
    QCOMPARE(platform::programFileName(QStringLiteral("ovxp")), QStringLiteral("ovxp"));
#endif
}

void tst_platform::deletionWaitsForOpenPrompts()
{
    // Handed over inside a box that runs inside another: kept while either
    // is open, even when the deferred deletions are sent meanwhile.
    QPointer<QObject> inner = new QObject;
    QPointer<QObject> outer = new QObject;
    bool keptInInner = false;
    bool keptInOuter = false;
    {
        testenv::ModalPrompts modal;
        modal.setHandler([&](testenv::ModalPrompts &p, const testenv::PromptRecord &box) {
            if (box.title == QLatin1String("outer")) {
                platform::prompts().information(nullptr, QStringLiteral("inner"), QString());
                platform::deleteWhenPromptsClosed(outer);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                keptInOuter = inner && outer;
            } else {
                platform::deleteWhenPromptsClosed(inner);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                keptInInner = bool(inner);
            }
            p.accept();
        });
        QVERIFY(platform::prompts().question(nullptr, QStringLiteral("outer"), QString()));
        QCOMPARE(modal.count(), 2);
    }
    QVERIFY(keptInInner);
    QVERIFY(keptInOuter);
    QTRY_VERIFY(!inner && !outer);

    // With no box open it goes with the next events.
    QPointer<QObject> now = new QObject;
    platform::deleteWhenPromptsClosed(now);
    QTRY_VERIFY(!now);
}

QTEST_MAIN(tst_platform)
#include "tst_platform.moc"
