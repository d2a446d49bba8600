#include "mainwindow.h"

#include "clans.h"
#include "pagecontext.h"
#include "widget_base.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTabWidget>

MainWindow::~MainWindow()
{
    delete trayIcon;
}

void MainWindow::init(pagecontext *context)
{
    window->setContext(context);
    window->init("main");
    // Shown at sign-in, hidden at quit.
    trayIcon = new QSystemTrayIcon(QApplication::windowIcon());
    tabView = window->findElement<QWidget>(QStringLiteral("tabView"));
    tabChannels = window->findElement<QTabWidget>(QStringLiteral("tabChannels"));
    window->checkUiError();
    if (tabChannels)
        tabChannels->removeTab(0);
    retranslate();
}

void MainWindow::retranslate()
{
    window->setTitle(QStringLiteral("Orvane Client (4.6.0)"));
}

void MainWindow::initGameModules() {}

chatbase *MainWindow::findChatIndex(const QByteArray &, int *index)
{
    if (index)
        *index = -1;
    return nullptr;
}
channel *MainWindow::findChannel(const QByteArray &)
{
    return nullptr;
}
Game *MainWindow::findGame(const QByteArray &)
{
    return nullptr;
}

void MainWindow::printLine(const QByteArray &, const QByteArray &, bool) {}
void MainWindow::printHtml(const QByteArray &) {}
void MainWindow::printToAll(const QByteArray &, const QByteArray &) {}
void MainWindow::printToChat(const QByteArray &, const QByteArray &, const QByteArray &) {}

void MainWindow::chatMessage(const QByteArray &, const QByteArray &, const QByteArray &, const QByteArray &) {}
void MainWindow::whisperSent(const QByteArray &, const QByteArray &) {}
void MainWindow::whisperReceived(const QByteArray &, const QByteArray &) {}
void MainWindow::joinedChannel(const QByteArray &, const QByteArray &, int, uint) {}
void MainWindow::kickedFromChannel(const QByteArray &, const QByteArray &, const QByteArray &) {}
void MainWindow::resetChannel(const QByteArray &) {}
void MainWindow::resetChannels() {}
void MainWindow::updateUserCount(const QByteArray &, uint) {}
void MainWindow::removeUser(const QByteArray &, const QByteArray &) {}
void MainWindow::addSignedPlayer(const QByteArray &, const QByteArray &, const QByteArray &) {}
void MainWindow::removeSignedPlayer(const QByteArray &, const QByteArray &) {}
void MainWindow::resetSignList(const QByteArray &) {}
void MainWindow::gameStarted(const QByteArray &, const QByteArray &, const QByteArray &, uint) {}
void MainWindow::gameEnded(const QByteArray &, const QByteArray &) {}
void MainWindow::gameHosted(const QByteArray &, const QByteArray &, const QByteArray &, const QByteArray &,
                            const QByteArray &, const QByteArray &, bool)
{}
void MainWindow::clanInvitation(const QByteArray &) {}
void MainWindow::setServerTime(const QByteArray &) {}
void MainWindow::rejoinChannels() {}
void MainWindow::joinChannel(const QByteArray &) {}
void MainWindow::passToGameModules(const QByteArray &) {}
void MainWindow::refreshPersonalView() {}
void MainWindow::setServerFlag() {}
void MainWindow::beepPattern() {}
void MainWindow::setClanInfo(const QByteArray &id, int admin, const QByteArray &, const QByteArray &)
{
    const int nul = id.indexOf('\0');
    clanId = QString::fromLatin1(nul < 0 ? id : id.left(nul));
    clanAdmin = admin != 0;
}
void MainWindow::lanGameRequest(const QByteArray &) {}
void MainWindow::lanGameInfo(const QByteArray &) {}
void MainWindow::buttonClans_clicked()
{
    clanButtonClicked(clanId, clanAdmin);
}
void MainWindow::newLANHandle(void *, int, QByteArray) {}
