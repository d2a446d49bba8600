// A whole client started in this process against the dev server, the way
// scripts/run starts it: the laid-out program folder copied into the sandbox
// and entered, the dev server on free ports (its log lines in `log`),
// start-up with "-patched" and Connect clicked.
#pragma once

#include "appcore.h"
#include "channel.h"
#include "clientrun.h"
#include "devserver.h"
#include "fconnect.h"
#include "login.h"
#include "mainwindow.h"
#include "programcopy.h"
#include "startup.h"
#include "widget_base.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace testenv {

struct DevSession : ClientRun {
    // How long connecting or signing in, and an answer of the dev server,
    // may take before a test gives up: several sanitized clients and dev
    // servers may share the machine.
    static constexpr int signInBound = 60000;
    static constexpr int answerBound = 30000;

    DevServer server;
    QStringList log;
    appcore *core = nullptr;

    // Up to the login window.
    bool connect(const QString &builtProgramDir)
    {
        if (!programcopy::copyData(builtProgramDir, box.file(QStringLiteral("program"))) || !enterProgramFolder())
            return false;
        server.setLogger([this](const QString &line) { log << line; });
        if (!server.start(0, 0) || !startup::start(*qApp, {QStringLiteral("-patched")}))
            return false;
        core = appcore::instance();
        core->connectWindow->documentUrl = server.documentUrl();
        QTest::mouseClick(core->connectWindow->cmdConnect, Qt::LeftButton);
        return QTest::qWaitFor([this] { return core->loginWindow->window->isVisible(); }, signInBound);
    }

    // Signs in from the login window; true once the main window shows.
    bool signIn(const QString &name, const QString &password)
    {
        login *page = core->loginWindow;
        page->txtUser->setText(name);
        page->txtPassword->setText(password);
        QTest::mouseClick(page->cmdLogin, Qt::LeftButton);
        return QTest::qWaitFor([this] { return core->mainWindow->window->isVisible(); }, signInBound);
    }

    // Signs in and waits for the dev server's join phase: the tabs of Lobby
    // and DotA, each with its history shown.
    bool signInToChannels(const QString &name = QStringLiteral("Newcomer"),
                          const QString &password = QStringLiteral("pw"))
    {
        if (!signIn(name, password))
            return false;
        MainWindow *main = core->mainWindow;
        return QTest::qWaitFor(
            [main] {
                return main->channelPages.size() == 2 && main->channelPages.at(0)->historyShown &&
                       main->channelPages.at(1)->historyShown;
            },
            signInBound);
    }
};

} // namespace testenv
