// One account, profile or clan page built the way start-up builds it, with
// its chat link connected to a scripted chat server and the prompts
// answered from a script.
#pragma once

#include "../signin/pagefixture.h"
#include "chatserver.h"
#include "packet.h"
#include "prompts.h"

#include <QtTest>

struct AccountFixture : PageFixture {
    ChatServerStandIn server;
    testenv::ScriptedPrompts prompts;

    bool start()
    {
        if (!setUp() || !server.listen())
            return false;
        link->connectTo("127.0.0.1", server.port());
        return QTest::qWaitFor([this] { return link->isConnected(); }, 5000);
    }

    // The bodies the page sent since the last call, in order. A probe sent
    // behind them marks the end, so "nothing" is known without waiting.
    QList<QByteArray> sent()
    {
        link->send(makeIdPacket(1548));
        QList<QByteArray> out;
        if (!server.waitForFrame("1548"))
            return {"no probe"};
        for (const ChatServerStandIn::Frame &f : server.receivedFrames())
            if (f.id != "9002" && f.id != "1548")
                out.append(f.body);
        server.clearReceived();
        return out;
    }

    // The texts of the boxes shown since the last call.
    QStringList boxes()
    {
        QStringList out;
        for (const auto &box : prompts.boxes())
            out.append(box.second);
        prompts.clear();
        return out;
    }
};
