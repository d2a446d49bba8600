// patcher: installs what the updater staged and starts the updater again.
#include "applier.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const auto print = [](const QString &line) {
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fputs("\n", stderr);
        std::fflush(stderr);
    };
    const int code = applierMain(app.arguments().mid(1), QCoreApplication::applicationDirPath(), print, 2000);
    if (code >= 0)
        return code;
#ifdef Q_OS_WIN
    // The console window stays with its messages until the user closes it.
    QEventLoop loop;
    for (;;)
        loop.exec();
#else
    // Started detached there is no window to keep open: end with an error.
    return 1;
#endif
}
