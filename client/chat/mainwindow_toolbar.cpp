// The main window's toolbar actions, closing and minimising to the tray (to
// the task bar where the desktop has no tray) with the away state they send,
// and the exit.
#include "mainwindow.h"

#include "appcore.h"
#include "channels.h"
#include "clanedit.h"
#include "clans.h"
#include "clanview.h"
#include "clientconnection.h"
#include "dproxy.h"
#include "edit_account.h"
#include "editprofile.h"
#include "friends.h"
#include "imgbutton.h"
#include "keys.h"
#include "library.h"
#include "packet.h"
#include "pagecontext.h"
#include "platform.h"
#include "preferences.h"
#include "servers.h"
#include "widget_base.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QTimer>
#include <QWindow>

namespace {

const char awayState[] = "1653";
const char backState[] = "1651";

bool visible(widget_class *page)
{
    return page && page->window && page->window->isVisible();
}

} // namespace

void MainWindow::watchLink(pagecontext *context)
{
    if (auto *link = qobject_cast<clientconnection *>(context ? context->link : nullptr))
        connect(link, &clientconnection::disconnected, this, &MainWindow::linkLost);
}

void MainWindow::linkLost()
{
    for (imgbutton *b : {buttonEditProfile, buttonEditAccount}) {
        if (b)
            b->setEnabled(true);
    }
}

void MainWindow::toggleWindow(widget_class *page)
{
    if (!page || !page->window)
        return;
    widget_base *w = page->window;
    if (w->button)
        w->button->mouseReleaseEvent(nullptr);
    if (w->isVisible()) {
        w->hide();
        return;
    }
    w->hide();
    w->show();
    w->raise();
    w->activateWindow();
}

void MainWindow::editorAction(widget_class *page, imgbutton *button, int request)
{
    if (visible(page)) {
        page->window->hide();
        return;
    }
    // A request the link drops is never answered: the button stays usable.
    baseconnection *link = window->context ? window->context->link : nullptr;
    if (link && link->isConnected()) {
        if (page && page->window && page->window->button)
            page->window->setButtonEnabled(false);
        else if (button)
            button->setEnabled(false);
    }
    send(makeIdPacket(request));
}

void MainWindow::buttonServers_clicked()
{
    toggleWindow(appcore::instance()->lanGames);
}

void MainWindow::buttonFriends_clicked()
{
    toggleWindow(appcore::instance()->friendsWindow);
}

void MainWindow::buttonChannels_clicked()
{
    toggleWindow(appcore::instance()->channelList);
}

void MainWindow::buttonLibrary_clicked()
{
    toggleWindow(appcore::instance()->libraryPage);
}

void MainWindow::buttonSettings_clicked()
{
    toggleWindow(appcore::instance()->settings);
}

void MainWindow::buttonHelp_clicked()
{
    platform::openUrl(QStringLiteral(OVX_CONTENT_SERVER_URL "/help/"));
}

void MainWindow::buttonEditProfile_clicked()
{
    editorAction(appcore::instance()->profileEditor, buttonEditProfile, 1542);
}

void MainWindow::buttonEditAccount_clicked()
{
    editorAction(appcore::instance()->accountWindow, buttonEditAccount, 1549);
}

void MainWindow::buttonClans_clicked()
{
    appcore *app = appcore::instance();
    if (clanId.isEmpty()) {
        toggleWindow(app->clansWindow);
        return;
    }
    widget_class *own = clanAdmin ? static_cast<widget_class *>(app->clanLeader) : app->clanView;
    // Released here as toggleWindow does; the look follows once the
    // server's answer shows the window.
    if (buttonClans)
        buttonClans->mouseReleaseEvent(nullptr);
    if (visible(own))
        own->window->hide();
    else
        send(makeIdPacket(clanAdmin ? 1547 : 1546));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    if (window->context && window->context->preference(setting::CLIENT_EXIT)) {
        menuExit();
        return;
    }
    QTimer::singleShot(0, this, &MainWindow::closeWindow);
    // Without a tray a hidden window could never come back: it goes to the
    // task bar instead.
    if (platform::trayAvailable())
        window->hide();
    else
        window->showMinimized();
}

void MainWindow::hideEvent(QHideEvent *event)
{
    event->accept();
    QTimer::singleShot(0, this, &MainWindow::closeWindow);
}

void MainWindow::closeWindow()
{
    if (window->context && !window->context->preference(setting::CLIENT_MINIMIZE) && platform::trayAvailable()) {
        if (window->isVisible())
            window->hide();
        platform::showTrayMessage(trayIcon, QStringLiteral("Orvane Client"),
                                  QStringLiteral("You can get the client back by double-clicking on the icon."),
                                  QSystemTrayIcon::Information, 5000);
    }
    if (!away) {
        send(makePacket(1603, awayState));
        away = true;
    }
}

void MainWindow::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    // A window once minimised to the task bar keeps that as its start state
    // for the window manager (X11's WM_HINTS) after being restored there, and
    // would come back minimised, and so go to the tray again. Qt rewrites the
    // hint only on a real change of the platform window's state: the hidden
    // window goes through another state and back.
    QWindow *handle = window->windowHandle();
    if (handle && !window->isVisible()) {
        const Qt::WindowStates keep = window->windowState() & ~(Qt::WindowMinimized | Qt::WindowActive);
        handle->setWindowStates(keep ^ Qt::WindowMaximized);
        handle->setWindowStates(keep);
    }
    window->show();
    window->activateWindow();
    window->raise();
    window->setWindowState(window->isMaximized() ? Qt::WindowMaximized : Qt::WindowActive);
    if (away) {
        send(makePacket(1603, backState));
        away = false;
    }
}

bool MainWindow::gameConnectionLive() const
{
    const dproxy *proxy = gameProxy();
    return proxy && proxy->isBusy();
}

void MainWindow::menuExit()
{
    if (!gameConnectionLive()) {
        appcore::instance()->quit(103);
        return;
    }
    const QString text = QStringLiteral("You cannot close the client while you are ingame");
    if (window->isVisible())
        showError(text.toUtf8());
    else
        platform::prompts().information(nullptr, QStringLiteral("OVX"), text);
}
