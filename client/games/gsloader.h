// The game-module manager: loads every library of the program folder's "gs"
// folder, keeps each library's module template, owns the local game proxy
// and fans the LAN operations out over the modules.
#pragma once

#include "gs.h"

#include <QByteArray>
#include <QList>

class QLibrary;
class dproxy;
class proxyconn;
class servers;

class gsloader {
public:
    // The proxy, when given, is taken over; otherwise one with the
    // production ports and watchdog is made.
    explicit gsloader(dproxy *proxy = nullptr);
    // Ends the proxy's listeners and the templates. Libraries stay loaded:
    // code of theirs may still be referenced.
    ~gsloader();
    gsloader(const gsloader &) = delete;
    gsloader &operator=(const gsloader &) = delete;

    void loadModules(servers *page, QByteArray *accountName);
    void setLogCallback(LogCallback callback);
    void setTicket(const QByteArray &text);

    lanresult handleLanPacket(const QByteArray &packetHex);
    QByteArray translateOutgoing(const QByteArray &packet, QByteArray *first, QByteArray *second);
    QByteArray translateIncoming(const QByteArray &packetHex, const QByteArray &ip, int localPort,
                                 const QByteArray &extra, proxyconn *listener);

    QList<QLibrary *> libraries;
    QList<GS *> modules;
    dproxy *proxy = nullptr;
    servers *serversPage = nullptr;
};
