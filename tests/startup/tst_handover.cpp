/*
 * Tests the start-up decision: only "-patched" as the exact first argument runs the client. Every
 * other argument list hands over to the updater in program/ovxp, ends with exit code 28 and builds
 * none of the client. The exit and start-detached hooks of platform are replaced by lambdas that
 * record their calls, and ScriptedPrompts records message boxes. This lets the tests check the
 * program, arguments, working folder and prompts without starting or ending anything. When the
 * updater fails to start, the user gets one parentless Fatal Error box and the exit still follows.
 */
#include "appcore.h"
#include "platform.h"
#include "prompts.h"
#include "startup.h"
#include "testenv.h"

#include <QtTest>

class tst_handover : public QObject {
    Q_OBJECT
private slots:
    void onlyPatchedAsFirstArgumentRunsTheClient_data();
    void onlyPatchedAsFirstArgumentRunsTheClient();
    void startsTheUpdaterAndEnds_data();
    void startsTheUpdaterAndEnds();
    void failedStartTellsTheUserAndStillEnds();
};

void tst_handover::onlyPatchedAsFirstArgumentRunsTheClient_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("client");
    QTest::newRow("patched") << QStringList{"-patched"} << true;
    QTest::newRow("patched and more") << QStringList{"-patched", "ovx://join/x"} << true;
    QTest::newRow("none") << QStringList{} << false;
    // Matching is exact: a different case, a leading space, an empty string or a later position
    // all hand over.
    QTest::newRow("other case") << QStringList{"-Patched"} << false;
    QTest::newRow("second") << QStringList{"ovx://join/x", "-patched"} << false;
    QTest::newRow("padded") << QStringList{" -patched"} << false;
    QTest::newRow("empty") << QStringList{""} << false;
}

void tst_handover::onlyPatchedAsFirstArgumentRunsTheClient()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, client);
    QCOMPARE(startup::clientRequested(arguments), client);
}

void tst_handover::startsTheUpdaterAndEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("url") << QStringList{"ovx://join/x"};
    QTest::newRow("other case") << QStringList{"-Patched"};
    QTest::newRow("second") << QStringList{"x", "-patched"};
}

void tst_handover::startsTheUpdaterAndEnds()
{
    QFETCH(QStringList, arguments);
    testenv::Sandbox box;
    testenv::ScriptedPrompts prompts;
    QList<int> codes;
    platform::setExitHandler([&](int code) { codes << code; });
    QStringList programs, folders;
    QList<QStringList> args;
    platform::setStartDetached([&](const QString &program, const QStringList &a, const QString &folder) {
        programs << program;
        args << a;
        folders << folder;
        return true;
    });

    // start returns false on the handover path, after the exit handler was called with 28.
    QVERIFY(!startup::start(*qApp, arguments));

    QCOMPARE(codes, QList<int>{28});
    const QString expected = box.file(QStringLiteral("program/ovxp/")) + platform::programFileName("ovxp");
    QCOMPARE(programs, QStringList{expected});
    // The updater gets no arguments, even when the client was given a URL.
    QCOMPARE(args, QList<QStringList>{QStringList()});
    // It runs with its own folder as working folder.
    QCOMPARE(folders, QStringList{box.file(QStringLiteral("program/ovxp/"))});
    QCOMPARE(prompts.count(), 0);
    QCOMPARE(appcore::instance()->application, qApp);
    // Nothing of the client was built.
    QVERIFY(appcore::instance()->pages.isEmpty());
    QVERIFY(!appcore::instance()->context);
}

void tst_handover::failedStartTellsTheUserAndStillEnds()
{
    testenv::Sandbox box;
    testenv::ScriptedPrompts prompts;
    QList<int> codes;
    platform::setExitHandler([&](int code) { codes << code; });
    // Every start attempt fails, which brings up the one prompt checked below.
    platform::setStartDetached([](const QString &, const QStringList &, const QString &) { return false; });

    QVERIFY(!startup::start(*qApp, {}));

    QCOMPARE(codes, QList<int>{28});
    QCOMPARE(prompts.count(), 1);
    const testenv::PromptRecord &box1 = prompts.last();
    QCOMPARE(box1.kind, testenv::PromptRecord::Information);
    QVERIFY(!box1.hadParent);
    QCOMPARE(box1.title, QStringLiteral("Fatal Error"));
    QCOMPARE(box1.text, QStringLiteral("The patcher could not be started. Make sure you run the program with "
                                       "administrator privileges. (Right-click -> Run as Administrator)\r\n"
                                       "You can start ovxp/ovxp.exe manually, but it is not advised."));
}

QTEST_MAIN(tst_handover)
#include "tst_handover.moc"
