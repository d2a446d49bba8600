// A game-module object that does nothing: tests derive their stand-in
// modules from it and override only what they look at.
#pragma once

#include "gs.h"

struct QuietGS : GS {
    lanresult handleLanPacket(QByteArray) override { return lanresult(); }
    L2L *l2l() override { return nullptr; }
    GS *create() override { return nullptr; }
    void serverConnected() override {}
    void localDisconnected() override {}
    void serverDisconnected() override {}
    void serverRead(QByteArray) override {}
    void localRead(QByteArray) override {}
};
