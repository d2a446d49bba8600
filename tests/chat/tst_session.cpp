// The whole client against the dev server over a socket: sign in, the
// channel list, the joined channels with their users and history, a typed
// line that goes out as 1101 and comes back, and a friend's notice shown in
// a box while no tab is open.
#include "appcore.h"
#include "channel.h"
#include "channels.h"
#include "channelview.h"
#include "chatbase.h"
#include "chatserver.h"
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
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

class tst_session : public QObject {
    Q_OBJECT
private slots:
    void signInJoinAndChat();
    void friendNoticeWithoutATab();
};

void tst_session::signInJoinAndChat()
{
    testenv::DevSession session;
    QVERIFY(session.connect(QStringLiteral(OVX_PROGRAM_DIR)));
    QVERIFY(session.signIn(QStringLiteral("Newcomer"), QStringLiteral("pw")));
    appcore *core = session.core;
    const QStringList &log = session.log;
    MainWindow *main = core->mainWindow;
    QTRY_VERIFY(main->window->isVisible());

    // The channel list fills the full tree.
    channelviewAll *all = core->channelList->allChannels;
    QTRY_COMPARE(all->items.size(), 6);
    // Both channels of the join phase have a tab, with users and history.
    QTRY_COMPARE(main->channelPages.size(), 2);
    QCOMPARE(main->tabChannels->count(), 2);
    QCOMPARE(main->tabChannels->tabText(0), QStringLiteral("Lobby [4]"));
    QVERIFY(all->isBold(all->itemOf("1")) && all->isBold(all->itemOf("2")));
    chatbase *lobby = main->channelPages.at(0)->chat;
    QTRY_COMPARE(lobby->userCount(), 4);
    QCOMPARE(lobby->lstUsers->item(0)->text(), QStringLiteral("KFT.Tamwick"));
    QTRY_VERIFY(main->channelPages.at(0)->historyShown);
    QVERIFY(lobby->txtChat->toPlainText().contains(QStringLiteral("Mira: anyone up for a game tonight?")));
    QCOMPARE(main->personalTree->officialIds, (QList<QByteArray>{"1", "2"}));

    // A typed line goes out as 1101 and comes back as the server's echo.
    main->tabChannels->setCurrentIndex(0);
    lobby->txtChatInput->setText(QStringLiteral("hello everyone"));
    QTest::keyClick(lobby->txtChatInput, Qt::Key_Return);
    QTRY_VERIFY(
        log.contains(QStringLiteral("chat 1 <- 1101 1 ") + QString::fromLatin1(QByteArray("hello everyone").toHex())));
    QTRY_VERIFY(lobby->txtChat->toPlainText().contains(QStringLiteral("Newcomer: hello everyone")));
}

void tst_session::friendNoticeWithoutATab()
{
    testenv::DevSession session;
    QVERIFY(session.connect(QStringLiteral(OVX_PROGRAM_DIR)));
    QVERIFY(session.signIn(QStringLiteral("Newcomer"), QStringLiteral("pw")));
    MainWindow *main = session.core->mainWindow;
    QTRY_COMPARE(main->tabChannels->count(), 2);
    while (main->tabChannels->count())
        main->closeChannel(0);
    session.prompts.clear();

    // The dev server's friends change state in turn, Tamwick first: into a
    // game no channel lists. The notice's name is bold in the chat view.
    session.server.startLife(10);
    const auto notices = [&session] {
        QStringList out;
        for (const auto &box : session.prompts.boxes())
            for (const QString &line : box.second.split(QLatin1Char('\n')))
                if (line.startsWith(QLatin1String("Your friend")))
                    out << line;
        return out;
    };
    QTRY_VERIFY(!notices().isEmpty());
    QCOMPARE(notices().first(), QStringLiteral("Your friend Tamwick joined a private game."));
    for (const auto &box : session.prompts.boxes())
        QVERIFY2(!box.second.contains(QLatin1Char('%')) && !box.second.contains(QLatin1Char('<')),
                 qPrintable(box.second));
}

QTEST_MAIN(tst_session)
#include "tst_session.moc"
