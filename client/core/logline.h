// One line for the client log, from code below the application object. The
// application object installs the sink that writes the log file; without it
// lines go to the debug output only.
#pragma once

#include <QByteArray>

using LogSink = void (*)(const QByteArray &line);

void setLogSink(LogSink sink);
void logLine(const QByteArray &line);
