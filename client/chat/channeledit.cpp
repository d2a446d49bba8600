#include "channeledit.h"

#include "pagecontext.h"
#include "widget_base.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>

void channeledit::init(pagecontext *context)
{
    window->setContext(context);
    window->init("acp_channel");
    window->findElement<QTextEdit>(QStringLiteral("txtEdit"));
    window->findElement<QTextEdit>(QStringLiteral("txtPreview"));
    window->findElement<QPushButton>(QStringLiteral("cmdSave"));
    window->findElement<QTabWidget>(QStringLiteral("tabAnnOptions"));
    window->findElement<QTableView>(QStringLiteral("channelAdmins"));
    window->checkUiError();
    retranslate();
}

void channeledit::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_CHANNEL_ADMIN"));
    window->setButtonText(QStringLiteral("cmdSave"), "ACP_CHANNEL_ANNOUNCEMENT_SAVE");
    if (auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabAnnOptions"))) {
        tabs->setTabText(0, window->context->translateText("ACP_CHANNEL_ANNOUNCEMENT_EDIT"));
        tabs->setTabText(1, window->context->translateText("ACP_CHANNEL_ANNOUNCEMENT_PREVIEW"));
    }
}

void channeledit::setAnnouncements(const QByteArray &) {}
void channeledit::setAdmins(const QByteArray &) {}

void channeledit::open(const QByteArray &, const QByteArray &)
{
    if (!window)
        return;
    window->hide();
    window->show();
    window->raise();
    window->activateWindow();
}
