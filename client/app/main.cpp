/*
 * Runs start-up; the event loop runs only in the client role.
 */
#include "startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (!startup::start(app, app.arguments().mid(1)))
        return startup::handOverExitCode;
    return app.exec();
}
