// The whole client with the built game module against the dev server: the
// LAN channel relays a LAN game, which the module translates and the LAN
// games window lists.
#include "appcore.h"
#include "channel.h"
#include "chatbase.h"
#include "devsession.h"
#include "dproxy.h"
#include "gsloader.h"
#include "mainwindow.h"
#include "servers.h"

#include <QLineEdit>
#include <QtTest>

class tst_lansession : public QObject {
    Q_OBJECT
private slots:
    void lanChannelRelaysAGame();
};

void tst_lansession::lanChannelRelaysAGame()
{
    testenv::DevSession session;
    // The module where the build lays it out: the program folder's gs/.
    const QString module = QStringLiteral(OVX_GAMELINK_MODULE);
    QVERIFY(QDir().mkpath(session.box.file(QStringLiteral("program/gs"))));
    QVERIFY(QFile::copy(module, session.box.file(QStringLiteral("program/gs/")) + QFileInfo(module).fileName()));
    QVERIFY(session.connect(QStringLiteral(OVX_PROGRAM_DIR)));
    QVERIFY(session.signInToChannels(QStringLiteral("Lanner")));
    MainWindow *main = session.core->mainWindow;
    QCOMPARE(main->moduleManager->modules.size(), 1);

    chatbase *lobby = main->channelPages.at(0)->chat;
    lobby->txtChatInput->setText(QStringLiteral("/join LAN"));
    QTest::keyClick(lobby->txtChatInput, Qt::Key_Return);
    QTRY_VERIFY(main->findChannel("31"));

    servers *table = session.core->lanGames;
    QTRY_COMPARE(table->rowEntries.size(), 1);
    const gameentry entry = table->rowEntries.first();
    QCOMPARE(entry.name, QStringLiteral("Dev LAN game"));
    QCOMPARE(entry.map, QByteArray("Dev Map"));
    QCOMPARE(entry.slotCount, 10);
    QCOMPARE(entry.players, 3);
    QCOMPARE(entry.channel, 31);
    // The game's listener is open for the local game to join.
    QCOMPARE(main->gameProxy()->listenerPorts.keys(), QList<QByteArray>{"127.0.0.1|6200"});
}

QTEST_MAIN(tst_lansession)
#include "tst_lansession.moc"
