#include "servers.h"

#include "gameentry.h"
#include "pagecontext.h"
#include "pingc.h"
#include "widget_base.h"

#include <QTableView>

servers::~servers()
{
    delete pinger;
}

void servers::init(pagecontext *context)
{
    window->setContext(context);
    window->init("servers");
    table = window->findElement<QTableView>(QStringLiteral("tableLAN"));
    window->checkUiError();
    if (table)
        table->setCornerButtonEnabled(false);
    pinger = new pingc;
    connect(pinger, &pingc::newPing, this, &servers::refreshPing, Qt::QueuedConnection);
    pinger->start(QThread::NormalPriority);
    retranslate();
}

void servers::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_SERVERS"));
}

void servers::applyGameEntry(const gameentry &, const QString &, int) {}

void servers::refreshPing(QString, QString) {}
