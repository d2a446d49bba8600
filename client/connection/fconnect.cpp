#include "fconnect.h"

#include "appcore.h"
#include "pagecontext.h"
#include "widget_base.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QPushButton>

void fconnect::init(pagecontext *context)
{
    window->setContext(context);
    window->init("connect");
    window->fixSize();
    cmdConnect = window->findElement<QPushButton>(QStringLiteral("cmdConnect"));
    lstServer = window->findElement<QComboBox>(QStringLiteral("lstServer"));
    window->checkUiError();
    if (lstServer)
        lstServer->addItem(QStringLiteral("Orvane"));
    retranslate();
}

void fconnect::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_CONNECT"));
    window->setButtonText(QStringLiteral("cmdConnect"), "UI_LOGIN_CONNECT");
}

void fconnect::closeEvent(QCloseEvent *event)
{
    event->ignore();
    appcore::instance()->quit(104);
}

void fconnect::chatReady() {}
