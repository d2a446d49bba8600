/*
 * Carries out the program's two roles at start: start checks the arguments, and without "-patched"
 * it launches the updater detached and ends the process; otherwise it initialises the application
 * object, brings the connect window forward and arms the optional environment probe. The probe's
 * actions are queued with zero-delay timers, so they run only once the event loop that main starts
 * is running, after the connect window has been shown.
 */
#include "startup.h"

#include "appcore.h"
#include "fconnect.h"
#include "platform.h"
#include "registration.h"
#include "widget_base.h"

#include <QApplication>
#include <QDateTime>
#include <QTimer>

namespace startup {

namespace {

// Start-up probes for timing and smoke runs: with OVX_AFTER_SHOW=exit the
// client ends with 0 as soon as its connect window is up; with "close" it
// closes that window the way the user would, with "register" it opens the
// registration window and closes that. Nothing else reads it.
void armAfterShowProbe()
{
    const QByteArray probe = qgetenv("OVX_AFTER_SHOW");
    if (probe == "exit") {
        // A zero-delay single shot fires inside the event loop, so the window shown by start is
        // already up when the process ends.
        QTimer::singleShot(0, [] { platform::exitProcess(0); });
    } else if (probe == "close") {
        QTimer::singleShot(0, [] {
            if (appcore::instance()->connectWindow && appcore::instance()->connectWindow->window)
                appcore::instance()->connectWindow->window->close();
        });
    } else if (probe == "register") {
        QTimer::singleShot(0, [] {
            registration *page = appcore::instance()->registrationWindow;
            if (page && page->window) {
                page->window->show();
                page->window->close();
            }
        });
    }
}

} // namespace

bool clientRequested(const QStringList &arguments)
{
    // An empty list or any other first argument, including "-patched" placed later in the list,
    // selects the updater role.
    return !arguments.isEmpty() && arguments.first() == QLatin1String("-patched");
}

QString updaterFolder()
{
    return platform::programFolder() + QStringLiteral("/ovxp/");
}

QString updaterProgram()
{
    return updaterFolder() + platform::programFileName(QStringLiteral("ovxp"));
}

bool startUpdater()
{
    if (platform::startDetached(updaterProgram(), QStringList(), updaterFolder()))
        return true;
    // Only a failed start reaches this message box.
    platform::prompts().information(
        nullptr, QStringLiteral("Fatal Error"),
        QStringLiteral("The patcher could not be started. Make sure you run the program with administrator "
                       "privileges. (Right-click -> Run as Administrator)\r\nYou can start ovxp/ovxp.exe manually, "
                       "but it is not advised."));
    return false;
}

bool start(QApplication &app, const QStringList &arguments)
{
    appcore *core = appcore::instance();
    core->setApplication(&app);
    if (!clientRequested(arguments)) {
        // The result is not used: the process ends with handOverExitCode whether or not the
        // updater started, after the user has seen any failure message.
        startUpdater();
        platform::exitProcess(handOverExitCode);
        return false;
    }
    // init builds the pages before showConnectWindow looks for the connect page, and the probe is
    // armed last so its queued actions find the built windows.
    core->init();
    showConnectWindow();
    armAfterShowProbe();
    return true;
}

void showConnectWindow()
{
    appcore *core = appcore::instance();
    // Without a connect page or its window nothing is shown, and start still reports the client
    // role.
    if (!core->connectWindow || !core->connectWindow->window)
        return;
    widget_base *w = core->connectWindow->window;
    // Hiding before showing makes show take effect even for a window that is already visible;
    // raise and activateWindow then put it in front with focus.
    w->hide();
    w->show();
    w->raise();
    w->activateWindow();
}

QByteArray logName(const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // Two calls within the same second return the same name.
    return QByteArray::number(d.day()) + '.' + QByteArray::number(d.month()) + '.' + QByteArray::number(d.year()) +
           " - " + QByteArray::number(t.hour()) + '.' + QByteArray::number(t.minute()) + '.' +
           QByteArray::number(t.second());
}

} // namespace startup
