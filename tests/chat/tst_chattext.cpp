// What leaves a chat view and how its lines wrap, in the whole client signed
// in to the dev server: a copy, by any way out, is the text as written, and
// a word of the length people write moves to the next row whole.
#include "appcore.h"
#include "channel.h"
#include "chatbase.h"
#include "chatserver.h"
#include "chattextoracle.h"
#include "connhandlers.h"
#include "devsession.h"
#include "mainwindow.h"
#include "platform.h"

#include <QAction>
#include <QClipboard>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

namespace {

// Text fields are encoded the way the chat server fixture encodes them, so injected frames match
// what the client decodes.
QByteArray hex(const QByteArray &s)
{
    return ChatServerStandIn::textField(s);
}

// The address is over 100 characters and the word over 30, both checked in initTestCase, so each
// is longer than the view lets a run go unbroken. The written line also has a double space and
// HTML's own characters.
const QString address = QStringLiteral(
    "https://www.example.org/community/rules-and-regulations/chapter-seven/section-twelve?page=2&lang=en#rule-41");
const QString longWord = QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis");
const QString written =
    QStringLiteral("see ") + address + QStringLiteral(" or  the ") + longWord + QStringLiteral(" then x<y & 'z'");

// Catches the drag a view starts: Qt makes it a child of the view and
// deletes it only later.
class DragCatcher : public QObject {
public:
    QList<QPointer<QObject>> children;
    // Records every child object added to the watched objects and returns false so the events
    // still proceed. QPointer makes entries whose objects were deleted read as null.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::ChildAdded)
            children << static_cast<QChildEvent *>(e)->child();
        return false;
    }
    // Returns the first recorded child that is still alive and is a QDrag, or null.
    QDrag *drag() const
    {
        for (const QPointer<QObject> &o : children)
            if (auto *d = qobject_cast<QDrag *>(o.data()))
                return d;
        return nullptr;
    }
};

} // namespace

// One signed-in session and its Lobby chat view serve every test. Links the view opens are
// collected in opened instead of being launched.
class tst_chattext : public QObject {
    Q_OBJECT
    testenv::DevSession *session = nullptr;
    MainWindow *main = nullptr;
    chatbase *lobby = nullptr;
    QStringList opened;

    ChatServerStandIn *chat() { return session->server.chat(); }
    QTextEdit *view() { return lobby->txtChat; }
    QTextDocument *doc() { return lobby->txtChat->document(); }

    // Mira says a line in Lobby; the block that shows it.
    QTextBlock say(const QString &text)
    {
        // The wait matches only the last 12 characters, because the shown line starts with the
        // sender prefix. On timeout it returns an invalid block. Scrolling to the bottom keeps the
        // new block inside the viewport so pointAt hits it.
        const QString tail = text.right(12);
        chat()->sendFrame("1102", "1 black " + hex("Mira") + ' ' + hex(text.toUtf8()), chat()->lastClient());
        if (!QTest::qWaitFor([&] { return chattextoracle::shown(doc()->lastBlock()).text.endsWith(tail); }, 10000))
            return QTextBlock();
        view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        return doc()->lastBlock();
    }
    // The view's selection as it reads.
    QString selection()
    {
        // selectedText separates paragraphs with U+2029. The zero-width spaces the view inserts
        // are removed and its no-break spaces read as plain spaces, so the result compares with
        // what was written.
        return view()
            ->textCursor()
            .selectedText()
            .remove(QChar(0x200B))
            .replace(QChar(0x00A0), QLatin1Char(' '))
            .replace(QChar(0x2029), QLatin1Char('\n'));
    }
    // The view-coordinates point of a position of the document.
    QPoint pointAt(int position)
    {
        // cursorRect gives viewport coordinates, which are what the mouse events sent to the
        // viewport expect.
        QTextCursor c(doc());
        c.setPosition(position);
        return view()->cursorRect(c).center();
    }
    // Selects [from, to) with the mouse.
    void dragSelect(int from, int to)
    {
        // The old selection is cleared first so the press cannot start a drag of it. The move is
        // built by hand so that it reports the left button as held.
        QTextCursor c = view()->textCursor();
        c.clearSelection();
        view()->setTextCursor(c);
        QWidget *port = view()->viewport();
        QTest::mousePress(port, Qt::LeftButton, {}, pointAt(from));
        QMouseEvent move(QEvent::MouseMove, pointAt(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
        QTest::mouseRelease(port, Qt::LeftButton, {}, pointAt(to));
    }
    // What the view hands out for its selection through one way out; the
    // text and the HTML.
    QPair<QString, QString> copyBy(const QString &way)
    {
        // The clipboard is cleared first, so a way that copies nothing reads as "<nothing>"
        // instead of an earlier copy.
        QGuiApplication::clipboard()->clear();
        if (way == QLatin1String("keys")) {
            QTest::keySequence(view(), QKeySequence::Copy);
        } else if (way == QLatin1String("menu")) {
            // Standard context menu entries are found by their object names.
            std::unique_ptr<QMenu> menu(view()->createStandardContextMenu());
            QAction *copy = menu->findChild<QAction *>(QStringLiteral("edit-copy"));
            if (!copy || !copy->isEnabled())
                return {QStringLiteral("<no Copy entry>"), QString()};
            copy->trigger();
        } else if (way == QLatin1String("drag")) {
            // Pressed inside the selection and moved away, as a user drags.
            const QTextCursor selected = view()->textCursor();
            // The press lands in the middle of the selection, and the move goes three times the
            // drag distance so it surely starts a drag.
            const QPoint from = pointAt((selected.selectionStart() + selected.selectionEnd()) / 2);
            DragCatcher catcher;
            view()->viewport()->installEventFilter(&catcher);
            view()->installEventFilter(&catcher);
            QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, from);
            const QPoint to = from + QPoint(0, 3 * QApplication::startDragDistance());
            QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view()->viewport(), &move);
            // The drag ends with the release; here it has ended already.
            QDrag *drag = catcher.drag();
            if (!drag || !drag->mimeData()) {
                QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, to);
                return {QStringLiteral("<no drag>"), QString()};
            }
            return {drag->mimeData()->text(), drag->mimeData()->html()};
        }
        // Keys and menu leave their result on the clipboard, and both text and HTML are returned
        // from it.
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data ? qMakePair(data->text(), data->html()) : qMakePair(QStringLiteral("<nothing>"), QString());
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void copiesAsWritten_data();
    void copiesAsWritten();
    void pastedAddressIsSentAsWritten();
    void randomLinesCopyAndWrapAsWritten();
};

// Opening a URL only records it and reports success. The fixed 1000×700 window keeps wrapping the
// same from run to run, and tab 0 holds Lobby.
void tst_chattext::initTestCase()
{
    session = new testenv::DevSession;
    QVERIFY(session->connect(QStringLiteral(OVX_PROGRAM_DIR)));
    QVERIFY(session->signInToChannels());
    platform::setUrlHandler([this](const QString &url) {
        opened << url;
        return true;
    });
    main = session->core->mainWindow;
    main->window->resize(1000, 700);
    main->tabChannels->setCurrentIndex(0);
    lobby = main->chatAt(0);
    QVERIFY(lobby && lobby->txtChat);
    QVERIFY(address.size() > 100 && longWord.size() > 30);
}

void tst_chattext::cleanupTestCase()
{
    delete session;
}

// Three ways times four selections, less drag with "all", gives eleven rows.
void tst_chattext::copiesAsWritten_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("what");
    for (const char *way : {"keys", "menu", "drag"})
        for (const char *what : {"line", "address", "word", "all"})
            if (QByteArray(what) != "all" || QByteArray(way) != "drag")
                QTest::addRow("%s: %s", way, what) << QString::fromLatin1(way) << QString::fromLatin1(what);
}

// line.at maps each index of the shown text to its document position. The block must hold at least
// three more zero-width spaces than the shown text counts, proving the view broke the long runs.
void tst_chattext::copiesAsWritten()
{
    QFETCH(QString, way);
    QFETCH(QString, what);
    const QTextBlock block = say(written);
    QVERIFY(block.isValid());
    const chattextoracle::Shown line = chattextoracle::shown(block);
    QVERIFY2(line.text.endsWith(QStringLiteral("Mira: ") + written), qPrintable(line.text));
    // The view did break the long runs it shows.
    QVERIFY(block.text().count(QChar(0x200B)) > line.text.count(QChar(0x200B)) + 2);

    opened.clear();
    QString expected;
    if (what == QLatin1String("line")) {
        expected = line.text;
        dragSelect(line.at.first(), line.at.last());
    } else if (what == QLatin1String("address")) {
        // (A press on a link opens it, so the address is selected here.)
        expected = address;
        // The address is selected with a cursor rather than the mouse, since pressing on a link
        // would open it.
        const int from = line.text.indexOf(address);
        QTextCursor c(doc());
        c.setPosition(line.at.at(from));
        c.setPosition(line.at.at(from + address.size()), QTextCursor::KeepAnchor);
        view()->setTextCursor(c);
    } else if (what == QLatin1String("word")) {
        expected = longWord;
        const int from = line.text.indexOf(longWord);
        // A double-click five characters into the long word must select the whole word, across the
        // breaks the view inserted.
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, pointAt(line.at.at(from + 5)));
    } else {
        if (way == QLatin1String("keys")) {
            QTest::keySequence(view(), QKeySequence::SelectAll);
        } else {
            std::unique_ptr<QMenu> menu(view()->createStandardContextMenu());
            QAction *all = menu->findChild<QAction *>(QStringLiteral("select-all"));
            QVERIFY(all);
            all->trigger();
        }
        // With everything selected, the expected text is the whole document without its zero-width
        // spaces.
        expected = doc()->toPlainText().remove(QChar(0x200B));
    }
    // The copy must match in both formats: the text exactly, and the HTML once parsed back to
    // plain text. The HTML must also carry no zero-width spaces.
    QCOMPARE(selection(), expected);
    const QPair<QString, QString> copied = copyBy(way);
    QCOMPARE(copied.first, expected);
    QVERIFY(!copied.second.contains(QChar(0x200B)));
    QTextDocument fromHtml;
    fromHtml.setHtml(copied.second);
    QCOMPARE(fromHtml.toPlainText(), expected);
    if (what == QLatin1String("all"))
        QVERIFY(copied.first.contains(QStringLiteral("Mira: ") + written));
    // Links keep their whole target in the HTML.
    if (what != QLatin1String("word"))
        QVERIFY2(copied.second.contains(QStringLiteral("href=\"") + address.toHtmlEscaped()),
                 qPrintable(copied.second));
    // Selecting and copying must never open a link.
    QVERIFY(opened.isEmpty());
}

void tst_chattext::pastedAddressIsSentAsWritten()
{
    // Copy the address, paste it into the input line and send it.
    const QTextBlock block = say(written);
    QVERIFY(block.isValid());
    const chattextoracle::Shown line = chattextoracle::shown(block);
    const int from = line.text.indexOf(address);
    QTextCursor c(doc());
    c.setPosition(line.at.at(from));
    c.setPosition(line.at.at(from + address.size()), QTextCursor::KeepAnchor);
    view()->setTextCursor(c);
    opened.clear();
    QTest::keySequence(view(), QKeySequence::Copy);
    // Pasting into the input line and pressing Return must send the address exactly, in a 1101
    // frame for channel 1.
    QLineEdit *input = lobby->txtChatInput;
    input->clear();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keySequence(input, QKeySequence::Paste);
    QCOMPARE(input->text(), address);
    chat()->clearReceived();
    QTest::keyClick(input, Qt::Key_Return);
    ChatServerStandIn::Frame f;
    QVERIFY(chat()->waitForFrame("1101", 5000, &f));
    QCOMPARE(f.payload, "1 " + hex(address.toUtf8()));
    // A click on the link opens the whole address.
    QTRY_VERIFY(chattextoracle::shown(doc()->lastBlock()).text.endsWith(QStringLiteral(": ") + address));
    const chattextoracle::Shown echo = chattextoracle::shown(doc()->lastBlock());
    view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
    // The click lands 60 characters into the echoed address, past any break the view inserted, and
    // must open the whole address. The clipboard must still hold the address afterwards.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {},
                      pointAt(echo.at.at(echo.text.size() - address.size() + 60)));
    QCOMPARE(opened, QStringList{address});
    QCOMPARE(QGuiApplication::clipboard()->text(), address);
    opened.clear();
}

void tst_chattext::randomLinesCopyAndWrapAsWritten()
{
    // Random lines through the real dispatcher: words of every length up to
    // long runs, links, runs of spaces, HTML's own characters, letters with
    // marks, surrogate pairs. The part a user wrote copies as written, and
    // no word that a row can hold is cut.
    QRandomGenerator random(45);
    const QStringList pieces{QStringLiteral("<"),          QStringLiteral(">"),      QStringLiteral("&"),
                             QStringLiteral("'"),          QStringLiteral("\""),     QStringLiteral("&amp;"),
                             QStringLiteral("\u00e9"),     QStringLiteral("\u0436"), QStringLiteral("e\u0301"),
                             QStringLiteral("\U0001F600"), QStringLiteral("\u6f22"), QStringLiteral("-"),
                             QStringLiteral("/")};
    auto word = [&]() {
        const int kind = random.bounded(10);
        const int length = kind < 6   ? 1 + random.bounded(12)
                           : kind < 9 ? 13 + random.bounded(60)
                                      : 65 + random.bounded(400);
        QString w;
        if (random.bounded(8) == 0)
            w = random.bounded(2) ? QStringLiteral("www.") : QStringLiteral("http://");
        // Two words in three use only a–z. The rest take a piece for about one character in four,
        // and a multi-unit piece can carry the word past its length, by up to four units for
        // "&amp;".
        const bool letters = random.bounded(3) != 0;
        while (w.size() < length) {
            if (letters || random.bounded(4))
                w += QChar('a' + random.bounded(26));
            else
                w += pieces.at(random.bounded(pieces.size()));
        }
        return w;
    };
    connhandlers *dispatcher = session->core->dispatcher;
    QVERIFY(dispatcher);
    // Five separators in six are a single space; the others are 2 to 4 spaces. The line is read
    // straight after injectChat with no wait, so the dispatch is expected to have already added
    // it.
    for (int round = 0; round < 150; ++round) {
        QString text = word();
        const int words = random.bounded(30);
        for (int i = 0; i < words; ++i)
            text += QString(random.bounded(6) ? 1 : 2 + random.bounded(3), QLatin1Char(' ')) + word();
        dispatcher->injectChat(1102, "1 black " + hex("Mira") + ' ' + hex(text.toUtf8()));
        const QTextBlock block = doc()->lastBlock();
        const chattextoracle::Shown line = chattextoracle::shown(block);
        QVERIFY2(line.text.endsWith(QStringLiteral("Mira: ") + text), qPrintable(line.text.right(200)));

        // Only the part Mira wrote is selected, from its first shown character to the end of the
        // line. Its copy must equal the text in both formats.
        QTextCursor part(doc());
        part.setPosition(line.at.at(line.text.size() - text.size()));
        part.setPosition(line.at.last(), QTextCursor::KeepAnchor);
        view()->setTextCursor(part);
        view()->copy();
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->text(), text);
        QTextDocument fromHtml;
        fromHtml.setHtml(data->html());
        QCOMPARE(fromHtml.toPlainText(), text);

        // wrapOf returns the word the view cut across rows, if any, and it must be empty. Every 50
        // rounds the view is cleared to keep the document small.
        const chattextoracle::Wrap wrap = chattextoracle::wrapOf(view(), block);
        QVERIFY2(wrap.cutWord.isEmpty(), qPrintable(QStringLiteral("\"%1\" in \"%2\"").arg(wrap.cutWord, text)));
        if (round % 50 == 49)
            lobby->clearText();
    }
}

QTEST_MAIN(tst_chattext)
#include "tst_chattext.moc"
