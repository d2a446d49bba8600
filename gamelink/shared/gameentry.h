// One hosted or relayed game event for the LAN games table; a plain record
// copied by value. Shared by the client and the game module.
#pragma once

#include <QByteArray>
#include <QString>

struct gameentry {
    int event = 0;
    QByteArray data;
    int key = 0;
    QString name;
    QByteArray product;
    QByteArray map;
    int channel = 0;
    int players = 0;
    // "slots" is a Qt keyword, so the slot count goes by this name.
    int slotCount = 0;
};
