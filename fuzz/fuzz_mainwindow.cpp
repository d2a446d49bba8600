// The real main window under the games and LAN messages: a script of lines,
// each a step. The first byte of a line picks the step ('a' + n): a message
// id of the table below, fed through the dispatcher with the rest of the
// line as payload ("$lan" in it stands for the local game's port), a tick
// of every games panel, the LAN announcement switched, a channel left or
// joined again (a "3" in the rest of the line: the LAN channel), or the
// game modules and their proxy dropped or made again. Two channels are
// open at the start of each input: "2" (history shown) and the LAN channel
// "31". The local game is a UDP socket on a throwaway port of 127.0.0.1;
// the proxy listens on 127.0.0.1 only.
#include "appcore.h"
#include "channel.h"
#include "chatbase.h"
#include "clientconnection.h"
#include "connhandlers.h"
#include "defwidget.h"
#include "dproxy.h"
#include "fuzzprogram.h"
#include "gamelink.h"
#include "games.h"
#include "gsloader.h"
#include "keys.h"
#include "langtable.h"
#include "login.h"
#include "mainwindow.h"
#include "pagecontext.h"
#include "preferences.h"
#include "savefile.h"
#include "servers.h"

#include <QDir>
#include <QPointer>
#include <QTcpServer>
#include <QTextEdit>
#include <QTimer>
#include <QUdpSocket>
#include <cstdint>
#include <iterator>

namespace {

const int messageIds[] = {1203, 1204, 1205, 1301, 1302, 1304, 1305, 1681, 1682, 3002, 3004, 3005};
enum { tickStep = int(std::size(messageIds)), announceStep, channelStep, modulesStep, stepCount };
const int maxSteps = 64;

struct World {
    preferences settings;
    langtable language{&settings};
    clientconnection link;
    pagecontext context{&link, &language, &settings};
    login loginPage;
    MainWindow *main = nullptr;
    servers lanTable;
    connhandlers dispatcher;
    QUdpSocket game;
    QByteArray lanPort;
    int basePort = 0;
    QList<QPointer<channel>> away;

    template <typename Page> void build(Page *page)
    {
        page->window = new defwidget;
        page->window->controller = page;
        page->window->setCustomCloseEvent(true);
        page->init(&context);
    }

    World(const QString &wc3)
    {
        game.bind(QHostAddress(QHostAddress::LocalHost), 0);
        lanPort = QByteArray::number(game.localPort());
        platform::setLanPort(game.localPort());
        // A free stretch of ports for the proxy's listeners.
        for (int p = 30000; p < 60000 && !basePort; p += 4) {
            QTcpServer a, b, c;
            if (a.listen(QHostAddress::LocalHost, quint16(p)) && b.listen(QHostAddress::LocalHost, quint16(p + 1)) &&
                c.listen(QHostAddress::LocalHost, quint16(p + 2)))
                basePort = p;
        }
        settings.setString(setting::WC3_LOCATION, wc3.toUtf8());
        settings.setBool(setting::TIMESTAMP_GAMES, true);
        loginPage.accountName = "me";
        build(&lanTable);
        appcore *app = appcore::instance();
        app->lanGames = &lanTable;
        main = new MainWindow;
        build(main);
        main->loginPage = &loginPage;
        lanTable.mainWindow = main;
        dispatcher.mainWindow = main;
        app->dispatcher = &dispatcher;
        newModules();
    }

    // The game module behind a proxy of its own: listeners of an input go
    // with it.
    void newModules()
    {
        delete main->moduleManager;
        main->moduleManager = new gsloader(new dproxy(basePort, 15000, 3));
        main->moduleManager->proxy->portCounter = 0;
        main->moduleManager->modules.append(new __GS);
    }

    void openChannel(const QByteArray &id)
    {
        if (main->findChannel(id))
            return;
        main->joinedChannel(id == "31" ? "LAN" : "Lobby", id, 1, 0);
        if (channel *page = main->findChannel(id))
            page->historyShown = id == "2";
    }

    // Out of a channel: its page under another id, so that no message
    // finds it (closing the tab and building it again costs more than the
    // rest of an input).
    void toggleChannel(const QByteArray &id)
    {
        if (channel *page = main->findChannel(id)) {
            page->setChannelId("away " + id);
            away.append(page);
        } else {
            back(id);
        }
    }

    bool back(const QByteArray &id)
    {
        for (int i = 0; i < away.size(); ++i) {
            if (away.at(i) && away.at(i)->channelId() == "away " + id) {
                away.takeAt(i)->setChannelId(id);
                return true;
            }
        }
        return false;
    }

    void tick()
    {
        for (channel *page : qAsConst(main->channelPages))
            if (page->games)
                QMetaObject::invokeMethod(page->games, "updateGames");
    }

    void drain()
    {
        while (game.hasPendingDatagrams())
            game.readDatagram(nullptr, 0);
    }

    void reset()
    {
        back("2");
        back("31");
        away.clear();
        openChannel("2");
        openChannel("31");
        for (channel *page : qAsConst(main->channelPages)) {
            if (page->chat && page->chat->txtChat)
                page->chat->txtChat->clear();
            if (!page->games)
                continue;
            page->games->timer->stop();
            page->games->clearGames();
            page->games->resetSignList();
        }
        // The LAN games table loses the rows of the input before.
        for (int left = lanTable.rowChannels.size(); left > 0;) {
            lanTable.removeChannelGames(lanTable.rowChannels.first());
            const int now = lanTable.rowChannels.size();
            if (now >= left)
                break;
            left = now;
        }
        main->announceLan = true;
        if (!main->gameProxy() || !main->gameProxy()->listeners.isEmpty())
            newModules();
        drain();
    }
};

World *world = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    testenv::Sandbox &box = fuzzenv::startInProgramFolder("fuzz_mainwindow", QStringLiteral(OVX_PROGRAM_DIR));
    // Save games the server may name: "7" and "123.4".
    for (const char *id : {"7", "123.4"})
        box.write(QStringLiteral("wc3/Save/Multiplayer/OVX-%1.w3z").arg(QLatin1String(id)),
                  testenv::PackedFile::of(testenv::saveGameHeader(0x12345678)).build());
    world = new World(box.file(QStringLiteral("wc3/war3.exe")));
    world->reset();
    fuzzenv::settle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> lines =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)).split('\n');
    int steps = 0;
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        if (++steps > maxSteps)
            break;
        const int step = quint8(quint8(line.at(0)) - 'a') % stepCount;
        QByteArray payload = line.mid(1);
        if (step < tickStep) {
            payload.replace("$lan", world->lanPort);
            world->dispatcher.injectChat(messageIds[step], payload);
        } else if (step == tickStep) {
            world->tick();
        } else if (step == announceStep) {
            world->main->announceLan = !world->main->announceLan;
        } else if (step == channelStep) {
            world->toggleChannel(payload.contains('3') ? "31" : "2");
        } else if (world->main->moduleManager) {
            delete world->main->moduleManager;
            world->main->moduleManager = nullptr;
        } else {
            world->newModules();
        }
        fuzzenv::settle();
    }
    // Back as it was before the input, so that what the input made is
    // freed within it.
    world->reset();
    fuzzenv::seal();
    fuzzenv::settle();
    return 0;
}
