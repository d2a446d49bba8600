// What scripts/run does, in one process: the whole client against the dev
// server, from the connect window to the main window, by way of a refused
// account.
#include "appcore.h"
#include "devserver.h"
#include "fconnect.h"
#include "login.h"
#include "mainwindow.h"
#include "programcopy.h"
#include "prompts.h"
#include "startup.h"
#include "testenv.h"
#include "widget_base.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class tst_devsession : public QObject {
    Q_OBJECT
private slots:
    void newUserSignsIn();
};

void tst_devsession::newUserSignsIn()
{
    testenv::Sandbox box;
    testenv::ScriptedPrompts prompts;
    const QString program = box.file(QStringLiteral("program"));
    QVERIFY(programcopy::copyData(QStringLiteral(OVX_PROGRAM_DIR), program));
    QList<int> codes;
    platform::setExitHandler([&codes](int code) { codes << code; });
    platform::setSoundHandler([](const QString &) {});
    const QString previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(program));

    DevServer server;
    QStringList log;
    server.setLogger([&log](const QString &line) { log << line; });
    QVERIFY(server.start(0, 0));

    QVERIFY(startup::start(*qApp, {QStringLiteral("-patched")}));
    appcore *core = appcore::instance();
    core->connectWindow->documentUrl = server.documentUrl();
    QTest::mouseClick(core->connectWindow->cmdConnect, Qt::LeftButton);
    login *page = core->loginWindow;
    QTRY_VERIFY(page->window->isVisible());
    QVERIFY(!core->connectWindow->window->isVisible());
    // The machine was given an identity and proved it.
    QVERIFY(QFile::exists(box.file(QStringLiteral("machine/Windows/s16upd_id"))));

    QTest::keyClicks(page->txtUser, QString::fromLatin1(DevServer::refusedName));
    QTest::keyClicks(page->txtPassword, QStringLiteral("pw"));
    QTest::mouseClick(page->cmdLogin, Qt::LeftButton);
    QTRY_COMPARE(prompts.count(), 1);
    QCOMPARE(prompts.last().text, QString::fromLatin1(DevServer::refusedReason));
    QTRY_VERIFY(page->window->container->isEnabled());

    page->txtUser->setText(QStringLiteral("Newcomer"));
    QTest::mouseClick(page->cmdLogin, Qt::LeftButton);
    QTRY_VERIFY(core->mainWindow->window->isVisible());
    QVERIFY(!page->window->isVisible());
    QCOMPARE(server.signedInNames(), QList<QByteArray>{"Newcomer"});
    QTRY_VERIFY(log.contains(QStringLiteral("chat 1 <- 1116")));
    QCOMPARE(prompts.count(), 1);
    QVERIFY(codes.isEmpty());

    QDir::setCurrent(previousFolder);
}

QTEST_MAIN(tst_devsession)
#include "tst_devsession.moc"
