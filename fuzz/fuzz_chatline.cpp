// Chat lines through the real dispatcher into the real main window: the
// input's lines are a speaker's name, his clan tags before and after it and
// what he says (then the next speaker). Each speaker is listed with his tags
// (message 1201) and speaks (message 1102). Whatever the bytes, the line the
// view shows may carry colours, bold, italics and links only: anything else
// (a size, a weight of its own, another attribute) aborts.
#include "appcore.h"
#include "chatbase.h"
#include "clientconnection.h"
#include "connhandlers.h"
#include "defwidget.h"
#include "fuzzprogram.h"
#include "langtable.h"
#include "login.h"
#include "mainwindow.h"
#include "markuporacle.h"
#include "pagecontext.h"
#include "preferences.h"

#include <QTextDocument>
#include <QTextEdit>
#include <cstdint>
#include <cstdio>

namespace {

struct World {
    preferences settings;
    langtable language{&settings};
    clientconnection link;
    pagecontext context{&link, &language, &settings};
    login loginPage;
    MainWindow *main = nullptr;
    connhandlers dispatcher;

    World()
    {
        loginPage.accountName = "me";
        main = new MainWindow;
        main->window = new defwidget;
        main->window->controller = main;
        main->window->setCustomCloseEvent(true);
        main->init(&context);
        main->loginPage = &loginPage;
        dispatcher.mainWindow = main;
        appcore::instance()->dispatcher = &dispatcher;
        main->joinedChannel("Lobby", "1", 1, 0);
    }
};

World *world = nullptr;

QByteArray field(const QByteArray &text)
{
    return text.isEmpty() ? QByteArray("-l") : text.toHex();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzenv::startInProgramFolder("fuzz_chatline", QStringLiteral(OVX_PROGRAM_DIR));
    world = new World;
    fuzzenv::settle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    chatbase *view = world->main->chatAt(0);
    if (!view || !view->txtChat)
        return 0;
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\n');
    QTextDocument *doc = view->txtChat->document();
    for (int i = 0; i + 3 < parts.size() || i == 0; i += 4) {
        const QByteArray name = parts.value(i).isEmpty() ? QByteArray("x") : parts.value(i);
        const QByteArray before = parts.value(i + 1);
        const QByteArray after = parts.value(i + 2);
        const QByteArray text = parts.value(i + 3);
        const bool tagged = !before.isEmpty() || !after.isEmpty();
        QByteArray listed = "1 1 127.0.0.1 " + field(name) + " 0 black " + (tagged ? "1" : "0");
        if (tagged)
            listed += " 1 " + field(before) + " red 1 " + field(after) + " #303030";
        world->dispatcher.injectChat(1201, listed);
        world->dispatcher.injectChat(1102, "1 black " + field(name) + ' ' + field(text));
        const QString foreign = markuporacle::foreignFormat(doc, doc->blockCount() - 1);
        if (!foreign.isEmpty()) {
            std::fprintf(stderr, "fuzz_chatline: %s\n%s\n", qPrintable(foreign), qPrintable(view->txtChat->toHtml()));
            std::abort();
        }
        view->removeUser(name);
    }
    view->clearText();
    fuzzenv::settle();
    return 0;
}
