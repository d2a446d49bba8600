// What scripts/run does, in one process: the whole client against the dev
// server, from the connect window to the main window, by way of a refused
// account.
#include "appcore.h"
#include "devserver.h"
#include "devsession.h"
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
    testenv::DevSession session;
    QVERIFY(session.connect(QStringLiteral(OVX_PROGRAM_DIR)));
    appcore *core = session.core;
    login *page = core->loginWindow;
    testenv::ScriptedPrompts &prompts = session.prompts;
    DevServer &server = session.server;
    const QStringList &log = session.log;
    QVERIFY(!core->connectWindow->window->isVisible());
    // The machine was given an identity and proved it.
    QVERIFY(QFile::exists(session.box.file(QStringLiteral("machine/Windows/s16upd_id"))));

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
    QVERIFY(session.codes.isEmpty());
}

QTEST_MAIN(tst_devsession)
#include "tst_devsession.moc"
