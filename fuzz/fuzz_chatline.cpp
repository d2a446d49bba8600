// Chat lines through the real dispatcher into the real main window: the
// input's lines are a speaker's name, his clan tags before and after it and
// what he says (then the next speaker). Each speaker is listed with his tags
// (message 1201) and speaks (message 1102). Whatever the bytes, the line the
// view shows may carry colours, bold, italics and links only: anything else
// (a size, a weight of its own, another attribute) aborts. What he says
// without markup copies as he wrote it, and no word of it that a row can
// hold is cut at a row's end; else it aborts too.
#include "appcore.h"
#include "chatbase.h"
#include "chattextoracle.h"
#include "clientconnection.h"
#include "connhandlers.h"
#include "defwidget.h"
#include "fuzzprogram.h"
#include "langtable.h"
#include "login.h"
#include "mainwindow.h"
#include "markuporacle.h"
#include "pagecontext.h"
#include "preferences.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextDocument>
#include <QTextEdit>
#include <cstdint>
#include <cstdio>

namespace {

struct World {
    preferences settings;
    langtable language{&settings};
    clientconnection link;
    pagecontext context{&link, &language, &settings};
    login loginPage;
    MainWindow *main = nullptr;
    connhandlers dispatcher;

    World()
    {
        loginPage.accountName = "me";
        main = new MainWindow;
        main->window = new defwidget;
        main->window->controller = main;
        main->window->setCustomCloseEvent(true);
        main->init(&context);
        main->loginPage = &loginPage;
        dispatcher.mainWindow = main;
        appcore::instance()->dispatcher = &dispatcher;
        main->joinedChannel("Lobby", "1", 1, 0);
        // Rows as wide as a chat view of an ordinary window; the window
        // itself stays hidden, so nothing is painted.
        if (chatbase *view = main->chatAt(0); view && view->txtChat)
            view->txtChat->document()->setTextWidth(600);
    }
};

World *world = nullptr;

QByteArray field(const QByteArray &text)
{
    return text.isEmpty() ? QByteArray("-l") : text.toHex();
}

// The text as it shows when it holds no markup and nothing that rich text
// shows otherwise (control and format characters, runs of blanks at its
// ends); null for any other.
QString plainText(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    if (text.isEmpty() || text.toUtf8() != bytes || text.startsWith(QLatin1Char(' ')) ||
        text.endsWith(QLatin1Char(' ')))
        return QString();
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == '%' || u == 0xA0 || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph || u == 0xFFFC)
            return QString();
    }
    return text;
}

[[noreturn]] void fail(const QString &what, const QByteArray &text)
{
    std::fprintf(stderr, "fuzz_chatline: %s\nin the line %s\n", qPrintable(what), text.toHex().constData());
    std::abort();
}

// The part he wrote, selected and copied, is the text as written, as text
// and as HTML; no word of it that a row holds is cut.
void checkCopyAndWrap(QTextEdit *view, const QString &text, const QByteArray &bytes)
{
    const QTextBlock block = view->document()->lastBlock();
    const chattextoracle::Shown line = chattextoracle::shown(block);
    if (!line.text.endsWith(QStringLiteral(": ") + text))
        fail(QStringLiteral("shows as \"%1\"").arg(line.text), bytes);
    QTextCursor part(view->document());
    part.setPosition(line.at.at(line.text.size() - text.size()));
    part.setPosition(line.at.last(), QTextCursor::KeepAnchor);
    view->setTextCursor(part);
    view->copy();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || data->text() != text)
        fail(QStringLiteral("copies as \"%1\"").arg(data ? data->text() : QString()), bytes);
    QTextDocument fromHtml;
    fromHtml.setHtml(data->html());
    if (fromHtml.toPlainText() != text)
        fail(QStringLiteral("copies as HTML %1").arg(data->html()), bytes);
    const chattextoracle::Wrap wrap = chattextoracle::wrapOf(view, block);
    if (!wrap.cutWord.isEmpty())
        fail(QStringLiteral("cuts \"%1\" at a row's end").arg(wrap.cutWord), bytes);
    if (wrap.mostRoom >= 2 * chatbase::breakStep)
        fail(QStringLiteral("ends a row %1 characters early").arg(wrap.mostRoom), bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzenv::startInProgramFolder("fuzz_chatline", QStringLiteral(OVX_PROGRAM_DIR));
    world = new World;
    fuzzenv::settle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    chatbase *view = world->main->chatAt(0);
    if (!view || !view->txtChat)
        return 0;
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\n');
    QTextDocument *doc = view->txtChat->document();
    for (int i = 0; i + 3 < parts.size() || i == 0; i += 4) {
        const QByteArray name = parts.value(i).isEmpty() ? QByteArray("x") : parts.value(i);
        const QByteArray before = parts.value(i + 1);
        const QByteArray after = parts.value(i + 2);
        const QByteArray text = parts.value(i + 3);
        const bool tagged = !before.isEmpty() || !after.isEmpty();
        QByteArray listed = "1 1 127.0.0.1 " + field(name) + " 0 black " + (tagged ? "1" : "0");
        if (tagged)
            listed += " 1 " + field(before) + " red 1 " + field(after) + " #303030";
        world->dispatcher.injectChat(1201, listed);
        world->dispatcher.injectChat(1102, "1 black " + field(name) + ' ' + field(text));
        const QString foreign = markuporacle::foreignFormat(doc, doc->blockCount() - 1);
        if (!foreign.isEmpty()) {
            std::fprintf(stderr, "fuzz_chatline: %s\n%s\n", qPrintable(foreign), qPrintable(view->txtChat->toHtml()));
            std::abort();
        }
        const QString plain = plainText(text);
        if (!plain.isNull())
            checkCopyAndWrap(view->txtChat, plain, text);
        view->removeUser(name);
    }
    view->clearText();
    fuzzenv::settle();
    return 0;
}
