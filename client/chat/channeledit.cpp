#include "channeledit.h"

#include "packet.h"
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

void channeledit::setAnnouncements(const QByteArray &payload)
{
    auto *edit = window ? window->findChild<QTextEdit *>(QStringLiteral("txtEdit")) : nullptr;
    if (!edit)
        return;
    // Lines past the bound are dropped before they are turned into text.
    const QList<QByteArray> lines = decodeListTail(payload, maxAnnouncementLines);
    QStringList text;
    text.reserve(lines.size());
    for (const QByteArray &line : lines)
        text.append(QString::fromUtf8(line));
    // Plain text: what the server sent is not read as markup.
    edit->setPlainText(text.join(QLatin1Char('\n')));
}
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
