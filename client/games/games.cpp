/*
 * Drives a channel's games panel. It keeps three lists: signed players, open games and running
 * games, and each is paired by position with the rows of its QListWidget; runningClocks is paired
 * the same way with runningGames. init must run first, since it finds the widgets and starts a
 * one-second timer; every other method checks the widget pointers it uses. Each tick updates the
 * running clocks and, unless the proxy is busy or LAN announcing is off, sends GAMEINFO for every
 * open game. An open game gets a proxy listener when it is added and sends DECREATEGAME when it
 * goes, whether it is removed or becomes a running game.
 */
#include "games.h"

#include "appcore.h"
#include "chatbase.h"
#include "dproxy.h"
#include "elidedtext.h"
#include "game.h"
#include "gsloader.h"
#include "keys.h"
#include "mainwindow.h"
#include "packet.h"
#include "pagecontext.h"
#include "platform.h"
#include "preferences.h"
#include "widget_base.h"
#include "wirenames.h"

#include <QComboBox>
#include <QDebug>
#include <QGroupBox>
#include <QLCDNumber>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QTimer>

namespace {

// Row texts: one character per byte, up to the first zero byte of the text
// and its suffix together; a long text is cut before the suffix.
QString rowText(const QByteArray &text, const QByteArray &suffix = QByteArray())
{
    // When the text itself holds a zero byte, the suffix is dropped: "abc\0x" with " [0/10]" shows
    // only "abc".
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        return elidedText(QString::fromLatin1(text.left(nul)));
    // The suffix is never elided, so the player count or clock stays visible on a row with a long
    // name.
    const int suffixNul = suffix.indexOf('\0');
    return elidedText(QString::fromLatin1(text)) + QString::fromLatin1(suffixNul < 0 ? suffix : suffix.left(suffixNul));
}

// The position of a mode is the index stored in SIGN_MODE, so changing this order changes what
// stored settings select.
const char *const gameModes[] = {"rd", "cm", "ap", "sd", "cd", "ar"};

} // namespace

games::~games()
{
    qDebug() << "~games 1";
    clearGames();
    qDebug() << "~games 2";
}

// The widgets are looked up by object name after the page is loaded.
void games::init(pagecontext *context)
{
    window->setContext(context);
    window->init("dotagames");
    signedUp = false;

    // The timer is parented to this object, so it stops when the panel is destroyed.
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &games::updateGames);
    timer->start(1000);

    lcdGames = window->findElement<QLCDNumber>(QStringLiteral("lcdGames"));
    lstGames = window->findElement<QListWidget>(QStringLiteral("lstGames"));
    lstOpenGames = window->findElement<QListWidget>(QStringLiteral("lstOpenGames"));
    lstSigned = window->findElement<QListWidget>(QStringLiteral("lstSigned"));
    Modes = window->findElement<QComboBox>(QStringLiteral("Modes"));
    gSigned = window->findElement<QGroupBox>(QStringLiteral("gSigned"));
    cmdSign = window->findElement<QPushButton>(QStringLiteral("cmdSign"));
    window->checkUiError();
    // If any widget is missing, nothing is connected and the mode box stays empty; the other
    // methods check their pointers.
    if (!lcdGames || !lstGames || !lstOpenGames || !lstSigned || !Modes || !gSigned || !cmdSign)
        return;
    lcdGames->display(0);
    connect(lstGames, &QListWidget::doubleClicked, this, &games::lstGames_doubleClicked);
    connect(lstGames, &QListWidget::currentRowChanged, this, &games::lstGames_currentRowChanged);
    connect(lstOpenGames, &QListWidget::doubleClicked, this, &games::lstOpenGames_doubleClicked);
    connect(lstOpenGames, &QListWidget::currentRowChanged, this, &games::lstOpenGames_currentRowChanged);
    connect(lstSigned, &QListWidget::currentRowChanged, this, &games::lstSigned_currentRowChanged);
    connect(Modes, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &games::Modes_currentIndexChanged);
    connect(cmdSign, &QPushButton::clicked, this, &games::cmdSign_clicked);

    // Ten rows high.
    const bool empty = lstSigned->count() == 0;
    // sizeHintForRow needs a row, so an empty list gets a placeholder row that is removed again
    // right after measuring.
    if (empty)
        lstSigned->addItem(QStringLiteral("x"));
    lstSigned->setFixedHeight(10 * lstSigned->sizeHintForRow(0) + 4);
    if (empty)
        lstSigned->clear();

    for (const char *mode : gameModes)
        Modes->addItem(QString::fromLatin1(mode));
    // A stored index that is out of range, or a missing settings object, selects the first mode.
    int stored = context && context->settings ? context->settings->getInt(setting::SIGN_MODE) : 0;
    if (stored < 0 || stored >= Modes->count())
        stored = 0;
    Modes->setCurrentIndex(stored);
    retranslate();
}

// Returns an empty string when the page has no context.
QString games::translated(const QByteArray &key) const
{
    return window && window->context ? window->context->translateText(key) : QString();
}

// The packet is dropped without a word when the window has no context.
void games::send(int id, const QByteArray &payload) const
{
    if (window && window->context)
        window->context->send(makePacket(id, payload));
}

// The labels and boxes that are not kept as members are looked up again here; a missing one is
// skipped.
void games::retranslate()
{
    if (!cmdSign)
        return;
    if (auto *label = window->findChild<QLabel *>(QStringLiteral("lblGames")))
        label->setText(translated("DOTA_RUNNING_GAMES"));
    cmdSign->setText(translated("DOTA_SIGN"));
    if (auto *box = window->findChild<QGroupBox *>(QStringLiteral("gGames")))
        box->setTitle(translated("DOTA_STARTED_GAMES"));
    if (auto *box = window->findChild<QGroupBox *>(QStringLiteral("gOpen")))
        box->setTitle(translated("DOTA_OPEN_GAMES"));
    gSigned->setTitle(translated("DOTA_SIGNED_PLAYERS"));
}

void games::setChannel(const QByteArray &id, int number)
{
    channelId = id;
    version = number;
}

// ---- sign-up ---------------------------------------------------------------

void games::cmdSign_clicked()
{
    // The button's text is the sign-up state. Signing up sends 1111 with the channel id and the
    // mode, and signing off sends 1112 with the channel id only.
    if (!cmdSign || !Modes)
        return;
    if (cmdSign->text() == translated("DOTA_SIGN")) {
        cmdSign->setText(translated("DOTA_UNSIGN"));
        send(1111, channelId + ' ' + Modes->currentText().toUtf8());
    } else {
        cmdSign->setText(translated("DOTA_SIGN"));
        send(1112, channelId);
    }
}

void games::Modes_currentIndexChanged(int)
{
    // While signed up, a change of mode sends 1111 again with the new mode; before signing up,
    // nothing is sent.
    if (cmdSign && Modes && cmdSign->text() == translated("DOTA_UNSIGN"))
        send(1111, channelId + ' ' + Modes->currentText().toUtf8());
}

void games::setSignedTitle(bool withCount)
{
    if (!gSigned)
        return;
    QString title = translated("DOTA_SIGNED_PLAYERS");
    // The title shows the count out of ten, for example " [7/10]".
    if (withCount && lstSigned)
        title += QStringLiteral(" [%1/10]").arg(lstSigned->count());
    gSigned->setTitle(title);
}

void games::addSignedPlayer(const QByteArray &name, const QByteArray &note)
{
    if (!lstSigned)
        return;
    QString text = elidedUtf8(name);
    // "blank" means the player has no note, so no " -" part is shown.
    if (note != "blank")
        text += QStringLiteral(" -") + rowText(note);
    // A player already on the list has its row text updated in place; the list and the count stay
    // the same.
    const int at = signedPlayers.indexOf(name);
    if (at >= 0) {
        if (QListWidgetItem *item = lstSigned->item(at))
            item->setText(text);
        return;
    }
    signedPlayers.append(name);
    lstSigned->addItem(text);
    setSignedTitle(true);
}

void games::removeSignedPlayer(const QByteArray &name)
{
    const int at = signedPlayers.indexOf(name);
    if (at < 0 || !lstSigned)
        return;
    signedPlayers.removeAt(at);
    delete lstSigned->takeItem(at);
    setSignedTitle(true);
    // When your own account is taken off the list, the button reads DOTA_SIGN again.
    if (accountName && name == *accountName && cmdSign)
        cmdSign->setText(translated("DOTA_SIGN"));
}

void games::resetSignList()
{
    // If your account was on the list when it is reset, signedUp makes the next hosted game
    // coloured.
    if (accountName && signedPlayers.contains(*accountName))
        signedUp = true;
    signedPlayers.clear();
    if (lstSigned)
        lstSigned->clear();
    if (cmdSign)
        cmdSign->setText(translated("DOTA_SIGN"));
    setSignedTitle(false);
}

// ---- games -------------------------------------------------------------------

void games::addHostedGame(const QByteArray &id, const QByteArray &name, const QByteArray &hostAddress,
                          const QByteArray &hostPort, QByteArray statString, bool saveGame)
{
    // The row is added before the listener is requested; on failure it is removed again.
    if (!lstOpenGames)
        return;
    // Game keeps the stat string as hex text; infoDatagram decodes it again.
    statString = statString.toHex();
    lstOpenGames->addItem(rowText(name, " [0/10]"));
    qDebug().noquote() << QString::fromLatin1("Statstring: " + statString);
    qDebug().noquote() << QString::fromLatin1("[Host] " + hostAddress + ':' + hostPort);
    qDebug().noquote() << QString::fromLatin1("[Statstring] " + statString);

    // A port that is not a number reads as 0.
    const int port = hostPort.toInt();
    int localPort = 0;
    dproxy *proxy = mainWindow ? mainWindow->gameProxy() : nullptr;
    proxyconn *listener = proxy ? proxy->requestListen(hostAddress, port, localPort) : nullptr;
    if (!listener) {
        // The row goes with the game it stood for, so rows and games stay
        // paired by position.
        delete lstOpenGames->takeItem(lstOpenGames->count() - 1);
        if (mainWindow)
            mainWindow->printHtml(
                "%Cred%T[ERROR] requestListen() failed :: Please type /j support :: and report the problem.");
        return;
    }
    // Past the listener check mainWindow is set, since the proxy came from it.
    gsloader *manager = mainWindow->moduleManager;
    // The listener relays with the first loaded module, or with none when no module is loaded.
    listener->module = manager ? manager->modules.value(0) : nullptr;

    // An open game with the same host address and port is replaced. Its row is removed by its own
    // index, which lies before the new row, so the new row stays last, as the game appended below
    // will be.
    for (Game *open : qAsConst(openGames)) {
        if (open->hostAddress == hostAddress && open->hostPort == hostPort) {
            takeOpenGame(open->id);
            break;
        }
    }

    // The colour prefix is only added to names of at most 21 bytes, so a longer name is hosted
    // plain and the user is warned.
    if (signedUp && name.size() > Game::colourableNameBytes)
        mainWindow->printLine("[Warning] The game you signed for will not be colored in the WC3 LAN screen, because "
                              "the gamename is too long. It has been hosted under the name: " +
                                  chatbase::literal(name),
                              "red", true);
    auto *game =
        new Game(this, mainWindow, name, version, id, hostAddress, hostPort, localPort, statString, saveGame, signedUp);
    // signedUp colours only one game: this one.
    signedUp = false;
    openGames.append(game);
    updateLCD();
}

// Sends DECREATEGAME before deleting the game. Returns the game's name, or an empty array when no
// open game has the id.
QByteArray games::takeOpenGame(const QByteArray &id)
{
    for (int k = 0; k < openGames.size(); ++k) {
        Game *game = openGames.at(k);
        if (game->id != id)
            continue;
        const QByteArray name = game->name;
        if (lstOpenGames)
            delete lstOpenGames->takeItem(k);
        openGames.removeAt(k);
        game->BC_End();
        delete game;
        return name;
    }
    return QByteArray();
}

void games::startGame(const QByteArray &id, const QByteArray &name, int seconds)
{
    for (Game *open : qAsConst(openGames)) {
        if (open->id != id)
            continue;
        pagecontext *context = window ? window->context : nullptr;
        // The alarm plays only when the sound preference is on and your account is a player of the
        // open game.
        if (context && context->preference(setting::SOUND_GAME_STARTS) && accountName && open->hasPlayer(*accountName))
            platform::playSound(QStringLiteral("sound/alarm.wav"));
        break;
    }
    // The open game is removed even when no sound is played; an unknown id removes nothing.
    takeOpenGame(id);
    // A running game has no address, no stat string and local port 0, so it is listed but never
    // announced.
    auto *game = new Game(this, mainWindow, name, 0, id, QByteArray(), QByteArray(), 0, QByteArray(), false, false);
    runningGames.append(game);
    // The clock is built from the seconds clamped to 0 .. maxRunningSeconds.
    const int clamped = qBound(0, seconds, maxRunningSeconds);
    runningClocks.append(Stopwatch(clamped));
    if (lstGames) {
        // The "-" placeholder is replaced right away by the name and clock.
        lstGames->addItem(QStringLiteral("-"));
        updateRunningItem(lstGames->count() - 1, name, clamped);
    }
    updateLCD();
}

QByteArray games::removeGame(const QByteArray &gameId)
{
    // A copy: the id may be the removed game's own. An open game goes
    // first, whatever its name.
    const QByteArray id = gameId;
    // Open games are searched first, so an id that is in both lists removes the open game.
    for (const Game *open : qAsConst(openGames)) {
        if (open->id == id) {
            const QByteArray openName = takeOpenGame(id);
            updateLCD();
            return openName;
        }
    }
    for (int k = 0; k < runningGames.size(); ++k) {
        Game *game = runningGames.at(k);
        if (game->id != id)
            continue;
        // The row, the game and the clock all go at the same index, so the three lists stay
        // paired.
        if (lstGames)
            delete lstGames->takeItem(k);
        const QByteArray name = game->name;
        delete game;
        runningGames.removeAt(k);
        runningClocks.removeAt(k);
        updateLCD();
        return name;
    }
    return QByteArray();
}

// Each round removes the first game in the list, because removeGame takes the first game with a
// given id. Then the sign list is cleared as well.
void games::clearGames()
{
    // Each removal takes the first game of its list: ids lead to it.
    while (!openGames.isEmpty())
        removeGame(openGames.first()->id);
    while (!runningGames.isEmpty())
        removeGame(runningGames.first()->id);
    // resetSignList may set signedUp, so signedUp is cleared after it.
    resetSignList();
    signedUp = false;
}

// Open games are searched before running ones.
Game *games::findGame(const QByteArray &id)
{
    for (Game *game : qAsConst(openGames))
        if (game->id == id)
            return game;
    for (Game *game : qAsConst(runningGames))
        if (game->id == id)
            return game;
    return nullptr;
}

// Returns -1 when no running game has the id.
int games::runningSeconds(const QByteArray &id)
{
    for (int k = 0; k < runningClocks.size() && k < runningGames.size(); ++k)
        if (runningGames.at(k)->id == id)
            return int(runningClocks.at(k).elapsed());
    return -1;
}

// ---- rows ----------------------------------------------------------------------

void games::updateGameItem(Game *game)
{
    // A game's row is found by its position in openGames; a game that is not in the list changes
    // nothing.
    if (!lstOpenGames)
        return;
    for (int k = 0; k < openGames.size(); ++k) {
        if (openGames.at(k) != game)
            continue;
        if (QListWidgetItem *item = lstOpenGames->item(k))
            item->setText(rowText(game->name, " [" + QByteArray::number(game->playerCount()) + "/10]"));
    }
}

// A row that does not exist is skipped; the text reads, for example, "name [05:07]".
void games::updateRunningItem(int row, const QByteArray &name, int seconds)
{
    if (!lstGames || row < 0 || row >= lstGames->count())
        return;
    lstGames->item(row)->setText(rowText(name, " [" + formatMinSec(seconds) + "]"));
}

void games::updateLCD()
{
    // The LCD shows the number of open and running rows together.
    if (lcdGames && lstOpenGames && lstGames)
        showNumber(lstOpenGames->count() + lstGames->count());
}

void games::showNumber(int number)
{
    if (lcdGames)
        lcdGames->display(number);
}

void games::updateGames()
{
    // The elapsed time is capped at the largest int before it is cast.
    for (int k = 0; k < runningClocks.size() && k < runningGames.size(); ++k)
        updateRunningItem(k, runningGames.at(k)->name, int(qMin<quint32>(runningClocks.at(k).elapsed(), 0x7fffffffu)));
    if (!mainWindow)
        return;
    // While a relay is live, no game is announced.
    if (dproxy *proxy = mainWindow->gameProxy())
        if (proxy->isBusy())
            return;
    if (!mainWindow->announceLan)
        return;
    // Every open game is announced on every tick; each call to BC_Info builds its GAMEINFO fresh.
    for (Game *game : qAsConst(openGames))
        game->BC_Info();
}

// ---- selection and double-clicks ---------------------------------------------

void games::lstGames_currentRowChanged(int index)
{
    // Clearing another list reports -1 from it; that must not clear this one.
    if (index < 0)
        return;
    // Selecting in one list clears the other two, so at most one row is selected across the panel.
    lstOpenGames->setCurrentRow(-1);
    lstSigned->setCurrentRow(-1);
}

void games::lstOpenGames_currentRowChanged(int index)
{
    // The clears above arrive here as -1; skipping them stops this list from clearing the others
    // in turn.
    if (index < 0)
        return;
    lstGames->setCurrentRow(-1);
    lstSigned->setCurrentRow(-1);
}

// The signed list follows the same rule as the other two lists.
void games::lstSigned_currentRowChanged(int index)
{
    if (index < 0)
        return;
    lstGames->setCurrentRow(-1);
    lstOpenGames->setCurrentRow(-1);
}

// The row index picks the game, since rows and open games are paired by position.
void games::lstOpenGames_doubleClicked(QModelIndex index)
{
    const int row = index.row();
    // The game id is printed even when the game has no players.
    if (row < 0 || row >= openGames.size() || !mainWindow)
        return;
    Game *game = openGames.at(row);
    mainWindow->printHtml("%Cred%TGameID: %Cpurple%T[%Cgreen%T" + chatbase::literalHtml(game->id) + "%/C]%/C%/C");
    if (game->playerCount() == 0)
        return;
    QList<QByteArray> names;
    for (const QByteArray &player : qAsConst(game->playerNames))
        names << chatbase::literalHtml(player);
    // The status text is fetched from the main window by game id.
    mainWindow->printHtml("%Cpurple%T[%Cgreen%T" + QByteArray::number(game->playerCount()) +
                          "%/C] Players are inside %Cblue%T" +
                          chatbase::literalHtml(mainWindow->gameStatusText(game->id)));
    mainWindow->printHtml(names.join(", "));
}

// The players are printed grouped by team, with observers listed last.
void games::lstGames_doubleClicked(QModelIndex index)
{
    const int row = index.row();
    if (row < 0 || row >= runningGames.size() || !mainWindow)
        return;
    Game *game = runningGames.at(row);
    mainWindow->printHtml("%Cred%TGameID: %Cpurple%T[%Cgreen%T" + chatbase::literalHtml(game->id) + "%/C]%/C%/C");
    if (game->playerCount() == 0)
        return;
    // Names are collected with a trailing ", " that is cut off before printing.
    QByteArray observers;
    QMap<QByteArray, QByteArray> teams;
    int count = 0;
    // Only indexes that both lists have are read.
    for (int k = 0; k < game->playerNames.size() && k < game->playerTeams.size(); ++k) {
        const QByteArray &player = game->playerNames.at(k);
        if (player.isEmpty())
            continue;
        const QByteArray &team = game->playerTeams.at(k);
        // Team "12" marks observers; they are not counted as players.
        if (team == "12") {
            observers += chatbase::literalHtml(player) + ", ";
            continue;
        }
        // QMap orders the teams by the byte order of their keys, so "10" comes before "2".
        teams[team] += chatbase::literalHtml(player) + ", ";
        ++count;
    }
    mainWindow->printHtml("%Cpurple%T[%Cgreen%T" + QByteArray::number(count) + "%/C] Players are inside %Cblue%T" +
                          chatbase::literalHtml(mainWindow->gameStatusText(game->id)));
    // Teams "0": "a, b, " and "1": "c, " print as "a, b %Cred%Tvs.%/C c".
    if (count != 0) {
        QList<QByteArray> sides;
        for (auto it = teams.cbegin(); it != teams.cend(); ++it)
            sides << it.value().left(it.value().size() - 2);
        mainWindow->printHtml(sides.join(" %Cred%Tvs.%/C "));
    }
    // The observer line is printed only when there is at least one observer.
    if (!observers.isEmpty())
        mainWindow->printHtml("%Cbrown%TObserving:%/C " + observers.left(observers.size() - 2));
}
