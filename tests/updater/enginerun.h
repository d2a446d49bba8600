// Runs the updater engine against a temporary installation until it exits
// or halts, recording its status texts and errors.
#pragma once

#include "patcher.h"
#include "updaterfixture.h"

#include <QObject>
#include <QStringList>

namespace updaterfixture {

class EngineRun {
public:
    explicit EngineRun(Install &install) : install(install)
    {
        engine.appDir = install.appDir();
        engine.programPath = install.appDir() + QLatin1Char('/') + platform::programFileName(QStringLiteral("ovxp"));
        QObject::connect(&engine, &patcher::fInfo, [this](const QString &t) { status << t; });
        QObject::connect(&engine, &patcher::fError, [this](const QString &t) { errors << t; });
    }
    bool start()
    {
        QString error;
        if (!engine.loadConfig(error))
            return false;
        engine.start();
        return true;
    }
    bool ended() const { return !install.exits.isEmpty() || install.halts > 0; }

    Install &install;
    patcher engine;
    QStringList status, errors;
};

} // namespace updaterfixture
