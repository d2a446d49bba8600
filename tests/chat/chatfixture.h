// Chat pages built as the client builds them, over a sandboxed program
// folder, with the chat link connected to a stand-in server so that the
// frames a page sends can be read back.
#pragma once

#include "../signin/pagefixture.h"
#include "chatserver.h"
#include "prompts.h"

#include <QtTest>

struct ChatFixture : PageFixture {
    ChatServerStandIn server;
    testenv::ScriptedPrompts prompts;

    bool start(const QByteArray &preferencesFile = QByteArray())
    {
        if (!setUp(preferencesFile) || !server.listen())
            return false;
        link->connectTo("127.0.0.1", server.port());
        if (!server.waitForClient())
            return false;
        return QTest::qWaitFor([this] { return link->isConnected(); }, 5000);
    }

    // The payload of the next frame of that id the page sent; null when
    // none came.
    QByteArray sent(const QByteArray &id)
    {
        ChatServerStandIn::Frame f;
        if (!server.waitForFrame(id, 5000, &f))
            return QByteArray();
        return f.payload.isNull() ? QByteArray("") : f.payload;
    }
    // The ids of every frame received so far, after a round trip that
    // makes sure everything sent before has arrived.
    QList<QByteArray> sentIds()
    {
        link->send("00000004"
                   "9999");
        sent("9999");
        QList<QByteArray> ids;
        for (const ChatServerStandIn::Frame &f : server.receivedFrames())
            if (f.id != "9999")
                ids << f.id;
        return ids;
    }
};
