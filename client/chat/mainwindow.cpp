/*
 * Runs the main chat window: a tab widget of channel pages and private chats, the personal tree
 * beside it, the toolbar buttons, the tray icon and menu, a once-a-minute user sweep and a UDP
 * socket for local game datagrams. Server reactions arrive as method calls keyed by chat or
 * channel id; each finds its tab through findChatIndex or findChannel and adds lines, counts or
 * games there. tabKinds mirrors tab order (0 for a channel page, 1 for a private chat), while
 * channelPages and privateChats hold each kind in tab order, so every add or removal must update
 * all three together. init must run first; most other methods return quietly while the tab widget
 * or tree is missing.
 */
#include "mainwindow.h"

#include "appcore.h"
#include "channel.h"
#include "channeledit.h"
#include "channels.h"
#include "channelview.h"
#include "channelviewfriends.h"
#include "chatbase.h"
#include "connhandlers.h"
#include "defwidget.h"
#include "dproxy.h"
#include "elidedtext.h"
#include "game.h"
#include "gameentry.h"
#include "games.h"
#include "gsloader.h"
#include "imgbutton.h"
#include "keys.h"
#include "login.h"
#include "packet.h"
#include "pagecontext.h"
#include "payload.h"
#include "platform.h"
#include "preferences.h"
#include "savegame.h"
#include "servers.h"
#include "skinfiles.h"
#include "skinlayout.h"
#include "statstring.h"
#include "widget_base.h"
#include "wirenames.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QUdpSocket>
#include <iterator>
#include <utility>

namespace {

constexpr const char *buttonNames[] = {"Servers", "Friends",     "Channels",    "Library",  "Clans",
                                       "Help",    "EditAccount", "EditProfile", "Settings", "LaunchWC3"};

// A skin picture, from the program folder.
QString skinPicture(const QByteArray &skin, const QByteArray &rel)
{
    // Empty when the skin has no such file, so callers get an empty path rather than the bare
    // program folder.
    const QString file = findSkinFile(skin, rel);
    return file.isEmpty() ? file : platform::programFolder() + QLatin1Char('/') + file;
}

channelviewAll *fullTree()
{
    appcore *app = appcore::instance();
    // Null until the application has a channel list; callers skip the full tree then.
    return app->channelList ? app->channelList->allChannels : nullptr;
}

} // namespace

MainWindow::~MainWindow()
{
    // The tab pages go first: their windows sit in this window's tabs, and
    // the tabs' changes must not reach this half-destroyed window.
    if (tabChannels)
        tabChannels->disconnect(this);
    // With tabKinds empty, chatAt finds no tab for any lookup reached while the pages are deleted.
    tabKinds.clear();
    // The lists are swapped out empty before their pages are deleted, so any loop over them during
    // a deletion sees nothing.
    qDeleteAll(std::exchange(channelPages, {}));
    qDeleteAll(std::exchange(privateChats, {}));
    delete trayIcon;
    delete trayMenu;
    delete sweepTimer;
    delete gameSocket;
    delete moduleManager;
}

QByteArray MainWindow::ownAccount() const
{
    // Empty until a login page is set.
    return loginPage ? loginPage->accountName : QByteArray();
}

QByteArray MainWindow::skinName() const
{
    return window && window->layout ? window->layout->skin : QByteArray();
}

void MainWindow::send(const QByteArray &frame) const
{
    // Frames are dropped silently while the window has no context.
    if (window && window->context)
        window->context->send(frame);
}

// ---- set-up --------------------------------------------------------------

void MainWindow::init(pagecontext *context)
{
    window->setContext(context);
    window->init("main");
    // Shown at sign-in, hidden at quit.
    trayIcon = new QSystemTrayIcon(QApplication::windowIcon());
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::trayActivated);
    watchLink(context);
    // retranslate, called at the end of init, builds the first tray menu.
    trayMenu = nullptr;
    away = false;
    announceLan = true;

    sweepTimer = new QTimer;
    connect(sweepTimer, &QTimer::timeout, this, &MainWindow::timeoutInactiveChatUsers);
    // The sweep of silent channel users runs every 60000 ms, once a minute.
    sweepTimer->start(60000);

    window->setContextMenuPolicy(Qt::CustomContextMenu);
    gameSocket = new QUdpSocket;
    gamePort = platform::lanPort();

    tabView = window->findElement<QWidget>(QStringLiteral("tabView"));
    tabChannels = window->findElement<QTabWidget>(QStringLiteral("tabChannels"));
    window->checkUiError();
    // Without both elements the rest of set-up is skipped: no tree, buttons or translation, and
    // the tab methods return early on the null tab widget.
    if (!tabChannels || !tabView)
        return;
    // Drops the form's own first tab, so tab indexes start empty and match tabKinds from the first
    // opened chat on.
    tabChannels->removeTab(0);
    connect(tabChannels, &QTabWidget::tabCloseRequested, this, &MainWindow::closeChannel);
    connect(tabChannels, &QTabWidget::currentChanged, this, &MainWindow::changedChannel);

    personalTree = new channelviewPersonal(window->container);
    personalTree->mainWindow = this;
    personalTree->setContext(context);
    connect(personalTree, &channelview::ChannelClicked, this, &MainWindow::ChannelViewSelection);

    if (auto *logo = window->findChild<QLabel *>(QStringLiteral("logo"))) {
        const QString file = skinPicture(skinName(), "/main/images/logo.png");
        logo->setStyleSheet(QStringLiteral("background-image: url(") + file + QStringLiteral(");"));
        // The logo label takes the size of the skin's logo picture; when the file is missing or
        // unreadable the label keeps its form size.
        const QImage image(file);
        if (!image.isNull())
            logo->setFixedSize(image.size());
    }
    if (auto *label = window->findChild<QLabel *>(QStringLiteral("lblButtonLibrary")))
        label->hide();

    buttonServers = addButton("Servers", &MainWindow::buttonServers_clicked);
    buttonFriends = addButton("Friends", &MainWindow::buttonFriends_clicked);
    buttonChannels = addButton("Channels", &MainWindow::buttonChannels_clicked);
    buttonLibrary = addButton("Library", &MainWindow::buttonLibrary_clicked);
    buttonClans = addButton("Clans", &MainWindow::buttonClans_clicked);
    buttonHelp = addButton("Help", &MainWindow::buttonHelp_clicked);
    buttonEditAccount = addButton("EditAccount", &MainWindow::buttonEditAccount_clicked);
    buttonEditProfile = addButton("EditProfile", &MainWindow::buttonEditProfile_clicked);
    buttonSettings = addButton("Settings", &MainWindow::buttonSettings_clicked);
    buttonLaunchWC3 = addButton("LaunchWC3", &MainWindow::buttonLaunchWC3_clicked);
    buttonEditAccount->plain = true;
    buttonEditProfile->plain = true;
    buttonHelp->plain = true;

    skinlayout *layout = window->layout;
    layout->replacePlaceholder(QStringLiteral("buttonLibrary"), buttonLibrary);
    layout->replacePlaceholder(QStringLiteral("buttonHelp"), buttonHelp);
    layout->replacePlaceholder(QStringLiteral("buttonSettings"), buttonSettings);
    layout->replacePlaceholder(QStringLiteral("buttonEditAccount"), buttonEditAccount);
    layout->replacePlaceholder(QStringLiteral("buttonEditProfile"), buttonEditProfile);
    layout->replacePlaceholder(QStringLiteral("buttonFriends"), buttonFriends);
    layout->replacePlaceholder(QStringLiteral("buttonServers"), buttonServers);
    layout->replacePlaceholder(QStringLiteral("buttonChannels"), buttonChannels);
    layout->replacePlaceholder(QStringLiteral("buttonClans"), buttonClans);
    layout->replacePlaceholder(QStringLiteral("buttonLaunchWC3"), buttonLaunchWC3);
    // The personal tree takes the place of the form's tabView element.
    layout->replacePlaceholder(QStringLiteral("tabView"), personalTree);
    retranslate();
}

imgbutton *MainWindow::addButton(const QByteArray &name, void (MainWindow::*slot)())
{
    auto *button = new imgbutton(window->container);
    // Pictures come from the skin's main folder under "button" plus the name, so "Servers" uses
    // buttonServers.
    button->setImages(skinName(), "main", "button" + name);
    connect(button, &imgbutton::triggered, this, slot);
    return button;
}

void MainWindow::addMenuEntry(const QByteArray &name, void (MainWindow::*slot)())
{
    // The translation key is LABEL_ plus the name, e.g. LABEL_Servers; with no context the text is
    // empty.
    const QString text = window->context ? window->context->translateText("LABEL_" + name) : QString();
    // A form label named lblButton plus the name, when present, shows the same text as the tray
    // entry.
    if (auto *label = window->findChild<QLabel *>(QStringLiteral("lblButton") + QString::fromLatin1(name)))
        label->setText(text);
    if (!trayMenu)
        return;
    QAction *action = trayMenu->addAction(text);
    connect(action, &QAction::triggered, this, slot);
}

void MainWindow::retranslate()
{
    window->setTitle(QStringLiteral("Orvane Client (4.6.0)"));
    // Each call rebuilds the tray menu from scratch so its entries follow the current language;
    // the old menu and the actions it owns go first.
    delete trayMenu;
    trayMenu = new QMenu;
    addMenuEntry("Servers", &MainWindow::buttonServers_clicked);
    addMenuEntry("Friends", &MainWindow::buttonFriends_clicked);
    addMenuEntry("Channels", &MainWindow::buttonChannels_clicked);
    addMenuEntry("Library", &MainWindow::buttonLibrary_clicked);
    addMenuEntry("Clans", &MainWindow::buttonClans_clicked);
    addMenuEntry("Help", &MainWindow::buttonHelp_clicked);
    addMenuEntry("EditAccount", &MainWindow::buttonEditAccount_clicked);
    addMenuEntry("EditProfile", &MainWindow::buttonEditProfile_clicked);
    addMenuEntry("Settings", &MainWindow::buttonSettings_clicked);
    addMenuEntry("LaunchWC3", &MainWindow::buttonLaunchWC3_clicked);
    QAction *exit = trayMenu->addAction(window->context ? window->context->translateText("MAIN_MENU_EXIT") : QString());
    connect(exit, &QAction::triggered, this, &MainWindow::menuExit);
    // The tray icon gets the new menu, since the one it held was just deleted.
    if (trayIcon)
        trayIcon->setContextMenu(trayMenu);
    if (personalTree)
        personalTree->retranslate();
    for (channel *page : qAsConst(channelPages))
        page->retranslate();
}

namespace {

// The modules' own lines go to the client log.
void moduleLog(QByteArray line)
{
    appcore::instance()->log(line);
}

} // namespace

void MainWindow::initGameModules()
{
    // Refreshes accountName from the login page before its address goes to the modules.
    setClanInfo("", 0, "", "");
    // Any previous manager and its modules are deleted, so calling this again reloads them.
    delete moduleManager;
    moduleManager = new gsloader;
    moduleManager->loadModules(appcore::instance()->lanGames, &accountName);
    moduleManager->setLogCallback(moduleLog);
    // A listed game's listener stays open whatever the proxy's bound.
    moduleManager->proxy->portListed = [this](int port) { return listsLocalPort(port); };
}

bool MainWindow::listsLocalPort(int port) const
{
    // A port counts as listed when any channel page's open game uses it as local port, or when the
    // LAN table lists it.
    for (const channel *page : channelPages) {
        if (!page->games)
            continue;
        for (const Game *game : qAsConst(page->games->openGames))
            if (game->localPort == port)
                return true;
    }
    const servers *table = appcore::instance()->lanGames;
    return table && table->listsLocalPort(port);
}

dproxy *MainWindow::gameProxy() const
{
    // Null until initGameModules has run.
    return moduleManager ? moduleManager->proxy : nullptr;
}

// ---- lookups ---------------------------------------------------------------

chatbase *MainWindow::chatAt(int index) const
{
    // Maps a tab index to its chat by counting channel and private entries in tabKinds before it.
    // With tabKinds {0, 1, 0}, index 2 has one channel before it and gives channelPages[1]->chat;
    // index 1 gives privateChats[0]. Out-of-range indexes and pages without a chat give null.
    if (index < 0 || index >= tabKinds.size())
        return nullptr;
    int channels = 0;
    int privates = 0;
    for (int i = 0; i < tabKinds.size(); ++i) {
        const bool isChannel = tabKinds.at(i) == 0;
        if (i == index) {
            if (isChannel)
                return channels < channelPages.size() ? channelPages.at(channels)->chat : nullptr;
            return privates < privateChats.size() ? privateChats.at(privates) : nullptr;
        }
        (isChannel ? channels : privates)++;
    }
    return nullptr;
}

chatbase *MainWindow::findChatIndex(const QByteArray &chatId, int *index)
{
    if (index)
        *index = -1;
    // Scans tabs in order and stops at the first whose chat id matches chatId by equalsNoCase;
    // index stays -1 when none matches.
    for (int i = 0; i < tabKinds.size(); ++i) {
        chatbase *chat = chatAt(i);
        if (chat && equalsNoCase(chat->id, chatId)) {
            if (index)
                *index = i;
            return chat;
        }
    }
    return nullptr;
}

chatbase *MainWindow::findChat(const QByteArray &chatId)
{
    return findChatIndex(chatId, nullptr);
}

channel *MainWindow::findChannel(const QByteArray &channelId)
{
    // Channel ids are compared exactly here, unlike the chat ids in findChatIndex.
    for (channel *page : qAsConst(channelPages))
        if (page->channelId() == channelId)
            return page;
    return nullptr;
}

Game *MainWindow::findGame(const QByteArray &gameKey)
{
    // The first page in tab order that knows the key supplies the game.
    for (channel *page : qAsConst(channelPages))
        if (page->games)
            if (Game *game = page->games->findGame(gameKey))
                return game;
    return nullptr;
}

QByteArray MainWindow::gameStatusText(const QByteArray &gameKey)
{
    for (channel *page : qAsConst(channelPages)) {
        if (!page->games)
            continue;
        Game *game = page->games->findGame(gameKey);
        if (!game)
            continue;
        const int seconds = page->games->runningSeconds(gameKey);
        // A runningSeconds of -1 marks a game still in its lobby; any other value is shown through
        // formatMinSec.
        if (seconds == -1)
            return game->name + " (Lobby)";
        return game->name + " [" + formatMinSec(seconds) + "]";
    }
    return QByteArray();
}

// ---- tabs --------------------------------------------------------------------

void MainWindow::openPrivateChat(const QByteArray &name, bool select)
{
    if (!tabChannels)
        return;
    int index = -1;
    // An open chat is reused, found by the wire form of the name that setIdentity gives it below;
    // it is selected only when select is set.
    if (findChatIndex(toWireName(name), &index)) {
        if (select)
            tabChannels->setCurrentIndex(index);
        return;
    }
    auto *chat = new chatbase;
    chat->window = new defwidget;
    chat->init(window->context);
    appcore *app = appcore::instance();
    chat->adminPage = app->channelAdmin;
    chat->friendsView = app->friendsView;
    chat->mainWindow = this;
    chat->ownName = loginPage ? &loginPage->accountName : nullptr;
    chat->setIdentity(name, toWireName(name), 1);
    connect(chat, &chatbase::messageEntered, this, &MainWindow::channelmessageEntered);

    // The entry joins privateChats and tabKinds before addTab: adding the first tab makes
    // QTabWidget emit currentChanged, and changedChannel must then find this chat through chatAt.
    privateChats.append(chat);
    tabKinds.append(1);
    tabChannels->addTab(chat->window, QIcon(skinPicture(skinName(), "/images/system/inactive.png")),
                        elidedUtf8(name, maxShownName));
    // Both the own account and the partner are listed among the chat's names.
    chat->addName(ownAccount(), 1);
    chat->addName(name, 1);
    if (personalTree)
        personalTree->addPrivate(name);
    if (select)
        tabChannels->setCurrentIndex(tabChannels->count() - 1);
}

void MainWindow::closeChannel(int index)
{
    qDebug() << "closeChannel() :: Start";
    // removeTabEntry runs before removeTab: removing a tab can emit currentChanged with a shifted
    // index, which chatAt must resolve against the already shortened tabKinds.
    if (tabChannels && index >= 0 && index < tabChannels->count()) {
        removeTabEntry(index);
        tabChannels->removeTab(index);
    }
    qDebug() << "closeChannel() :: End";
}

void MainWindow::removeTabEntry(int index)
{
    // Counts channels and privates before index to find the entry's place in its own list; an
    // out-of-range index changes nothing.
    int channels = 0;
    int privates = 0;
    for (int i = 0; i < tabKinds.size(); ++i) {
        const bool isChannel = tabKinds.at(i) == 0;
        if (i != index) {
            (isChannel ? channels : privates)++;
            continue;
        }
        if (!isChannel) {
            chatbase *chat = privateChats.at(privates);
            if (personalTree)
                personalTree->removePrivate(chat->name);
            // Like the channel branch below, the chat is flagged closed and handed to
            // deleteWhenPromptsClosed instead of being deleted here.
            chat->closed = true;
            platform::deleteWhenPromptsClosed(chat);
            privateChats.removeAt(privates);
        } else {
            channel *page = channelPages.at(channels);
            const QByteArray id = page->channelId();
            // The channel is marked left in the full tree, removed from the personal tree and sent
            // as packet 1107, and its games leave the LAN table.
            if (channelviewAll *tree = fullTree())
                tree->markLeft(id);
            if (personalTree)
                personalTree->removeChannel(id);
            send(makePacket(1107, id));
            dropChannelGames(id);
            // A menu of the page may be open (the server's kick comes while
            // it is): the page waits for it, empty, with its tab gone.
            page->reset();
            if (page->chat)
                page->chat->closed = true;
            platform::deleteWhenPromptsClosed(page);
            channelPages.removeAt(channels);
        }
        tabKinds.removeAt(i);
        return;
    }
}

void MainWindow::changedChannel(int index)
{
    qDebug() << "changedChannel() :: Start";
    // index is -1 once the last tab is gone.
    if (!tabChannels || index < 0)
        return;
    // The newly current tab loses its activity icon and its mark in the personal tree, and its
    // input takes the focus.
    tabChannels->setTabIcon(index, QIcon(skinPicture(skinName(), "/images/system/inactive.png")));
    chatbase *chat = chatAt(index);
    if (!chat)
        return;
    chat->focusInput();
    if (personalTree)
        personalTree->setActivity(chat->id, false);
    qDebug() << "changedChannel() :: End";
}

void MainWindow::markTabActive(int index)
{
    // The current tab is never marked active.
    if (!tabChannels || index == tabChannels->currentIndex())
        return;
    tabChannels->setTabIcon(index, QIcon(skinPicture(skinName(), "/images/system/active.png")));
    chatbase *chat = chatAt(index);
    if (chat && personalTree)
        personalTree->setActivity(chat->id, true);
}

void MainWindow::ChannelViewSelection(QByteArray channelid, QByteArray name)
{
    if (!tabChannels)
        return;
    // An open channel page comes first, then an open private chat with that wire name; only when
    // neither exists is packet 1119 sent with the channel id.
    if (channel *page = findChannel(channelid)) {
        tabChannels->setCurrentWidget(page->window);
        return;
    }
    int index = -1;
    if (findChatIndex(toWireName(name), &index)) {
        tabChannels->setCurrentIndex(index);
        return;
    }
    send(makePacket(1119, channelid));
}

// ---- printing ------------------------------------------------------------------

void MainWindow::showBox(const QString &text)
{
    // A modal box lets further chat frames in; their lines wait for the
    // next box instead of stacking boxes.
    if (boxOpen) {
        // Lines that arrive while a box is open wait here, capped at maxPendingBoxLines by
        // dropping the oldest.
        pendingBoxLines.append(text);
        while (pendingBoxLines.size() > maxPendingBoxLines)
            pendingBoxLines.removeFirst();
        return;
    }
    boxOpen = true;
    platform::prompts().information(nullptr, QStringLiteral("OVX"), text);
    // information runs its own event loop, so more lines can queue during each follow-up box, and
    // the loop repeats until none are left. Three lines arriving during the first box show
    // together in one box, joined by newlines.
    while (!pendingBoxLines.isEmpty()) {
        const QString next = pendingBoxLines.join(QLatin1Char('\n'));
        pendingBoxLines.clear();
        platform::prompts().information(nullptr, QStringLiteral("OVX"), next);
    }
    boxOpen = false;
}

void MainWindow::printLine(const QByteArray &text, const QByteArray &colour, bool links)
{
    // Goes to the current tab's chat; with no tab widget or no tab, the text up to its first zero
    // byte goes to a box instead.
    if (chatbase *chat = chatAt(tabChannels ? tabChannels->currentIndex() : -1)) {
        chat->appendLine(text, colour, links);
        return;
    }
    // The box shows what the chat view would, never the markup codes.
    const int nul = text.indexOf('\0');
    showBox(chatbase::shownLineText(nul < 0 ? text : text.left(nul)));
}

void MainWindow::printHtml(const QByteArray &text)
{
    if (chatbase *chat = chatAt(tabChannels ? tabChannels->currentIndex() : -1)) {
        chat->appendHtml(text);
        return;
    }
    const int nul = text.indexOf('\0');
    showBox(chatbase::shownText(nul < 0 ? text : text.left(nul)));
}

void MainWindow::printToAll(const QByteArray &text, const QByteArray &colour)
{
    // Channel pages get the line through their own appendLine; private chats get it with links on.
    for (channel *page : qAsConst(channelPages))
        page->appendLine(text, colour);
    for (chatbase *chat : qAsConst(privateChats))
        chat->appendLine(text, colour, true);
}

void MainWindow::printToChat(const QByteArray &chatId, const QByteArray &text, const QByteArray &colour)
{
    int index = -1;
    chatbase *chat = findChatIndex(chatId, &index);
    if (!chat)
        return;
    chat->appendLine(text, colour, true);
    // Marks the tab active unless it is already current.
    markTabActive(index);
}

void MainWindow::showError(const QByteArray &text)
{
    // With a dispatcher the error is injected as a 1109 chat frame carrying the encoded text,
    // taking the same path as a frame from the server; only without one is it printed red here
    // with a beep.
    if (connhandlers *dispatcher = appcore::instance()->dispatcher) {
        dispatcher->injectChat(1109, encodeField(text));
        return;
    }
    printLine("[ERROR] " + text, "red", true);
    platform::beep();
}

QByteArray MainWindow::formatLine(const QByteArray &text, const QByteArray &colour)
{
    // Formats with the first tab's chat; empty when no tab is open.
    chatbase *chat = chatAt(0);
    return chat ? chat->formatText(text, colour, true) : QByteArray();
}

// ---- datagrams -------------------------------------------------------------------

void MainWindow::sendLocalDatagram(const QByteArray &datagram)
{
    // gamePort comes from platform::lanPort at init.
    sendLocalDatagramTo(datagram, gamePort);
}

void MainWindow::sendLocalDatagramTo(const QByteArray &datagram, quint16 port)
{
    // Datagrams are dropped before init creates the socket.
    if (gameSocket)
        gameSocket->writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), port);
}

void MainWindow::sendDatagram(const QByteArray &datagram, const QString &host, quint16 port)
{
    if (gameSocket)
        gameSocket->writeDatagram(datagram, QHostAddress(host), port);
}

// ---- server reactions ----------------------------------------------------------

bool MainWindow::mentions(const QByteArray &html, const QByteArray &text, const QList<QByteArray> &aliases)
{
    // Tags in one pass: each "<" up to the next ">" after it.
    QVector<QPair<int, int>> tags;
    // Each tag is kept as the positions of a < and the next > after it; an unclosed < ends the
    // scan. "<b>bob</b>" gives (0, 2) and (6, 9).
    for (int from = 0;;) {
        const int open = html.indexOf('<', from);
        if (open < 0)
            break;
        const int close = html.indexOf('>', open + 1);
        if (close < 0)
            break;
        tags.append({open, close});
        from = close + 1;
    }
    // With no angle bracket at all, the plain text is searched instead of the markup.
    const bool anyTag = html.contains('<') || html.contains('>');
    const QByteArray lowered = text.toLower();
    // Case-blind over the bytes read as Latin-1 up to the first zero byte:
    // two bytes fold to the same character exactly when their Latin-1
    // lower cases are equal.
    const auto latin1Lower = [](const QByteArray &b) {
        return b.left(int(qstrnlen(b.constData(), b.size()))).toLower();
    };
    const QByteArray page = anyTag ? latin1Lower(html) : QByteArray();
    for (const QByteArray &alias : aliases) {
        // An empty alias would match everywhere, so it is skipped.
        if (alias.isEmpty())
            continue;
        if (!anyTag) {
            if (lowered.contains(alias))
                return true;
            continue;
        }
        const QByteArray wanted = latin1Lower(alias);
        int tag = 0;
        // Every hit of the lowered alias in the lowered markup is tested, and tag only moves
        // forward because hits rise. With alias "b" in the example above, the hit at 1 lies inside
        // (0, 2); the hit at 4 passes (0, 2) and falls before (6, 9), so it counts as a mention.
        for (int hit = page.indexOf(wanted); hit >= 0; hit = page.indexOf(wanted, hit + 1)) {
            while (tag < tags.size() && tags.at(tag).second <= hit)
                ++tag;
            // Only the hit's start is tested: a hit starting strictly between a tag's < and > is
            // ignored.
            const bool inside = tag < tags.size() && tags.at(tag).first < hit && hit < tags.at(tag).second;
            if (!inside)
                return true;
        }
    }
    return false;
}

void MainWindow::chatMessage(const QByteArray &chatId, const QByteArray &sender, const QByteArray &text,
                             const QByteArray &colour)
{
    int index = -1;
    chatbase *chat = findChatIndex(chatId, &index);
    if (!chat)
        return;
    preferences *settings = window && window->context ? window->context->settings : nullptr;
    bool highlight = false;
    if (settings) {
        // The own account, lowered, joins the aliases once per settings object, tracked by
        // ownNameAdded.
        if (!settings->ownNameAdded) {
            settings->aliases.append(ownAccount().toLower());
            settings->ownNameAdded = true;
        }
        // The markup is rendered and cut at its first zero byte so mentions can skip hits inside
        // its tags.
        QByteArray html = chatbase::renderMarkup(text);
        const int nul = html.indexOf('\0');
        if (nul >= 0)
            html.truncate(nul);
        highlight = mentions(html, text, settings->aliases);
    }
    if (highlight) {
        // The personal tree highlights the chat only when it is not the current tab.
        if (tabChannels && index != tabChannels->currentIndex() && personalTree)
            personalTree->setHighlight(chatId, true);
        // The rule comes from the in-game setting while a game connection is live, else from the
        // away or the online one. Rule 0 always plays the sound, rule 1 only when the sender is in
        // the friends list, and other values stay silent.
        const int id = gameConnectionLive() ? setting::SOUND_HIGHLIGHT_INGAME
                       : away               ? setting::SOUND_HIGHLIGHT_AWAY
                                            : setting::SOUND_HIGHLIGHT_ONLINE;
        const int rule = settings->getInt(id);
        appcore *app = appcore::instance();
        if (rule == 0 || (rule == 1 && app->friendsView && app->friendsView->findBuddy(sender)))
            platform::playSound(QStringLiteral("sound/chat-highlight.wav"));
    }
    chat->appendChatLine(sender, text, colour, highlight);
    markTabActive(index);
}

void MainWindow::whisperSent(const QByteArray &name, const QByteArray &text)
{
    // The own whisper opens and selects the chat.
    openPrivateChat(name, true);
    // The chat id is the wire form of the name, as setIdentity sets it in openPrivateChat.
    chatMessage(toWireName(name), ownAccount(), text, "black");
}

void MainWindow::whisperReceived(const QByteArray &name, const QByteArray &text)
{
    // A received whisper opens the chat without taking the current tab.
    openPrivateChat(name, false);
    chatMessage(toWireName(name), name, text, "black");
}

void MainWindow::joinedChannel(const QByteArray &name, const QByteArray &chatId, int gamesType, uint flag)
{
    bool official = false;
    if (channelviewAll *tree = fullTree())
        official = tree->markJoined(chatId);
    if (personalTree)
        personalTree->addChannel(chatId, name, official);
    appcore *app = appcore::instance();
    app->log("b0");
    // A page not yet joined with the same name is bound to the new id and reused, instead of
    // opening a second tab.
    for (channel *page : qAsConst(channelPages)) {
        if (!page->joined && page->channelName() == name) {
            page->setChannelId(chatId);
            page->joined = true;
            if (page->chat)
                page->chat->serverCount = flag != 0;
            return;
        }
    }
    app->log("b1");
    // A chat already open with this id is left as it is.
    if (findChat(chatId) || !tabChannels)
        return;
    app->log("b2");
    auto *page = new channel;
    page->window = new defwidget;
    page->init(window->context);
    page->setOwnName(loginPage ? &loginPage->accountName : nullptr);
    page->setMainWindow(this);
    if (page->chat) {
        page->chat->adminPage = app->channelAdmin;
        page->chat->friendsView = app->friendsView;
        page->chat->serverCount = flag != 0;
    }
    // Init gets name, id and games type only after the page has its owner and links.
    page->Init(name, chatId, gamesType);
    connect(page, &channel::messageEntered, this, &MainWindow::channelmessageEntered);
    app->log("b3");
    // The lists grow before addTab for the same currentChanged reason as in openPrivateChat; the
    // new channel is then selected.
    channelPages.append(page);
    tabKinds.append(0);
    tabChannels->addTab(page->window, QIcon(skinPicture(skinName(), "/images/system/inactive.png")),
                        elidedUtf8(name, maxShownName));
    app->log("b4");
    tabChannels->setCurrentIndex(tabChannels->count() - 1);
}

void MainWindow::kickedFromChannel(const QByteArray &chatId, const QByteArray &kicker, const QByteArray &reason)
{
    int index = -1;
    if (!findChatIndex(chatId, &index))
        return;
    const channel *page = findChannel(chatId);
    // The name is read before closeChannel, which resets the page and hands it off for deletion.
    const QByteArray name = page ? page->channelName() : QByteArray();
    closeChannel(index);
    // The names come from the server and other users: plain text.
    const QByteArray line = "[" + name + "] You were kicked out of the channel by " + kicker + ": " + reason;
    // The notice goes to whichever tab is current after the close, or to a box when none is left.
    printHtml(chatbase::literalHtml(line));
}

void MainWindow::resetChannel(const QByteArray &channelId)
{
    if (channel *page = findChannel(channelId)) {
        // The page stays open; only its content and its LAN games are dropped.
        page->reset();
        dropChannelGames(page->channelId());
    }
}

void MainWindow::resetChannels()
{
    for (channel *page : qAsConst(channelPages)) {
        page->reset();
        dropChannelGames(page->channelId());
    }
}

void MainWindow::dropChannelGames(const QByteArray &channelId)
{
    // Rows carry the id of the tab they were added for, as text.
    if (servers *table = appcore::instance()->lanGames)
        table->removeChannelGames(QString::fromLatin1(channelId));
}

void MainWindow::updateUserCount(const QByteArray &chatId, uint count)
{
    qDebug() << "updateUserCount :: Start";
    int index = -1;
    if (chatbase *chat = findChatIndex(chatId, &index)) {
        // The given count is shown directly in the tab title and the personal tree.
        if (tabChannels)
            tabChannels->setTabText(index, chat->tabTitle(int(count)));
        if (personalTree)
            personalTree->setUserCount(chatId, int(count));
    }
    qDebug() << "updateUserCount :: End";
}

void MainWindow::removeUser(const QByteArray &chatId, const QByteArray &name)
{
    qDebug() << "removeUser :: Start";
    int index = -1;
    if (chatbase *chat = findChatIndex(chatId, &index)) {
        qDebug() << "removeUser :: Do1";
        chat->removeUser(name);
        // Counts are recomputed locally only for chats whose count does not come from the server.
        if (!chat->serverCount) {
            const int count = chat->userCount();
            if (tabChannels)
                tabChannels->setTabText(index, chat->tabTitle(count));
            if (personalTree)
                personalTree->setUserCount(chatId, count);
        }
    }
    qDebug() << "removeUser :: End";
}

void MainWindow::addChatUser(const QByteArray &chatId, const QByteArray &name, const QByteArray &address, int level,
                             const QByteArray &colour, int inClan, const QByteArray &tagBefore,
                             const QByteArray &tagBeforeColor, const QByteArray &tagAfter,
                             const QByteArray &tagAfterColor, bool showCount)
{
    int index = -1;
    chatbase *chat = findChatIndex(chatId, &index);
    if (!chat)
        return;
    chat->addUser(1, name, address, level, colour, inClan, tagBefore, tagBeforeColor, tagAfter, tagAfterColor);
    // With showCount false the user is added without touching the count display.
    if (!showCount || chat->serverCount)
        return;
    const int count = chat->userCount();
    if (tabChannels)
        tabChannels->setTabText(index, chat->tabTitle(count));
    if (personalTree)
        personalTree->setUserCount(chat->id, count);
}

void MainWindow::markHistory(const QByteArray &channelId)
{
    // From then on game-start and game-hosted lines are printed in this page.
    if (channel *page = findChannel(channelId))
        page->historyShown = true;
}

void MainWindow::addSignedPlayer(const QByteArray &channelId, const QByteArray &name, const QByteArray &info)
{
    channel *page = findChannel(channelId);
    if (page && page->games)
        page->games->addSignedPlayer(name, info);
}

void MainWindow::removeSignedPlayer(const QByteArray &channelId, const QByteArray &name)
{
    channel *page = findChannel(channelId);
    if (page && page->games)
        page->games->removeSignedPlayer(name);
}

void MainWindow::resetSignList(const QByteArray &channelId)
{
    channel *page = findChannel(channelId);
    if (page && page->games)
        page->games->resetSignList();
}

namespace {

QByteArray gamePrefix(pagecontext *context)
{
    // No prefix unless the TIMESTAMP_GAMES preference is on; the custom format, cut at its first
    // zero byte, is applied to the local time, so "hh:mm " gives e.g. "14:05 ".
    if (!context || !context->settings || !context->preference(setting::TIMESTAMP_GAMES))
        return QByteArray();
    QByteArray format = context->settings->getString(setting::TIMESTAMP_CUSTOM_E);
    const int nul = format.indexOf('\0');
    if (nul >= 0)
        format.truncate(nul);
    return QDateTime::currentDateTime().toString(QString::fromLatin1(format)).toLatin1();
}

void applyToLanTable(int event, const QByteArray &gameKey)
{
    servers *table = appcore::instance()->lanGames;
    if (!table)
        return;
    // Only event and key are set; the key becomes 0 when gameKey is not a number.
    gameentry entry;
    entry.event = event;
    entry.key = gameKey.toInt();
    table->applyGameEntry(entry, QString(), 0);
}

} // namespace

void MainWindow::gameStarted(const QByteArray &channelId, const QByteArray &gameKey, const QByteArray &name,
                             uint number)
{
    channel *page = findChannel(channelId);
    if (!page)
        return;
    pagecontext *context = window->context;
    if (page->historyShown && context)
        page->appendLine(gamePrefix(context) + context->translateArgs("GAME_STARTED", {chatbase::literal(name),
                                                                                       chatbase::literal(gameKey)}),
                         "#3366CC");
    if (page->games)
        page->games->startGame(gameKey, name, int(qMin<uint>(number, games::maxRunningSeconds)));
    applyToLanTable(103, gameKey);
}

void MainWindow::gameEnded(const QByteArray &channelId, const QByteArray &gameKey)
{
    channel *page = findChannel(channelId);
    if (!page)
        return;
    // The game's name comes from removeGame; the line is printed even when the page shows no
    // history, with an empty name when the page has no games list.
    const QByteArray name = page->games ? page->games->removeGame(gameKey) : QByteArray();
    pagecontext *context = window->context;
    if (context)
        page->appendLine(gamePrefix(context) + context->translateArgs(
                                                   "GAME_ENDED", {chatbase::literal(name), chatbase::literal(gameKey)}),
                         "#3366CC");
    applyToLanTable(106, gameKey);
}

QByteArray MainWindow::encodeStatString(const QByteArray &decoded)
{
    return bytesToByteArray(::encodeStatString(byteArrayToBytes(decoded)));
}

namespace {

// A save game's id names its file: digits and dots only.
bool isSaveGameId(const QByteArray &id)
{
    // Accepts 1 to 64 characters, each a digit or a dot, so the id can hold no path separator.
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (char c : id)
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    return true;
}

// The folder of the game executable, with its last separator.
QByteArray gameFolder(const QByteArray &location)
{
    // A backslash is looked for before a slash; "C:\Games\game.exe" gives "C:\Games\", and a bare
    // file name gives an empty folder.
    int cut = location.lastIndexOf('\\');
    if (cut < 0)
        cut = location.lastIndexOf('/');
    return cut < 0 ? QByteArray() : location.left(cut + 1);
}

} // namespace

void MainWindow::gameHosted(const QByteArray &channelId, const QByteArray &gameId, const QByteArray &name,
                            const QByteArray &host, const QByteArray &port, const QByteArray &stat, bool saveGame)
{
    appcore *app = appcore::instance();
    app->log("GH1");
    channel *page = findChannel(channelId);
    if (!page)
        return;
    app->log("GH2");
    pagecontext *context = window->context;
    QByteArray gameKey = gameId;
    QByteArray statString = stat;
    // For a save game, the stat string is rewritten to carry the save's four-byte magic number and
    // its relative path, and the key is cut at the first dot.
    if (saveGame) {
        app->log("--SAVEGAME");
        // The game reads the save under this name; the file is opened with
        // the separators of the system the client runs on.
        const QByteArray relative = "Save\\Multiplayer\\OVX-" + gameId + ".w3z";
        QByteArray magic;
        // An id failing isSaveGameId is never looked up, which leaves magic empty and leads to the
        // error line.
        if (isSaveGameId(gameId)) {
            const QByteArray location =
                context && context->settings ? context->settings->getString(setting::WC3_LOCATION) : QByteArray();
            QByteArray file = gameFolder(location) + relative;
#ifndef Q_OS_WIN
            file.replace('\\', '/');
#endif
            savegame save;
            save.load(QString::fromUtf8(file));
            save.parse();
            magic = save.magicNumberBytes;
        }
        // Without exactly four magic bytes the game is not listed anywhere.
        if (magic.size() != 4) {
            page->appendLine("[ERROR] The saved game " + chatbase::literal(name) + " cannot be joined: its save file " +
                                 chatbase::literal(relative) + " could not be read.",
                             "red");
            return;
        }
        const QByteArray decoded = decodeStatString(stat);
        // The field starts five bytes after the anchor, and everything up to the next zero byte is
        // replaced. An anchor at 10 puts start at 15; the result is the first 15 bytes, then magic
        // and path, then the rest from that zero byte on.
        const int start = findStatStringAnchor(decoded) + 5;
        // A start past the end leaves end at -1.
        const int end = start <= decoded.size() ? decoded.indexOf('\0', start) : -1;
        // Without a zero byte after the field, the path ends the string.
        const QByteArray tail = end < 0 ? QByteArray(1, '\0') : decoded.mid(end);
        statString = encodeStatString(decoded.left(start) + magic + relative + tail);
        qDebug().noquote() << QString::fromLatin1("MAGIC: \"" + magic.toHex() + '"');
        const int dot = gameId.indexOf('.');
        // An id "123.4" gives the key "123".
        gameKey = dot < 0 ? gameId : gameId.left(dot);
    }
    const QByteArray stamp = gamePrefix(context);
    app->log("GH3");
    if (page->historyShown && context)
        page->appendLine(
            stamp + context->translateArgs("GAME_HOSTED", {chatbase::literal(name), chatbase::literal(gameKey)}),
            "#3366CC");
    app->log("GH4");
    if (page->games)
        page->games->addHostedGame(gameKey, name, host, port, statString, saveGame);
    app->log("GH5");
    if (servers *table = app->lanGames) {
        // The LAN table gets event 101 with the name cut at its first zero byte, the map read from
        // the possibly rewritten stat string, 12 slots and no players.
        gameentry entry;
        entry.event = 101;
        entry.key = gameKey.toInt();
        const int nul = name.indexOf('\0');
        entry.name = QString::fromLatin1(nul < 0 ? name : name.left(nul));
        entry.product = "Warcraft III : The Frozen Throne";
        entry.map = mapNameFromStatString(statString);
        entry.channel = channelId.toInt();
        entry.players = 0;
        entry.slotCount = 12;
        table->applyGameEntry(entry, QString::fromLatin1(host), port.toInt());
    }
    app->log("GH6");
}

void MainWindow::clanInvitation(const QByteArray &payload)
{
    // The payload holds inviter, clan and tag as text fields, then raw bytes that end the link.
    payloadreader r(payload);
    const QByteArray inviter = r.text();
    const QByteArray clan = r.text();
    const QByteArray tag = r.text();
    const QByteArray link = "http://~3205|" + r.raw();
    // The names go through literal; the link goes in unescaped and is also passed on separately.
    const QByteArray text = "[Event] " + chatbase::literal(inviter) + " has invited you to join the clan [" +
                            chatbase::literal(tag) + "] " + chatbase::literal(clan) +
                            " - To accept, click this link <<< " + link + " >>>";
    // Empty when there are no settings.
    const QByteArray colour = window && window->context && window->context->settings
                                  ? window->context->settings->getString(setting::COLOR_HELP)
                                  : QByteArray();
    // Every channel page with a chat and every private chat gets the invitation.
    for (channel *page : qAsConst(channelPages))
        if (page->chat)
            page->chat->appendInvitation(text, colour, link);
    for (chatbase *chat : qAsConst(privateChats))
        chat->appendInvitation(text, colour, link);
}

void MainWindow::setServerTime(const QByteArray &payload)
{
    const int nul = payload.indexOf('\0');
    const QTime time = QTime::fromString(QString::fromLatin1(nul < 0 ? payload : payload.left(nul)), Qt::TextDate);
    // Seconds from local time to the parsed server time: local 10:00:00 and server 10:02:30 give
    // 150. An unparsable time gives an invalid QTime, for which secsTo returns 0.
    serverTimeOffset = QTime::currentTime().secsTo(time);
}

void MainWindow::rejoinChannels()
{
    // Only pages not currently joined are asked for again, by name.
    for (channel *page : qAsConst(channelPages))
        if (!page->joined)
            joinChannel(page->channelName());
}

void MainWindow::joinChannel(const QByteArray &name)
{
    send(makePacket(1106, toWireName(name)));
}

void MainWindow::passToGameModules(const QByteArray &text)
{
    if (moduleManager)
        moduleManager->setTicket(text);
}

void MainWindow::refreshPersonalView()
{
    if (!personalTree)
        return;
    // The tree is rebuilt from the open pages and private chats; markJoined also marks each
    // channel joined in the full tree.
    personalTree->reset();
    channelviewAll *tree = fullTree();
    for (channel *page : qAsConst(channelPages)) {
        const bool official = tree && tree->markJoined(page->channelId());
        personalTree->addChannel(page->channelId(), page->channelName(), official);
        personalTree->setUserCount(page->channelId(), page->userCount());
    }
    for (chatbase *chat : qAsConst(privateChats))
        personalTree->addPrivate(chat->name);
}

void MainWindow::setServerFlag()
{
    serverFlag = true;
}

void MainWindow::beepPattern()
{
    // A pattern still playing is not restarted: beepsLeft counts the single shots not yet fired.
    if (beepsLeft > 0)
        return;
    // Seven beeps over 1.5 seconds, at these offsets in milliseconds.
    const int steps[] = {0, 250, 375, 500, 750, 1250, 1500};
    beepsLeft = int(std::size(steps));
    for (int ms : steps)
        QTimer::singleShot(ms, this, &MainWindow::beepSlot);
}

void MainWindow::beepSlot()
{
    if (beepsLeft > 0)
        --beepsLeft;
    platform::playSound(QStringLiteral("sound/beep.wav"));
}

void MainWindow::setClanInfo(const QByteArray &id, int admin, const QByteArray &name, const QByteArray &tag)
{
    auto latin = [](const QByteArray &b) {
        const int nul = b.indexOf('\0');
        // Each field is read as Latin-1 up to its first zero byte.
        return QString::fromLatin1(nul < 0 ? b : b.left(nul));
    };
    clanId = latin(id);
    clanAdmin = admin != 0;
    clanName = latin(name);
    clanTag = latin(tag);
    // accountName follows the login page's account each time clan info is set.
    accountName = ownAccount();
}

// ---- the sweep and small slots ---------------------------------------------------

void MainWindow::timeoutInactiveChatUsers()
{
    appcore *app = appcore::instance();
    app->log("TO1");
    for (channel *page : qAsConst(channelPages)) {
        chatbase *chat = page->chat;
        if (!chat)
            continue;
        // Names are collected and removed from activity after the loop, since removing during the
        // iteration would invalidate the iterator.
        QList<QByteArray> gone;
        for (auto it = chat->activity.constBegin(); it != chat->activity.constEnd(); ++it) {
            // Users whose activity value has elapsed() over 600 are removed from the page.
            if (it.value().elapsed() > 600) {
                page->removeUser(it.key());
                gone.append(it.key());
            }
        }
        for (const QByteArray &name : gone)
            chat->activity.remove(name);
    }
    app->log("TO2");
}

void MainWindow::selfSetFocus()
{
    if (window)
        window->setFocus(Qt::OtherFocusReason);
}

void MainWindow::customContextMenuRequested(QPoint)
{
    qDebug() << "MENU REQUESTED";
}

void MainWindow::adFetch()
{
    // Requests are numbered from adCounter, the first carrying its value before any increment.
    send(makePacket(3499, QByteArray::number(adCounter)));
    ++adCounter;
}

void MainWindow::ghostRead()
{
    if (!lanSocket)
        return;
    // Each pending datagram is read into a buffer of its size and discarded, which empties the
    // socket's queue.
    while (lanSocket->hasPendingDatagrams()) {
        QByteArray datagram(int(qMax<qint64>(0, lanSocket->pendingDatagramSize())), '\0');
        lanSocket->readDatagram(datagram.data(), datagram.size());
    }
}

// The toolbar's windows, the tray and the exit are in mainwindow_toolbar.cpp,
// the LAN channel relay in mainwindow_lan.cpp, the game launcher in
// launcher.cpp.
void MainWindow::buttonLAN_clicked() {}
void MainWindow::LTCTfinished(int) {}
// Nothing connects it: nothing watches the started game.
void MainWindow::WC3_Finished()
{
    qDebug() << "WC3 FINISHED";
    announceLan = false;
}
