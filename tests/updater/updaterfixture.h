// A temporary installation for the updater: root folder, updater folder
// with its configuration, and the platform seams that would start programs,
// exit or halt the process recorded instead.
#pragma once

#include "httpserver.h"
#include "platform.h"
#include "updaterfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace updaterfixture {

struct Started {
    QString program;
    QStringList args;
    QString folder;
};

class Install {
public:
    Install()
    {
        QDir(dir.path()).mkpath(QStringLiteral("root/ovxp"));
        platform::setExitHandler([this](int code) { exits << code; });
        platform::setStartDetached([this](const QString &p, const QStringList &a, const QString &f) {
            started.append(Started{p, a, f});
            return startsSucceed;
        });
        setHaltHandler([this] { ++halts; });
    }
    ~Install()
    {
        setHaltHandler(nullptr);
        platform::resetAll();
    }
    QString root() const { return dir.path() + QStringLiteral("/root"); }
    QString appDir() const { return root() + QStringLiteral("/ovxp"); }
    QString staging() const { return appDir() + QStringLiteral("/patcher/"); }
    // Writes below the root folder, creating folders.
    void write(const QString &relative, const QByteArray &bytes) const
    {
        const QString path = root() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    QByteArray read(const QString &path) const
    {
        QFile f(path.startsWith(QLatin1Char('/')) ? path : root() + QLatin1Char('/') + path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void configure(const HttpServerStandIn &server) const
    {
        const QByteArray host = "127.0.0.1:" + QByteArray::number(server.port());
        write(QStringLiteral("ovxp/config.ovxp"), "cdn = " + host + "\nrev = " + host + "\n");
    }
    // Every file of the temporary folder outside the root folder.
    QStringList filesOutsideRoot() const
    {
        QStringList out;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (!f.startsWith(root() + QLatin1Char('/')))
                out << f;
        }
        return out;
    }

    QTemporaryDir dir;
    QList<int> exits;
    QList<Started> started;
    bool startsSucceed = true;
    int halts = 0;
};

// Serves the revision documents of one package: latest revision and the
// change list of each revision from installed + 1 on.
inline void serveRevisions(HttpServerStandIn &server, const QByteArray &package, int installed,
                           const QList<QByteArray> &lists)
{
    server.setBody("/p/" + package + "/rev", QByteArray::number(installed + lists.size()));
    for (int i = 0; i < lists.size(); ++i)
        server.setBody("/p/" + package + '/' + QByteArray::number(installed + 1 + i) + "/rev", lists.at(i));
}

} // namespace updaterfixture
