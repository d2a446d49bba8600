// Common set-up for the tests: a temporary program folder and the
// platform stand-ins that keep a test away from the real machine.
#pragma once

#include "platform.h"

#include <QString>
#include <QTemporaryDir>

namespace testenv {

// Points the program, documents, cache, machine-data and registry seams into
// one temporary folder, puts an in-memory credential store in place and
// switches on QStandardPaths' test mode.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    QString path() const { return dir.path(); }
    QString file(const QString &relative) const { return dir.path() + QLatin1Char('/') + relative; }
    // Writes bytes to a file below the sandbox, creating its folders.
    bool write(const QString &relative, const QByteArray &bytes) const;
    QByteArray read(const QString &relative) const;

    // Installed as the credential store, so no test reaches the user's.
    platform::MemoryCredentialStore credentials;

private:
    QTemporaryDir dir;
};

// The source folder (for fixtures), from OVX_SOURCE_DIR.
QString sourceDir();

} // namespace testenv
