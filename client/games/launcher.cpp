// The game launcher: the main window's LaunchWC3 button writes the account
// name for the game, finds the game, checks its version and starts it.
#include "launcher.h"

#include "appcore.h"
#include "imgbutton.h"
#include "keys.h"
#include "mainwindow.h"
#include "pagecontext.h"
#include "platform.h"
#include "preferences.h"
#include "widget_base.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

const char gameRegistryKey[] = "HKEY_CURRENT_USER\\Software\\Blizzard Entertainment\\Warcraft III";
const char gameRegistryStringKey[] = "HKEY_CURRENT_USER\\Software\\Blizzard Entertainment\\Warcraft III\\String";

namespace {

// Three sums laid out as gameExeFingerprint returns them, with the version text they stand for.
struct KnownVersion {
    quint32 sums[3];
    const char *text;
};

// The first row is the current version.
const KnownVersion knownVersions[] = {
    {{5381941, 5392377, 5389707}, ""},      {{5382002, 5392479, 5389719}, "1.25b"},
    {{5388774, 5390249, 5377720}, "1.24e"}, {{5665716, 5673547, 5658696}, "1.24e"},
    {{5390852, 5394680, 5369636}, "1.24d"}, {{5391063, 5394746, 5369929}, "1.24c"},
};

const QString errorText = QStringLiteral("Error starting the game. Please go to {[Menu] Edit -> Preferences} and "
                                         "type in the correct path of the executable.");

// A file that is there and not empty.
bool usable(const QString &path)
{
    // An empty path, a folder or a zero size fails; a missing file also has size 0.
    const QFileInfo info(path);
    return !path.isEmpty() && !info.isDir() && info.size() != 0;
}

// The ending is added to the shared error text; the settings window is then hidden and shown again
// to bring it to the front.
void showLaunchError(const QString &ending, widget_class *settingsPage)
{
    platform::prompts().information(nullptr, QStringLiteral("OVX"), errorText + ending);
    if (!settingsPage || !settingsPage->window)
        return;
    settingsPage->window->hide();
    settingsPage->window->show();
    settingsPage->window->raise();
    settingsPage->window->activateWindow();
}

} // namespace

QList<quint32> gameExeFingerprint(const QByteArray &path)
{
    // Starting at zero means an unreadable file gives 0, 0, 0.
    quint32 sums[3] = {0, 0, 0};
    QFile file(QString::fromUtf8(path));
    if (file.open(QIODevice::ReadOnly)) {
        // The position p carries over between reads, so the piece size does not change the sums.
        int p = 0;
        char piece[128];
        for (;;) {
            const qint64 n = file.read(piece, sizeof piece);
            if (n <= 0)
                break;
            for (qint64 i = 0; i < n; ++i) {
                const quint8 b = quint8(piece[i]);
                // The high nibble goes first. Example: byte 0x3f adds 3 to sum p and 54 to the
                // next sum.
                for (int nibble : {b >> 4, b & 0xf}) {
                    // "0".."9" add 0..9, "a".."f" add 49..54.
                    sums[p] += quint32(nibble < 10 ? nibble : nibble + 39);
                    p = (p + 1) % 3;
                }
            }
        }
    }
    qDebug().noquote() << QStringLiteral("%1 %2 %3").arg(sums[0]).arg(sums[1]).arg(sums[2]);
    return {sums[0], sums[1], sums[2]};
}

QByteArray gameVersionOf(const QList<quint32> &fingerprint, bool *outdated)
{
    for (const KnownVersion &v : knownVersions) {
        if (fingerprint.size() == 3 && fingerprint.at(0) == v.sums[0] && fingerprint.at(1) == v.sums[1] &&
            fingerprint.at(2) == v.sums[2]) {
            *outdated = &v != &knownVersions[0];
            return v.text;
        }
    }
    *outdated = true;
    // A fingerprint that matches no row is always outdated.
    return "(Unknown Version)";
}

QString defaultGameExe()
{
#ifdef _WIN32
    return QStringLiteral("C:\\Program Files\\Warcraft III\\Frozen Throne.exe");
#else
    // A build setting; "~/" stands for the user's home folder.
    QString path = QStringLiteral(OVX_GAME_EXE_DEFAULT);
    // Example: "~/g/x.exe" becomes the home folder plus "/g/x.exe"; mid(1) keeps the slash.
    if (path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    return path;
#endif
}

launchgame::launchgame(const QString &a, const QString &b) : first(a), second(b) {}

launchgame::~launchgame()
{
    qDebug() << "[LAUNCH - DEL]";
}

// ---- the button ------------------------------------------------------------------

void MainWindow::warnOutdatedVersion(const QByteArray &version)
{
    printLine("[Warning] You are using an outdated version: " + version +
                  " - Please update to 1.26a or you might experience ingame problems.",
              "orange", true);
}

void MainWindow::buttonLaunchWC3_clicked()
{
    // The button is released first, so it does not stay down when the launch stops early.
    if (buttonLaunchWC3 && buttonLaunchWC3->toggled)
        buttonLaunchWC3->toggle();
    // Without a window, context or settings nothing happens, not even the registry write.
    preferences *settings = window && window->context ? window->context->settings : nullptr;
    if (!settings)
        return;

    // The account name is written before any path check, so it is written even when the launch
    // then fails.
    platform::setRegistryValue(QString::fromLatin1(gameRegistryStringKey), QStringLiteral("userlocal"),
                               QString::fromUtf8(accountName));

    // The lookup order is the saved setting, then the registry value (or defaultGameExe when the
    // value is absent), then a browse dialog; the first usable path wins.
    QString path = QString::fromUtf8(settings->getText(setting::WC3_LOCATION));
    if (!usable(path)) {
        path =
            platform::registryValue(QString::fromLatin1(gameRegistryKey), QStringLiteral("ProgramX"), defaultGameExe())
                .toString();
        if (!usable(path)) {
            path = QString::fromUtf8(settings->browseGameExe());
            if (!usable(path)) {
                showLaunchError(QString(), settings);
                return;
            }
        }
    }
    qDebug() << "LOC";

    // Takes the last backslash, else the last slash; with neither, cut is -1 and game becomes a
    // bare "war3.exe".
    int cut = path.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0)
        cut = path.lastIndexOf(QLatin1Char('/'));
    // Example: "C:\G\run.exe" gives "C:\G\war3.exe".
    const QString game = path.left(cut + 1) + QStringLiteral("war3.exe");
    if (!usable(game)) {
        platform::prompts().information(nullptr, QStringLiteral("OVX"),
                                        errorText + QStringLiteral(" (war3.exe not found)"));
        return;
    }

    bool outdated = false;
    // The version is taken from war3.exe in the same folder, not from the path that is started.
    const QByteArray version = gameVersionOf(gameExeFingerprint(game.toUtf8()), &outdated);
    if (outdated)
        warnOutdatedVersion(version);

    // The path is always quoted; the options follow after one space.
    const QString command = QLatin1Char('"') + path + QStringLiteral("\" ") +
                            QString::fromUtf8(settings->getText(setting::WC3_LAUNCHOPTIONS));
    // splitCommand keeps the quoted path whole even when it has spaces; its first word is the
    // program.
    QStringList args = QProcess::splitCommand(command);
    const QString program = args.isEmpty() ? QString() : args.takeFirst();
    if (program.isEmpty() || !platform::startDetached(program, args, QString())) {
        showLaunchError(QString(), settings);
        return;
    }
    // The path is saved only after a successful start, so a browsed path is kept only when it
    // worked.
    settings->setString(setting::WC3_LOCATION, path.toUtf8());
    settings->save();
}
