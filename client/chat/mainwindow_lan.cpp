// The LAN channel relay: LAN packets the chat server relays are classified
// by the game modules, and LAN games it describes become LAN packets for the
// local game that point it at a local listener.
#include "mainwindow.h"

#include "appcore.h"
#include "chatbase.h"
#include "connhandlers.h"
#include "dproxy.h"
#include "gsloader.h"
#include "packet.h"
#include "payload.h"
#include "wirenames.h"

#include <QDebug>

namespace {

// The channel id of the LAN channel.
const QByteArray lanChannelId = "31";

// A whole W3GS packet: 0xF7, an id and a length field that counts every
// byte. Nothing else is sent to the local game.
bool isWholeW3gsPacket(const QByteArray &p)
{
    return p.size() >= 4 && quint8(p.at(0)) == 0xf7 && (quint8(p.at(2)) | (quint8(p.at(3)) << 8)) == p.size();
}

void dropLine(const QByteArray &why)
{
    appcore::instance()->log("[Lan2Lan] LAN game dropped: " + why);
}

} // namespace

void MainWindow::newLANHandle(void *, int, QByteArray args)
{
    if (!findChannel(lanChannelId)) {
        printLine("[Lan2Lan] LTCT captured a packet, but you are not present in the LAN channel (BETA). "
                  "Lan2Lan stopped.",
                  "red", true);
        return;
    }
    // A source address and port come first; they are not used.
    QByteArray source;
    QByteArray rest;
    splitAtSpace(args, source, rest);
    QByteArray sourcePort;
    QByteArray packet;
    splitAtSpace(rest, sourcePort, packet);
    if (!moduleManager)
        return;

    const lanresult answer = moduleManager->handleLanPacket(packet);
    switch (answer.code) {
    case 3:
        printLine("ATTENTION BROADCAST REQUEST: " + chatbase::literal(answer.data), "red", true);
        send(makePacket(3001, answer.data));
        break;
    case 4:
        packet = answer.data;
        break;
    case 101:
        printLine("[LOCAL] " + chatbase::literal(answer.data) + " has been hosted.", "red", true);
        break;
    case 102:
        printLine("[LOCAL] Game unhosted.", "red", true);
        break;
    default:
        break;
    }

    QByteArray first = "0";
    QByteArray second;
    const QByteArray result = moduleManager->translateOutgoing(packet, &first, &second);
    if (!result.isEmpty())
        send(makePacket(3004, first + ' ' + second + ' ' + result));
}

void MainWindow::lanGameRequest(const QByteArray &payload)
{
    if (payload.isEmpty())
        return;
    payloadreader r(payload);
    const QByteArray extra = r.raw();
    QByteArray host = r.raw();
    const QByteArray alternative = r.raw();
    const QByteArray udpPort = r.raw();
    const int gamePortNumber = tokenToInt(r.raw());
    const QByteArray templ = r.raw();

    if (host == appcore::instance()->serverAddress)
        host = alternative;
    qDebug().noquote() << "IP: \"" + host + '"';
    qDebug().noquote() << "WTF REQUEST";

    // The translated packet only ever goes to the local game's own port.
    bool ok = false;
    const int target = tokenToInt(udpPort, &ok);
    if (!ok || target != gamePort) {
        dropLine("UDP port " + udpPort + " is not the local game's");
        return;
    }
    dproxy *proxy = gameProxy();
    if (!proxy)
        return;
    int localPort = 0;
    proxyconn *listener = proxy->requestListen(host, gamePortNumber, localPort);
    if (!listener) {
        dropLine("no local listener for " + host + ':' + QByteArray::number(gamePortNumber));
        return;
    }
    const QByteArray result = moduleManager->translateIncoming(templ, host, localPort, extra, listener);
    if (result.isEmpty())
        return;
    const QByteArray datagram = QByteArray::fromHex(result);
    if (!isWholeW3gsPacket(datagram)) {
        dropLine("not a LAN game packet: " + result.left(64));
        return;
    }
    sendLocalDatagramTo(datagram, gamePort);
}

void MainWindow::lanGameInfo(const QByteArray &payload)
{
    if (payload.isEmpty())
        return;
    QByteArray f1;
    QByteArray f2;
    QByteArray f3;
    QByteArray rest;
    splitAtSpace(payload, f1, rest);
    splitAtSpace(QByteArray(rest), f2, rest);
    splitAtSpace(QByteArray(rest), f3, rest);
    const QByteArray tail = rest.right(8);
    const QByteArray packet = rest.left(qMax(0, rest.size() - 8));

    QByteArray g;
    const QByteArray result = moduleManager ? moduleManager->translateOutgoing(packet, &f2, &g) : QByteArray();
    if (result.isEmpty())
        return;
    if (connhandlers *dispatcher = appcore::instance()->dispatcher)
        dispatcher->ChatHandle(nullptr, 3004, f1 + ' ' + f2 + ' ' + tail + ' ' + f3 + ' ' + g + ' ' + result);
}
