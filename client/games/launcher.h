// The game launcher's helpers: the version fingerprint of the game's
// "war3.exe", and the launch thread record that nothing starts.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>

// Three sums over the lower-case hex text of the file: character i adds its
// value (its code minus that of "0") to sum i mod 3. 0, 0, 0 when the file
// cannot be read.
QList<quint32> gameExeFingerprint(const QByteArray &path);

// The version text of a fingerprint, and whether it earns the outdated
// warning: empty and false for the current version.
QByteArray gameVersionOf(const QList<quint32> &fingerprint, bool *outdated);

// Where the launcher looks for the game when neither the settings nor the
// registry name it.
QString defaultGameExe();

// The game's registry keys.
extern const char gameRegistryKey[];
extern const char gameRegistryStringKey[];

class launchgame : public QThread {
public:
    launchgame(const QString &first, const QString &second);
    ~launchgame() override;

    QString first;
    QString second;
    char flags[4] = {0, 0, 0, 0};
    QString third;
    QString fourth;

protected:
    void run() override {}
};
