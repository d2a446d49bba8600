// Collects the debug output (qDebug, and the client log, which repeats each
// line there) while it lives.
#pragma once

#include <QStringList>
#include <QtGlobal>

class DebugLines {
public:
    DebugLines()
    {
        current = this;
        previous = qInstallMessageHandler(&DebugLines::handler);
    }
    ~DebugLines()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    DebugLines(const DebugLines &) = delete;
    DebugLines &operator=(const DebugLines &) = delete;

    // Lines that contain the text.
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    QStringList lines;

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        if (type == QtDebugMsg && current)
            current->lines.append(msg);
    }
    static inline DebugLines *current = nullptr;
    QtMessageHandler previous = nullptr;
};
