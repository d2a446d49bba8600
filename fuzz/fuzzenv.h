// The world of the fuzz targets that run client code: an offscreen
// application, a temporary program folder and every seam that could reach
// outside (browser, programs, exits, sounds, tray, credentials, clock)
// held in place.
#pragma once

#include "fuzzquiet.h"
#include "platform.h"
#include "prompts.h"
#include "testenv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <cstdlib>

// Qt keeps allocations of its own until exit (the offscreen screens, fonts,
// the skins' script engine), which tests/lsan.supp recognises on whole
// stacks only: Qt's libraries have no frame pointers. The targets without
// this header keep fast unwinding, several times more runs in the same time.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace fuzzenv {

inline testenv::Sandbox *&sandboxPointer()
{
    static testenv::Sandbox *box = nullptr;
    return box;
}

// Boxes and menus answer at once, as a user who declines everything.
inline testenv::ScriptedPrompts *&promptsPointer()
{
    static testenv::ScriptedPrompts *prompts = nullptr;
    return prompts;
}

// Points every seam into the sandbox again; a test harness that resets the
// seams when it ends is followed by this.
inline void seal()
{
    testenv::Sandbox &box = *sandboxPointer();
    platform::setProgramFolder(box.file(QStringLiteral("program")));
    platform::setDocumentsFolder(box.file(QStringLiteral("documents")));
    platform::setCacheFolder(box.file(QStringLiteral("cache")));
    platform::setMachineDataFolder(box.file(QStringLiteral("machine")));
    platform::setRegistryFile(box.file(QStringLiteral("registry.ini")));
    platform::setCredentials(&box.credentials);
    platform::setPrompts(promptsPointer());
    platform::setTestClock(true);
    platform::setUrlHandler([](const QString &) { return true; });
    platform::setStartDetached([](const QString &, const QStringList &, const QString &) { return false; });
    platform::setExitHandler([](int) {});
    platform::setSoundHandler([](const QString &) {});
    platform::setTrayMessageHandler([](const QString &, const QString &, int, int) {});
}

// Made once per process, before the first input.
inline testenv::Sandbox &start(const char *name)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LANG", "C.UTF-8");
    qputenv("TZ", "UTC");
    fuzzQuiet();
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(name), nullptr};
    static QApplication *app = new QApplication(argc, argv);
    (void)app;
    if (!sandboxPointer()) {
        sandboxPointer() = new testenv::Sandbox;
        // The sandbox outlives every input; its folder goes when the run ends.
        std::atexit([] { QDir(sandboxPointer()->path()).removeRecursively(); });
    }
    if (!promptsPointer())
        promptsPointer() = new testenv::ScriptedPrompts;
    seal();
    return *sandboxPointer();
}

// What an input left for the event loop to delete goes now, so nothing
// builds up from one input to the next.
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (promptsPointer())
        promptsPointer()->clear();
}

} // namespace fuzzenv
