// One page built on its own, the way start-up builds it, over a sandboxed
// program folder that holds the built skins, language texts and sounds.
#pragma once

#include "clientconnection.h"
#include "defwidget.h"
#include "langtable.h"
#include "pagecontext.h"
#include "platform.h"
#include "preferences.h"
#include "programcopy.h"
#include "resources.h"
#include "testenv.h"

#include <QDir>
#include <memory>

struct PageFixture {
    testenv::Sandbox box;
    QString previousFolder = QDir::currentPath();
    std::unique_ptr<preferences> settings;
    std::unique_ptr<langtable> language;
    std::unique_ptr<clientconnection> link;
    std::unique_ptr<pagecontext> context;
    QList<int> exitCodes;

    // Preferences, when given, is the program folder's settings file.
    bool setUp(const QByteArray &preferencesFile = QByteArray())
    {
        const QString program = box.file(QStringLiteral("program"));
        if (!programcopy::copyData(QStringLiteral(OVX_PROGRAM_DIR), program))
            return false;
        if (!preferencesFile.isNull() && !box.write(QStringLiteral("program/Preferences"), preferencesFile))
            return false;
        QDir::setCurrent(program);
        platform::setExitHandler([this](int code) { exitCodes << code; });
        platform::setSoundHandler([](const QString &) {});
        initFormResources();
        settings = std::make_unique<preferences>();
        language = std::make_unique<langtable>(settings.get());
        link = std::make_unique<clientconnection>();
        context = std::make_unique<pagecontext>(link.get(), language.get(), settings.get());
        return true;
    }

    ~PageFixture() { QDir::setCurrent(previousFolder); }

    // Gives the page a plain window that hands its close back, then inits it.
    template <typename Page> void build(Page *page)
    {
        page->window = new defwidget;
        page->window->controller = page;
        page->window->setCustomCloseEvent(true);
        page->init(context.get());
    }
};
