// The surroundings of a whole client started in this process: a sandbox,
// prompts answered from a script, and exits and sounds recorded instead of
// happening. The working folder the test started in comes back at the end.
#pragma once

#include "platform.h"
#include "prompts.h"
#include "testenv.h"

#include <QDir>
#include <QList>
#include <QStringList>

namespace testenv {

struct ClientRun {
    Sandbox box;
    ScriptedPrompts prompts;
    QList<int> codes;
    QStringList sounds;

    ClientRun()
    {
        platform::setExitHandler([this](int code) { codes << code; });
        platform::setSoundHandler([this](const QString &file) { sounds << file; });
    }
    ~ClientRun() { QDir::setCurrent(previousFolder); }
    ClientRun(const ClientRun &) = delete;
    ClientRun &operator=(const ClientRun &) = delete;

    // The updater starts the client in its own folder.
    bool enterProgramFolder() const { return QDir::setCurrent(box.file(QStringLiteral("program"))); }

private:
    const QString previousFolder = QDir::currentPath();
};

} // namespace testenv
