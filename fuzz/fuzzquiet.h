// The parsers report every step to the debug output; a fuzzer runs them
// millions of times, so their messages are dropped.
#pragma once

#include <QtGlobal>

inline void fuzzQuiet()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}
