// What the client and a game module share across the library boundary: the
// module object (GS), its LAN translator (L2L) and the LAN answer record.
// Both sides are built from this one text, so field order and the order of
// the virtual operations must not change.
#pragma once

#include "gameentry.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class gameconn;

// Takes one log line; set by the client before any module operation runs.
typedef void (*LogCallback)(QByteArray line);

// A module's answer to a LAN packet of the local game.
struct lanresult {
    lanresult() = default;
    lanresult(int c, const QByteArray &d) : code(c), data(d) {}
    int code = 0;
    QByteArray data;
};

// Translates LAN game packets. The client never deletes a translator.
class L2L {
public:
    virtual QByteArray translateOutgoing(QByteArray packet, QByteArray *first, QByteArray *second) = 0;
    virtual QByteArray translateIncoming(QByteArray packetHex, QByteArray ip, int port, QByteArray extra) = 0;

    // Entries recorded by translateIncoming; the client takes the whole list.
    QList<gameentry> pendingEntries;

protected:
    ~L2L() = default;
};

// One module object: a template per loaded library, and one per relayed
// connection made by create().
class GS : public QObject {
    Q_OBJECT
public:
    GS();
    ~GS() override;

    virtual lanresult handleLanPacket(QByteArray packetHex) = 0;
    virtual L2L *l2l() = 0;
    virtual GS *create() = 0;
    virtual void serverConnected() = 0;
    virtual void localDisconnected() = 0;
    virtual void serverDisconnected() = 0;
    virtual void serverRead(QByteArray bytes) = 0;
    virtual void localRead(QByteArray bytes) = 0;

    void log(const QByteArray &line) const;

    bool enabled = true;
    QString gameName;
    int spare = 1;
    gameconn *connection = nullptr;
    QString ticket;
    QByteArray *accountName = nullptr;
    LogCallback logCallback = nullptr;
};

// The library's exported entries, resolved by name.
typedef GS *(*GetGSFn)();
typedef L2L *(*GetL2LFn)();

#define OVX_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#ifdef _WIN32
#undef OVX_MODULE_EXPORT
#define OVX_MODULE_EXPORT extern "C" __declspec(dllexport)
#endif
