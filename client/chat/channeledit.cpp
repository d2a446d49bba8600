/*
 * Drives the channel administration window: init looks up the form's widgets and builds a hidden
 * chat view for previews, open resets the window for one channel and asks for its data, and the
 * two set methods fill the announcements editor and the admins table from the answers. Each
 * request pushes the current openCount onto a queue and each answer pops one, so replies meant for
 * an earlier open are dropped; a link change empties both queues. Editing re-renders the preview
 * at most once per event-loop pass, and Save sends the whole text back compressed.
 */
#include "channeledit.h"

#include "chatbase.h"
#include "chattext.h"
#include "clientconnection.h"
#include "defwidget.h"
#include "elidedtext.h"
#include "packet.h"
#include "pagecontext.h"
#include "payload.h"
#include "widget_base.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>

namespace {

// Sub-commands sent after the channel id in the 1704 packet.
constexpr int askAnnouncements = 1801;
constexpr int saveAnnouncements = 1803;
constexpr int askAdmins = 1804;

// One announcement as a chat view shows a linkified line in the message
// colour.
QString previewHtml(const chatbase *view, const QByteArray &line)
{
    return chatbase::breakRuns(QString::fromUtf8(chatbase::renderMarkup(view->formatText(line, "black", true))));
}

} // namespace

channeledit::~channeledit()
{
    // Both are created by init without a parent, so the page deletes them itself; before init they
    // are null.
    delete adminsModel;
    delete previewView;
}

void channeledit::init(pagecontext *context)
{
    chatText::useInForms();
    window->setContext(context);
    window->init("acp_channel");
    tabAnnOptions = window->findElement<QTabWidget>(QStringLiteral("tabAnnOptions"));
    tabOptions = window->findElement<QTabWidget>(QStringLiteral("tabOptions"));
    tabAnnouncements = window->findElement<QWidget>(QStringLiteral("tabAnnouncements"));
    tabAdmins = window->findElement<QWidget>(QStringLiteral("tabAdmins"));
    txtEdit = window->findElement<QTextEdit>(QStringLiteral("txtEdit"));
    txtPreview = window->findElement<QTextEdit>(QStringLiteral("txtPreview"));
    cmdSave = window->findElement<QPushButton>(QStringLiteral("cmdSave"));
    channelAdmins = window->findElement<QTableView>(QStringLiteral("channelAdmins"));
    window->checkUiError();
    // open dereferences adminsModel and tabOptions, so it relies on init having got past this
    // check.
    if (window->uiError)
        return;

    connect(tabAnnOptions, SIGNAL(currentChanged(int)), this, SLOT(refreshTabs()));
    connect(tabOptions, SIGNAL(currentChanged(int)), this, SLOT(refreshTabs()));
    connect(txtEdit, SIGNAL(textChanged()), this, SLOT(txtEdit_textChanged()));
    connect(cmdSave, SIGNAL(clicked()), this, SLOT(cmdSave_clicked()));

    adminsModel = new QStandardItemModel;
    channelAdmins->setModel(adminsModel);
    channelAdmins->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    channelAdmins->verticalHeader()->setSectionsMovable(false);

    previewView = new chatbase;
    previewView->window = new defwidget;
    previewView->init(context);

    // Requests in flight on a link that went away are never answered.
    if (auto *link = qobject_cast<clientconnection *>(context ? context->link : nullptr)) {
        connect(link, &clientconnection::disconnected, this, &channeledit::linkChanged);
        connect(link, &clientconnection::connected, this, &channeledit::linkChanged);
    }
    retranslate();
}

void channeledit::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_CHANNEL_ADMIN"));
    window->setButtonText(QStringLiteral("cmdSave"), "ACP_CHANNEL_ANNOUNCEMENT_SAVE");
    if (tabAnnOptions) {
        tabAnnOptions->setTabText(0, window->context->translateText("ACP_CHANNEL_ANNOUNCEMENT_EDIT"));
        tabAnnOptions->setTabText(1, window->context->translateText("ACP_CHANNEL_ANNOUNCEMENT_PREVIEW"));
    }
}

void channeledit::open(const QByteArray &id, const QByteArray &rightsText)
{
    channelId = id;
    // Each open gets a new number; answers still queued under the old number are dropped when they
    // arrive.
    ++openCount;
    // Old admins and every tab go before the window shows; tabs come back only as answers arrive
    // through addTab.
    adminsModel->clear();
    tabOptions->clear();
    window->show();
    window->raise();
    setRights(rightsText);
    requestData();
}

void channeledit::setRights(const QByteArray &rightsText)
{
    // Rights "1*2" become "1" and "2"; requestData asks for announcements only when "2" is among
    // them.
    rights = rightsText.split('*');
}

void channeledit::sendCommand(int sub, const QByteArray &data)
{
    // The packet text is id, sub number and data joined by spaces: id "42", askAdmins and no data
    // give "42 1804 ".
    window->context->send(makePacket(1704, channelId + ' ' + QByteArray::number(sub) + ' ' + data));
}

void channeledit::request(int sub)
{
    // Only a request that went out will be answered.
    baseconnection *link = window->context->link;
    // While offline the command is still passed to send, but nothing is queued for it.
    if (link && link->isConnected()) {
        if (sub == askAnnouncements)
            announcementsAsked.append(openCount);
        else if (sub == askAdmins)
            adminsAsked.append(openCount);
    }
    sendCommand(sub, QByteArray());
}

void channeledit::requestData()
{
    window->setWindowTitle(QStringLiteral("Channel Administration"));
    if (rights.contains("2"))
        request(askAnnouncements);
    request(askAdmins);
}

bool channeledit::answerIsCurrent(QList<quint64> &asked)
{
    // An answer with nothing queued is dropped; otherwise the oldest entry is consumed whether or
    // not it matches. After open 1 and open 2 have each asked, the first answer pops 1 against
    // openCount 2 and is dropped, the second pops 2 and is shown.
    if (asked.isEmpty())
        return false;
    return asked.takeFirst() == openCount;
}

void channeledit::linkChanged()
{
    // Emptying both queues keeps later answers from being matched against requests that will never
    // be answered.
    announcementsAsked.clear();
    adminsAsked.clear();
}

void channeledit::addTab(QWidget *page, const char *key)
{
    // A page already among the tabs is not added twice; the form is resized either way.
    if (tabOptions->indexOf(page) < 0)
        tabOptions->addTab(page, window->context->translateText(key));
    window->resizeForm(window->size());
}

void channeledit::setAnnouncements(const QByteArray &payload)
{
    if (!txtEdit || !answerIsCurrent(announcementsAsked))
        return;
    // Broken or oversized data gives one empty line; lines past the bound
    // are dropped before they are turned into text.
    const QList<QByteArray> lines = decodeListTail(payload, maxAnnouncementLines);
    QStringList text;
    text.reserve(lines.size());
    for (const QByteArray &line : lines)
        text.append(QString::fromUtf8(line));
    // Plain text: an announcement that looks like markup stays what it is.
    txtEdit->setPlainText(text.join(QLatin1Char('\n')));
    addTab(tabAnnouncements, "ACP_CHANNEL_ANNOUNCEMENTS");
}

void channeledit::setAdmins(const QByteArray &payload)
{
    if (!adminsModel || !answerIsCurrent(adminsAsked))
        return;
    payloadreader reader(payload);
    // The row count comes first; the loop also stops when the payload runs out, so a count larger
    // than the data adds only the rows present, and a negative count adds none.
    const qint32 rows = reader.int32();
    adminsModel->setHorizontalHeaderLabels({window->context->translateText("ACP_CHANNEL_USERS_NAME"),
                                            window->context->translateText("ACP_CHANNEL_USERS_TITLE")});
    for (qint32 i = 0; i < rows && !reader.atEnd(); ++i) {
        const QByteArray name = reader.text();
        const QByteArray title = reader.text();
        adminsModel->appendRow({new QStandardItem(elidedUtf8(name)), new QStandardItem(elidedUtf8(title))});
    }
    addTab(tabAdmins, "ACP_CHANNEL_ADMINS");
}

void channeledit::renderPreview()
{
    // Cleared first, so an emptied editor leaves an empty preview.
    txtPreview->clear();
    const QString text = txtEdit->toPlainText();
    if (text.isEmpty())
        return;
    for (const QString &part : text.split(QLatin1Char('\n')))
        txtPreview->append(previewHtml(previewView, part.toUtf8()));
}

void channeledit::refreshTabs()
{
    window->resizeForm(window->size());
}

void channeledit::txtEdit_textChanged()
{
    // Once per pass of the event loop, however many changes came in it.
    if (previewPending)
        return;
    previewPending = true;
    // Queued with this page as context, so the call is dropped if the page is destroyed first; the
    // flag is cleared before rendering so a change made during rendering schedules another pass.
    QTimer::singleShot(0, this, [this] {
        previewPending = false;
        renderPreview();
    });
}

void channeledit::cmdSave_clicked()
{
    QByteArray data;
    // Lines are joined with NUL bytes and the last separator chopped: "a\nb" becomes "a\0b"; an
    // empty editor gives one NUL, which is chopped to empty data.
    for (const QString &part : txtEdit->toPlainText().split(QLatin1Char('\n')))
        data += part.toUtf8() + '\0';
    if (!data.isEmpty())
        data.chop(1);
    // qCompress prefixes the uncompressed length, and the hex form keeps spaces and NUL bytes out
    // of the packet text.
    sendCommand(saveAnnouncements, qCompress(data).toHex());
}
