#include "appcore.h"

#include "logline.h"

#include <QDebug>
#include <QFile>

appcore *appcore::instance()
{
    // Never deleted: pages and services hold on to it until the process ends.
    static appcore *one = [] {
        setLogSink([](const QByteArray &line) { appcore::instance()->log(line); });
        return new appcore();
    }();
    return one;
}

void appcore::setApplication(QApplication *app)
{
    application = app;
}

void appcore::log(const QByteArray &line)
{
    qDebug() << line;
    if (logging && logFile && logFile->isOpen()) {
        logFile->write(line);
        logFile->write("\r\n", 2);
        logFile->flush();
    }
}
