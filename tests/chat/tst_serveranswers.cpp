// The whole client against the dev server: a channel double-clicked in the
// channel list window opens its tab, and the commands that only ask the
// server (/whois, /find, /games) print its answers.
#include "appcore.h"
#include "channel.h"
#include "channels.h"
#include "channelview.h"
#include "chatbase.h"
#include "devserver.h"
#include "devsession.h"
#include "imgbutton.h"
#include "mainwindow.h"
#include "widget_base.h"

#include <QLineEdit>
#include <QStandardItem>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>

class tst_serveranswers : public QObject {
    Q_OBJECT
private slots:
    void channelListAndCommands();
};

namespace {

void doubleClick(channelview *tree, const QByteArray &id)
{
    const QModelIndex index = tree->itemOf(id)->index();
    tree->lstChannels->scrollTo(index);
    // As a user's: the first click presses on the item, the second is the
    // double-click.
    const QPoint at = tree->lstChannels->visualRect(index).center();
    QTest::mouseClick(tree->lstChannels->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->lstChannels->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

void tst_serveranswers::channelListAndCommands()
{
    testenv::DevSession session;
    QVERIFY(session.connect(QStringLiteral(OVX_PROGRAM_DIR)));
    QVERIFY(session.signInToChannels());
    appcore *core = session.core;
    const QStringList &log = session.log;
    MainWindow *main = core->mainWindow;
    channelviewAll *all = core->channelList->allChannels;
    QTRY_COMPARE(all->items.size(), 6);

    // The toolbar opens the channel list; "Help" is listed, not joined.
    QTest::mouseClick(main->buttonChannels, Qt::LeftButton);
    QTRY_VERIFY(core->channelList->window->isVisible());
    QVERIFY(!all->isBold(all->itemOf("3")));
    doubleClick(all, "3");
    QTRY_COMPARE(main->channelPages.size(), 3);
    QVERIFY(log.contains(QStringLiteral("chat 1 <- 1119 3")));
    QCOMPARE(main->tabChannels->count(), 3);
    QCOMPARE(main->tabChannels->currentIndex(), 2);
    QTRY_COMPARE(main->tabChannels->tabText(2), QStringLiteral("Help [1]"));
    QVERIFY(all->isBold(all->itemOf("3")));
    chatbase *help = main->channelPages.at(2)->chat;
    QTRY_VERIFY(help->txtChat->toPlainText().contains(QStringLiteral("Welcome to Help")));

    // A channel with a tab is only selected: nothing goes to the server.
    doubleClick(all, "1");
    QTRY_COMPARE(main->tabChannels->currentIndex(), 0);
    QCOMPARE(main->tabChannels->count(), 3);
    QCOMPARE(log.filter(QStringLiteral("<- 1119")).size(), 1);

    // Commands the server answers, printed in the current tab.
    chatbase *lobby = main->channelPages.at(0)->chat;
    const struct {
        const char *typed;
        const char *sent;
        const char *shown;
    } commands[] = {
        // An offline friend: when he was last seen, then his state.
        {"/whois Kael", "<- 1545 6b61656c", "Kael is offline."},
        {"/whois Stranger", "<- 1545 737472616e676572", "[ERROR] There is no player called stranger."},
        {"/whois Newcomer", nullptr, "[ERROR] You cannot whois yourself."},
        {"/find kae", "<- 1550 1 6b6165", "Your search returns 1 result: Kael"},
        {"/games", "<- 1551", "Open: 0"},
    };
    for (const auto &c : commands) {
        lobby->txtChatInput->setText(QString::fromLatin1(c.typed));
        QTest::keyClick(lobby->txtChatInput, Qt::Key_Return);
        if (c.sent)
            QTRY_VERIFY2(!log.filter(QString::fromLatin1(c.sent)).isEmpty(), c.typed);
        QTRY_VERIFY2(lobby->txtChat->toPlainText().contains(QString::fromLatin1(c.shown)), c.typed);
    }
    QVERIFY(lobby->txtChat->toPlainText().contains(QStringLiteral("Kael was last seen at ")));
}

QTEST_MAIN(tst_serveranswers)
#include "tst_serveranswers.moc"
