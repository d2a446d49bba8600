// ovxp: brings the installation up to date, then hands over to the patch
// applier or starts the installed programs.
#include "patcher.h"
#include "vpatcher.h"

#include <QApplication>

// Shows the progress window, builds the updater engine and wires its progress, message and end
// signals to the window, then gives the engine its own folder and file. A configuration that loads
// starts the asynchronous checks and runs the event loop. A failing one shows its error through
// haltWithMessage, and the engine is never started.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    vpatcher window;
    window.show();
    window.raise();
    patcher engine;
    window.engine = &engine;
    QObject::connect(&engine, &patcher::dataReadProgress, &window, &vpatcher::updateDataReadProgress);
    QObject::connect(&engine, &patcher::fError, &window, &vpatcher::fError);
    QObject::connect(&engine, &patcher::fInfo, &window, &vpatcher::fInfo);
    QObject::connect(&engine, &patcher::totalSize, &window, &vpatcher::setTotalSize);
    QObject::connect(&engine, &patcher::totalProgress, &window, &vpatcher::updateTotalReadProgress);
    QObject::connect(&engine, &patcher::filesRemaining, &window, &vpatcher::filesRemaining);
    QObject::connect(&engine, &patcher::filesTotal, &window, &vpatcher::filesTotal);
    engine.appDir = QCoreApplication::applicationDirPath();
    engine.programPath = QCoreApplication::applicationFilePath();
    QString error;
    if (engine.loadConfig(error)) {
        engine.start();
        return app.exec();
    }
    haltWithMessage(&window, error);
    return 0;
}
