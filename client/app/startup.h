// The client program's two roles: started by its updater with "-patched" it
// builds every page and shows the connect window; started any other way it
// hands over to the updater and ends.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QApplication;
class QDateTime;

namespace startup {

// The updater hand-over ends the process with this code.
constexpr int handOverExitCode = 28;

// True when the first argument (after Qt took out its own options) is
// exactly "-patched".
bool clientRequested(const QStringList &arguments);

// The updater under the program folder, and the folder it runs in.
QString updaterProgram();
QString updaterFolder();

// Starts the updater detached with no arguments; tells the user when that
// fails. True when it started.
bool startUpdater();

// Everything main does before its event loop: hands the application to the
// application object, then either hands over to the updater and ends the
// process with 28 (false), or builds the client and shows the connect window
// (true: the caller runs the event loop).
bool start(QApplication &app, const QStringList &arguments);

// Shows the connect window in front of everything.
void showConnectWindow();

// The client log's base name: day.month.year - hour.minute.second, no
// padding ("5.3.2011 - 9.4.7").
QByteArray logName(const QDateTime &when);

} // namespace startup
