// The game module: relays one game between the local game and the game
// server, numbers what the local game sends in a resend ring, and keeps the
// game alive across a lost server connection (lag screen, reconnection,
// resume request, resend).
#pragma once

#include "gs.h"
#include "stopwatch.h"

#include <QByteArray>
#include <QMap>
#include <QTimer>
#include <array>

// The map's file name, without folders and a ".w3m" or ".w3x" ending, from
// the hex text of an encoded stat string.
QByteArray mapNameOf(const QByteArray &statHex);

// True for a LAN packet whose header holds: 0xF7, an id and a length field
// that counts every byte of it.
bool isWholeW3gsPacket(const QByteArray &packet);

// Lower-case hex text of whole bytes, nothing else.
bool isLowerHex(const QByteArray &text);

class __L2L : public L2L {
public:
    QByteArray translateOutgoing(QByteArray packet, QByteArray *first, QByteArray *second) override;
    QByteArray translateIncoming(QByteArray packetHex, QByteArray ip, int port, QByteArray extra) override;

    GS *owner = nullptr;
    int nextHostCounter = 1;
    QMap<int, int> hostCounters;
};

class __GS : public GS {
    Q_OBJECT
public:
    __GS();
    ~__GS() override;

    lanresult handleLanPacket(QByteArray packetHex) override;
    L2L *l2l() override;
    GS *create() override;
    void serverConnected() override;
    void localDisconnected() override;
    void serverDisconnected() override;
    void serverRead(QByteArray bytes) override;
    void localRead(QByteArray bytes) override;

    void pushSentPacket(const QByteArray &frame);
    static QByteArray buildChatFromHost(const QByteArray &text);

    // The largest frame the relay forwards, and the largest write of
    // relayed frames.
    static constexpr int maxBatch = 1460;
    static constexpr int ringSize = 4096;

    __L2L *translator = nullptr;
    bool leaving = false;
    bool lanGameHosted = false;
    bool gameRunning = false;
    bool rescueBlocked = true;
    bool terminated = false;
    bool rescueActive = false;
    bool lagScreenShown = false;
    bool holdOutgoing = false;
    Stopwatch lastServerWrite;
    Stopwatch lastLocalWrite;
    Stopwatch lastReconnect;
    QTimer *refreshTimer = nullptr;
    QTimer *checkTimer = nullptr;
    int receivedCount = 0;
    int ringIndex = 0;
    std::array<QByteArray, ringSize> sentRing;
    QByteArray storedGameInfo;
    QByteArray sendInterval;
    QByteArray playerId;

public slots:
    void refresh();
    void timeOutCheck();
    void forceDisconnect();

private:
    void writeLocal(const QByteArray &bytes);
    void writeServer(const QByteArray &bytes);
    void putUpLagScreen();
    void reconnect();
    // Ends the relay after malformed input.
    void closeRelay(const QByteArray &reason);
    void endConnection();
    bool serverLinkUp() const;
    QByteArray resumeRequest() const;
    bool handleServerFrame(const QByteArray &frame, QByteArray &batch);
    bool ended = false;
};
