/*
 * Sends each log line to the sink installed last, or to the debug output while none is set.
 */
#include "logline.h"

#include <QDebug>

namespace {
LogSink installedSink = nullptr;
}

void setLogSink(LogSink sink)
{
    installedSink = sink;
}

void logLine(const QByteArray &line)
{
    if (installedSink)
        installedSink(line);
    else
        qDebug() << line;
}
