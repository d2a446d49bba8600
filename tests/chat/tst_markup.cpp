// Chat markup, line formatting and clicks into the chat text.
#include "chatbase.h"
#include "chatfixture.h"
#include "chattextoracle.h"
#include "defwidget.h"
#include "keys.h"
#include "markuporacle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextEdit>
#include <functional>

using markuporacle::foreignFormat;
using markuporacle::foreignTag;

namespace {
// Marker of parameter blocks. Two markers open a block. The first value's number follows them
// directly, and each later value starts with a marker and its number. Two more markers close the
// block, and after it a marker and a digit stand for that value.
const QByteArray M("\x03");
// chatbase uses the filler in place of an empty text, for each space in a run of two or more, and
// at the start of a line with no time stamp.
const QByteArray fill(chatbase::filler);

} // namespace

// Each test function works on a fresh chatbase from init, with its own defwidget window and the
// identity Lobby, 7, kind 0.
class tst_markup : public QObject {
    Q_OBJECT
    ChatFixture *f = nullptr;
    chatbase *chat = nullptr;

private slots:
    void initTestCase()
    {
        f = new ChatFixture;
        // Time stamps are off, so chat lines start with the filler rather than a time.
        QVERIFY(f->start("TIMESTAMP_MESSAGES = 0\n"));
    }
    void cleanupTestCase()
    {
        delete f;
        f = nullptr;
    }
    void init()
    {
        chat = new chatbase;
        chat->window = new defwidget;
        chat->init(f->context.get());
        chat->setIdentity("Lobby", "7", 0);
    }
    void cleanup()
    {
        delete chat;
        chat = nullptr;
        // chatLine turns on the test clock and clicks installs a URL handler; both are reset so
        // later functions see neither.
        platform::setTestClock(false);
        platform::setUrlHandler(nullptr);
        f->server.clearReceived();
    }

    void renderMarkup_data();
    void renderMarkup();
    void expansionCap();
    void formatText_data();
    void formatText();
    void skinColours();
    void chatLine();
    void clicks_data();
    void clicks();
    void quotesInAttributes_data();
    void quotesInAttributes();
    void hostileColourRuns_data();
    void hostileColourRuns();
    void randomLinesKeepToTheirStyles();
    void longRunsBreak_data();
    void longRunsBreak();
    void everyRoadBreaks();
    void onlyLongRunsBreak_data();
    void onlyLongRunsBreak();
    void wordsWrapWhole_data();
    void wordsWrapWhole();
    void literalText_data();
    void literalText();
};

void tst_markup::renderMarkup_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("html");
    QTest::newRow("colour and bold") << QByteArray("%Cred%THello%/C %BX%/B")
                                     << QByteArray("<font color='red'>Hello</font> <b>X</b>");
    // Bold converts on its own. Both %T codes stay as text, and %Cred stays with them.
    QTest::newRow("unbalanced colour codes stay") << QByteArray("%Cred%THi%T %BX") << QByteArray("%Cred%THi%T <b>X");
    QTest::newRow("lower-case codes") << QByteArray("%cred%tHi%/c") << QByteArray("<font color='red'>Hi</font>");
    QTest::newRow("italics") << QByteArray("%Ia%/i") << QByteArray("<i>a</i>");
    QTest::newRow("parameter block") << M + M + "0red" + M + "1%C" + M + "0%T" + M + M + "[" + M + "1x%/C]"
                                     << QByteArray("[<font color='red'>x</font>]");
    // Two markers that are never closed stay as plain text.
    QTest::newRow("one pair is left alone") << "a" + M + M + "b"
                                            << "a" + M + M + "b";
    // Values 0 to 10 hold a to k. A reference reads one digit only, so the trailing marker and
    // "10" show value 1, b, followed by the text 0.
    QByteArray eleven = M + M;
    for (int i = 0; i <= 10; ++i)
        eleven += (i ? M + QByteArray::number(i) : QByteArray("0")) + char('a' + i);
    eleven += M + M + M + "10";
    QTest::newRow("eleven parameters") << eleven << QByteArray("b0");
    // Overlapping pairs: the block closes where it opened and takes the
    // three markers with it.
    QTest::newRow("markers out of order") << "a" + M + M + M + "b" << QByteArray("ab");

    // Colour runs: each font element holds a colour and nothing else; a line
    // with any run that does not leaves all its colour codes as text.
    QTest::newRow("nested runs") << QByteArray("%Cred%Ta%C#3366cc%Tb%/C%/C")
                                 << QByteArray("<font color='red'>a<font color='#3366cc'>b</font></font>");
    QTest::newRow("run left open") << QByteArray("%Cred%Tx") << QByteArray("<font color='red'>x");
    // A colour of %0 counts as a colour, and the run, left open, leaves its font element open.
    QTest::newRow("palette colour") << QByteArray("found: %C%0%T a b") << QByteArray("found: <font color='%0'> a b");
    const QByteArray nested("hi %Cred%C style=font-size:60px x=%Tz%TBIG%/C");
    QTest::newRow("run inside a colour") << nested << nested;
    QTest::newRow("lower-case run inside a colour") << nested.toLower() << nested.toLower();
    QTest::newRow("mixed case run inside a colour") << QByteArray("hi %Cred%c style=font-size:60px x=%tz%TBIG%/C")
                                                    << QByteArray("hi %Cred%c style=font-size:60px x=%tz%TBIG%/C");
    // Runs are judged after parameters expand. This line expands to the nested line above, so it
    // stays text the same way.
    QTest::newRow("parameters make a run inside a colour")
        << M + M + "0%C" + M + "1%T" + M + M + "hi " + M + "0red" + M + "0 style=font-size:60px x=" + M + "1z" + M +
               "1BIG%/C"
        << nested;
    QTest::newRow("quote in a colour") << QByteArray("%Cred' style='x%THi%/C") << QByteArray("%Cred' style='x%THi%/C");
    QTest::newRow("space in a colour") << QByteArray("%Cred x%THi%/C") << QByteArray("%Cred x%THi%/C");
    QTest::newRow("bracket in a colour") << QByteArray("%Cred>%THi%/C") << QByteArray("%Cred>%THi%/C");
    QTest::newRow("entity in a colour") << QByteArray("%C&#39;%THi%/C") << QByteArray("%C&#39;%THi%/C");
    QTest::newRow("empty colour") << QByteArray("%C%THi%/C") << QByteArray("%C%THi%/C");
    // %B inside the colour spoils the run, so the colour codes stay text while the bold codes
    // still convert.
    QTest::newRow("code in a colour") << QByteArray("%Cred%B%THi%/C%/B") << QByteArray("%Cred<b>%THi%/C</b>");
    QTest::newRow("closing without a run") << QByteArray("a%/Cb %Cred%Tx") << QByteArray("a%/Cb %Cred%Tx");
    QTest::newRow("closed twice") << QByteArray("%Cred%Tx%/C%/C") << QByteArray("%Cred%Tx%/C%/C");
    QTest::newRow("value code before its colour") << QByteArray("%t%Cred%Tx") << QByteArray("%t%Cred%Tx");
    QTest::newRow("colour code without a value") << QByteArray("%Cred%Tx %c") << QByteArray("%Cred%Tx %c");
}

void tst_markup::renderMarkup()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, html);
    QCOMPARE(chatbase::renderMarkup(text), html);
}

void tst_markup::expansionCap()
{
    // Each parameter is eight times the one before: a short line asks for
    // 8^n bytes.
    auto line = [](int levels) {
        // line(n) holds eight x in value 0, and in each value i eight references to value i−1. The
        // text after the block refers to value n−1, so line(5) expands to 8^5 = 32768 bytes.
        QByteArray text = M + M + "0xxxxxxxx";
        for (int i = 1; i < levels; ++i)
            text += M + QByteArray::number(i) + (M + QByteArray::number(i - 1)).repeated(8);
        return text + M + M + M + QByteArray::number(levels - 1);
    };
    QCOMPARE(chatbase::renderMarkup(line(5)), QByteArray(8 * 8 * 8 * 8 * 8, 'x'));
    // One step more passes the cap: shown as it came.
    const QByteArray big = line(6);
    // line(6) stays under 200 bytes yet would expand to 8^6 = 262144, past the cap. line(30) also
    // comes back unchanged.
    QVERIFY(big.size() < 200);
    QCOMPARE(chatbase::renderMarkup(big), big);
    const QByteArray huge = line(30);
    QCOMPARE(chatbase::renderMarkup(huge), huge);
}

void tst_markup::formatText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("colour");
    QTest::addColumn<bool>("linkify");
    QTest::addColumn<QByteArray>("html");
    // An empty text gives the filler alone, with no font element.
    QTest::newRow("empty") << QByteArray() << QByteArray("red") << true << fill;
    // Each space of a double space becomes the filler, so HTML does not collapse the pair into
    // one.
    QTest::newRow("spaces kept") << QByteArray("a  b") << QByteArray("red") << false
                                 << "<font color='red'>a" + fill + fill + "b</font>";
    QTest::newRow("single space") << QByteArray("a b") << QByteArray("red") << true
                                  << QByteArray("<font color='red'>a b</font>");
    QTest::newRow("escaped") << QByteArray("x<y") << QByteArray("red") << false
                             << QByteArray("<font color='red'>x&lt;y</font>");
    QTest::newRow("escaped with links") << QByteArray("<b>") << QByteArray("red") << true
                                        << QByteArray("<font color='red'>&lt;b&gt;</font>");
    // The link ends at the space. A www link keeps its target as written, with no scheme added.
    QTest::newRow("link") << QByteArray("see www.example.org/a b") << QByteArray("red") << true
                          << QByteArray("<font color='red'>see <a href=\"www.example.org/a\">www.example.org/a</a> "
                                        "b</font>");
    QTest::newRow("two links") << QByteArray("http://a x ftp://b") << QByteArray("red") << true
                               << QByteArray("<font color='red'><a href=\"http://a\">http://a</a> x <a "
                                             "href=\"ftp://b\">ftp://b</a></font>");
    // Schemes are taken as links only in lower case.
    QTest::newRow("capitals are no link")
        << QByteArray("HTTP://X") << QByteArray("red") << true << QByteArray("<font color='red'>HTTP://X</font>");
    QTest::newRow("no links without linkify")
        << QByteArray("www.a") << QByteArray("blue") << false << QByteArray("<font color='blue'>www.a</font>");
    QTest::newRow("hex colour") << QByteArray("a") << QByteArray("#3366CC") << true
                                << QByteArray("<font color='#3366CC'>a</font>");
}

void tst_markup::formatText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, colour);
    QFETCH(bool, linkify);
    QFETCH(QByteArray, html);
    QCOMPARE(chat->formatText(text, colour, linkify), html);
}

void tst_markup::skinColours()
{
    // Two colours are swapped rather than used as given. Black becomes the skin's chat message
    // colour, and #303030 becomes whatever resolveColor gives for clan tags.
    const QByteArray message = f->settings->getString(setting::COLOR_CHAT_MESSAGE);
    QByteArray clanTag = "black";
    f->settings->resolveColor(clanTag, setting::COLOR_CHAT_CLAN_TAG);
    QVERIFY(!message.isEmpty() && !clanTag.isEmpty());
    QCOMPARE(chat->formatText("a", "black", false), "<font color='" + message + "'>a</font>");
    QCOMPARE(chat->formatText("a", "#303030", false), "<font color='" + clanTag + "'>a</font>");
    // Anything but a colour name or "#" and hex digits falls back to the
    // message colour: the token cannot leave its attribute.
    for (const QByteArray &bad :
         {QByteArray("red' size='7"), QByteArray("#12g4"), QByteArray("red>x"), QByteArray(""), QByteArray("#")})
        QCOMPARE(chat->formatText("a", bad, true), "<font color='" + message + "'>a</font>");
}

void tst_markup::chatLine()
{
    // A speaker who is not listed joins the list and his activity clock.
    chat->appendChatLine("bob", "hi %Bthere%/B", "%0", false);
    // An unlisted speaker is added once.
    QCOMPARE(chat->userCount(), 1);
    QVERIFY(chat->activity.contains("bob"));
    platform::setTestClock(true);
    platform::advanceTestClock(5000);
    // After 5000 ms on the test clock the entry reads at least 5, so elapsed counts seconds. Bob's
    // next line sets it back to 0 and does not list him a second time.
    QVERIFY(chat->activity.value("bob").elapsed() >= 5);
    chat->appendChatLine("bob", "again", "%0", true);
    QCOMPARE(chat->activity.value("bob").elapsed(), 0u);
    QCOMPARE(chat->userCount(), 1);
    const QString text = chat->txtChat->toPlainText();
    // No time stamp: every line starts with the filler.
    // (The plain text shows the no-break space as a space.)
    QCOMPARE(text.split(QLatin1Char('\n')).at(0), QStringLiteral(" \u200Bbob: hi there"));
    // The second line, appended with true as the last argument, starts with ">>>> ".
    QVERIFY(text.split(QLatin1Char('\n')).at(1).startsWith(QStringLiteral(">>>> ")));
    QVERIFY(chat->txtChat->toHtml().contains(QStringLiteral("font-weight:600")));

    // Tags of a listed user surround the name.
    chat->addUser(1, "amy", "1.1.1.1", 1, "red", 1, "[T] ", "#303030", " (x)", "blue");
    // The listed user's tags frame the name: "[T] " before it and " (x)" after it.
    chat->appendChatLine("amy", "yo", "red", false);
    QVERIFY(chat->txtChat->toPlainText().endsWith(QStringLiteral("[T] amy (x): yo")));
}

void tst_markup::clicks_data()
{
    QTest::addColumn<int>("kind"); // 0 a typed line, 1 the client's invitation line
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QByteArray>("answer"); // payload of 3206, null for none
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("selected");

    QTest::newRow("name") << 0 << QByteArray("bob: hi") << "bob" << QByteArray() << QString() << "bob";
    QTest::newRow("web link") << 0 << QByteArray("go www.example.org now") << "www.example.org" << QByteArray()
                              << "http://www.example.org" << QString();
    QTest::newRow("capital link") << 0 << QByteArray("HTTP://X") << "HTTP://X" << QByteArray() << "HTTP://X"
                                  << QString();
    QTest::newRow("link after punctuation")
        << 0 << QByteArray("(http://x") << "(http://x" << QByteArray() << "http://x" << QString();
    // Only the client's own invitation line answers a click on a ~3205 link. It sends 3206 with
    // the part after the bar; three parts or another id send nothing.
    QTest::newRow("typed clan link is text")
        << 0 << QByteArray("http://~3205|clan") << "http://~3205|clan" << QByteArray() << QString() << QString();
    QTest::newRow("invitation") << 1 << QByteArray("http://~3205|clan") << "http://~3205|clan" << QByteArray("clan")
                                << QString() << QString();
    QTest::newRow("invitation of three parts")
        << 1 << QByteArray("http://~3205|a|b") << "http://~3205|a|b" << QByteArray() << QString() << QString();
    QTest::newRow("other id") << 1 << QByteArray("http://~3206|x") << "http://~3206|x" << QByteArray() << QString()
                              << QString();
}

void tst_markup::clicks()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, line);
    QFETCH(QString, word);
    QFETCH(QByteArray, answer);
    QFETCH(QString, opened);
    QFETCH(QString, selected);

    // Collects the URLs a click asks to open, so the test can compare them.
    QStringList urls;
    platform::setUrlHandler([&urls](const QString &url) {
        urls << url;
        return true;
    });
    QGuiApplication::clipboard()->clear();
    chat->addName("alice", 1);
    chat->addName("bob", 1);
    // No row is current before the click, so any selection must come from it.
    chat->lstUsers->setCurrentRow(-1);
    chat->appendLine("before", "red", true);
    if (kind == 0)
        chat->appendLine(line, "red", true);
    else
        chat->appendInvitation("[Event] click <<< " + line + " >>>", "red", line);
    const QString text = chat->txtChat->toPlainText();
    // A word breaks after its first 16 characters at the latest.
    const int at = text.lastIndexOf(word.left(8));
    QVERIFY(at >= 0);
    // One character into the word, which keeps the click inside it.
    chat->clickAt(at + 1);

    QCOMPARE(urls, opened.isEmpty() ? QStringList() : QStringList{opened});
    // The clipboard holds the opened URL, or stays empty when nothing opens.
    QCOMPARE(QGuiApplication::clipboard()->text(), opened);
    QCOMPARE(f->sentIds().contains("3206"), !answer.isNull());
    if (!answer.isNull())
        QCOMPARE(f->sent("3206"), answer);
    const QListWidgetItem *row = chat->lstUsers->currentItem();
    QCOMPARE(row ? row->text() : QString(), selected);
}

void tst_markup::quotesInAttributes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("link");  // the anchor's target, null for no anchor
    QTest::addColumn<QByteArray>("shown"); // the anchor's text, null when markup changes it
    // Each row tries to break out of the anchor's attribute with quotes, codes or escapes. The
    // target must come out exactly as typed.
    const QByteArray quoted("http://x'style='font-size:60px");
    QTest::newRow("single quotes in a link") << "see " + quoted + " now" << quoted << quoted;
    QTest::newRow("web link") << QByteArray("www.x'style='font-size:60px") << QByteArray("www.x'style='font-size:60px")
                              << QByteArray("www.x'style='font-size:60px");
    QTest::newRow("colour codes in a link") << QByteArray("http://x%Cstyle=font-size:60px%T")
                                            << QByteArray("http://x%Cstyle=font-size:60px%T") << QByteArray();
    QTest::newRow("percent escapes in a link")
        << QByteArray("http://x/%41%27") << QByteArray("http://x/%41%27") << QByteArray("http://x/%41%27");
    // A colour run whose colour holds a quote makes no anchor and no styling.
    QTest::newRow("colour block") << QByteArray("%Cred' style='font-size:60px%THello%/C") << QByteArray()
                                  << QByteArray();
    QTest::newRow("colour block around a link")
        << QByteArray("%Cred' style='font-size:60px%Thttp://a b%/C") << QByteArray("http://a") << QByteArray();
}

void tst_markup::quotesInAttributes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, shown);
    chat->appendChatLine("bob", text, "%0", false);

    QTextDocument *doc = chat->txtChat->document();
    // No size but the view's own.
    QVERIFY2(foreignFormat(doc).isEmpty(), qPrintable(foreignFormat(doc) + chat->txtChat->toHtml()));
    QStringList targets;
    QString anchorText;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor()) {
                if (!targets.contains(format.anchorHref()))
                    targets << format.anchorHref();
                // Anchor text is gathered across fragments, since the view splits long runs.
                anchorText += it.fragment().text();
            }
        }
    }
    if (link.isNull()) {
        QVERIFY(targets.isEmpty());
        return;
    }
    QCOMPARE(targets.size(), 1);
    QCOMPARE(targets.at(0), QString::fromUtf8(link));
    if (!shown.isNull())
        QCOMPARE(anchorText.remove(QChar(0x200B)), QString::fromUtf8(shown));
}

void tst_markup::hostileColourRuns_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shown"); // the line's text after the name
    QTest::addColumn<QString>("red");   // the part shown in red, if any

    // Each row gives the text shown after "bob: " and the part of it that is red.
    QTest::newRow("run") << QByteArray("%Cred%THi%/C there") << "Hi there"
                         << "Hi";
    QTest::newRow("lower-case run") << QByteArray("%cred%tHi%/c") << "Hi"
                                    << "Hi";
    const QByteArray nested("hi %Cred%C style=font-size:60px x=%Tz%TBIG%/C");
    QTest::newRow("run inside a colour") << nested << QString::fromUtf8(nested) << QString();
    QTest::newRow("lower-case run inside a colour")
        << nested.toLower() << QString::fromUtf8(nested.toLower()) << QString();
    QTest::newRow("parameters make a run inside a colour")
        << M + M + "0%C" + M + "1%T" + M + M + "hi " + M + "0red" + M + "0 style=font-size:60px x=" + M + "1z" + M +
               "1BIG%/C"
        << QString::fromUtf8(nested) << QString();
    QTest::newRow("quote in a colour") << QByteArray("%Cred' style='font-size:60px%THi%/C")
                                       << "%Cred' style='font-size:60px%THi%/C" << QString();
    QTest::newRow("double quote in a colour")
        << QByteArray("%Cred\" style=\"font-size:60px%THi%/C") << "%Cred\" style=\"font-size:60px%THi%/C" << QString();
    QTest::newRow("space in a colour") << QByteArray("%Cred size=7%THi%/C") << "%Cred size=7%THi%/C" << QString();
    QTest::newRow("bracket in a colour") << QByteArray("%Cred><b style=x>%THi%/C") << "%Cred><b style=x>%THi%/C"
                                         << QString();
    QTest::newRow("closing without a run") << QByteArray("%/C%Cred%THi") << "%/C%Cred%THi" << QString();
    // The bold inside the colour converts, which leaves %Cred%THi%/C as plain text, not red.
    QTest::newRow("codes across a colour") << QByteArray("%C%Bred%/B%THi%/C") << "%Cred%THi%/C" << QString();
    // The link's target keeps the codes percent-encoded; its text may carry
    // a run.
    QTest::newRow("run inside a link") << QByteArray("http://x/%Cred%THi%/C") << "http://x/Hi"
                                       << "Hi";
    // A colour that ends inside a link's target is no run.
    QTest::newRow("colour ends in a link")
        << QByteArray("%Cred' http://x/'%THi") << "%Cred' http://x/'%THi" << QString();
    QTest::newRow("link inside a colour") << QByteArray("%Chttp://x/%THi%/C") << "%Chttp://x/%THi%/C" << QString();
    QTest::newRow("quote of a link inside a colour") << QByteArray("%Cred http://x/' style='font-size:60px%THi%/C")
                                                     << "%Cred http://x/' style='font-size:60px%THi%/C" << QString();
}

void tst_markup::hostileColourRuns()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, shown);
    QFETCH(QString, red);

    // The HTML of the line as a chat line formats and renders it.
    const QByteArray html = chatbase::renderMarkup(chat->formatText(text, "black", true));
    QVERIFY2(foreignTag(html).isEmpty(), qPrintable(foreignTag(html) + QStringLiteral(" in ") + html));

    chat->appendChatLine("bob", text, "%0", false);
    QTextDocument *doc = chat->txtChat->document();
    QVERIFY2(foreignFormat(doc).isEmpty(), qPrintable(foreignFormat(doc) + chat->txtChat->toHtml()));
    // The zero-width breaks are removed, then everything up to "bob: " is cut off, five characters
    // past where it starts.
    QString line = doc->toPlainText().remove(QChar(0x200B));
    line = line.mid(line.indexOf(QStringLiteral("bob: ")) + 5);
    QCOMPARE(line, shown);

    // Only a real run changes the colour.
    QString inRed;
    const QColor message(QString::fromLatin1(f->settings->getString(setting::COLOR_CHAT_MESSAGE)));
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            // Red fragments must add up to exactly the run. Any other fragment outside a link that
            // shows a percent sign keeps the message colour, so codes left as text take no colour.
            const QColor c = it.fragment().charFormat().foreground().color();
            if (c == QColor(Qt::red))
                inRed += it.fragment().text();
            else if (!it.fragment().charFormat().isAnchor() && it.fragment().text().contains(QLatin1Char('%')))
                QCOMPARE(c, message);
        }
    QCOMPARE(inRed, red);
}

void tst_markup::randomLinesKeepToTheirStyles()
{
    // Lines, names and tags of the pieces that build markup, links and
    // attributes, with and without parameter blocks whose values hold them:
    // whatever a line holds, it shows in colours, bold, italics and links
    // only.
    static const char *const pieces[] = {"\x03",
                                         "\x03\x03",
                                         "\x03"
                                         "0",
                                         "\x03"
                                         "1",
                                         "\x03"
                                         "2",
                                         "%C",
                                         "%c",
                                         "%T",
                                         "%t",
                                         "%/C",
                                         "%/c",
                                         "%B",
                                         "%/B",
                                         "%I",
                                         "%/i",
                                         "red",
                                         "#f00",
                                         "%0",
                                         "'",
                                         "\"",
                                         "<",
                                         ">",
                                         "&",
                                         "&#39;",
                                         "=",
                                         " ",
                                         "  ",
                                         "http://",
                                         "www.",
                                         "http://y",
                                         "x",
                                         "/",
                                         ";",
                                         "size=7",
                                         "<a href='",
                                         "\n",
                                         " style=font-size:60px;font-weight:900 "};
    // Fixed seed, so the same 500 lines come on every run and a failure repeats.
    QRandomGenerator random(20261215);
    // Joins zero to most pieces chosen at random.
    auto soup = [&](int most) {
        QByteArray out;
        for (int n = int(random.bounded(most + 1)); n > 0; --n)
            out += pieces[random.bounded(int(std::size(pieces)))];
        return out;
    };
    // A text with a parameter block of up to three values, then references.
    auto withBlock = [&]() {
        // Value 0 follows the two markers directly, and values 1 and 2 each get a marker and a
        // number. After the closing pair come 1 to 8 items, each either a reference to an existing
        // value or a short piece.
        QByteArray out = soup(2) + M + M + "0" + soup(2);
        const int values = 1 + int(random.bounded(3));
        for (int i = 1; i < values; ++i)
            out += M + QByteArray::number(i) + soup(2);
        out += M + M;
        for (int n = 1 + int(random.bounded(8)); n > 0; --n)
            out += random.bounded(2) ? M + QByteArray::number(random.bounded(values)) : soup(1);
        return out;
    };
    auto text = [&](int most) { return random.bounded(2) ? withBlock() : soup(most); };
    QTextDocument *doc = chat->txtChat->document();
    for (int i = 0; i < 500; ++i) {
        const QByteArray name = "u" + QByteArray::number(i) + soup(3);
        // Half the speakers are listed, with random tags before and after their names.
        if (random.bounded(2))
            chat->addUser(1, name, "1.1.1.1", 0, "%0", 1, soup(3), "red", soup(2), "#303030");
        // About one line in four passes true as the last argument.
        chat->appendChatLine(name, text(14), "%0", random.bounded(4) == 0);
        // Only the newest block is checked, right after its line is added.
        const QString foreign = foreignFormat(doc, doc->blockCount() - 1);
        QVERIFY2(foreign.isEmpty(), qPrintable(foreign + QLatin1Char(' ') + chat->txtChat->toHtml()));
        // A second random text goes through formatText and renderMarkup and is checked for foreign
        // tags.
        const QByteArray html = chatbase::renderMarkup(chat->formatText(text(14), "black", true));
        QVERIFY2(foreignTag(html).isEmpty(), qPrintable(foreignTag(html) + QStringLiteral(" in ") + html));
        // The view is cleared every 100 lines, which keeps the document small.
        if (i % 100 == 99)
            chat->clearText();
    }
}

void tst_markup::longRunsBreak_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("link"); // the anchor's target, empty for none
    // Each row is one long run: letters, characters escaped as entities, a link, emoji pairs,
    // letters with marks, markup, and, for contrast, many short words.
    QTest::newRow("letters") << QByteArray(5000, 'x') << QString();
    QTest::newRow("entities") << QByteArray(3000, '<') << QString();
    QTest::newRow("a link") << "see http://x/" + QByteArray(3000, 'y') + " end"
                            << QString::fromLatin1("http://x/" + QByteArray(3000, 'y'));
    QTest::newRow("surrogate pairs") << QString(QChar(0xD83D)).append(QChar(0xDE00)).repeated(500).toUtf8()
                                     << QString();
    QTest::newRow("marks") << QString(QStringLiteral("e\u0301\u0302")).repeated(500).toUtf8() << QString();
    // One letter followed by 2000 marks. The marks alone outlast any step, so breaks must fall
    // between marks.
    QTest::newRow("marks without end") << ("a" + QString(QChar(0x301)).repeated(2000)).toUtf8() << QString();
    QTest::newRow("markup") << ("%Cred%T" + QByteArray(300, 'r') + "%/C%B" + QByteArray(300, 'b') + "%/B") << QString();
    QTest::newRow("short words") << QByteArray("abcdefg ").repeated(500) << QString();
}

void tst_markup::longRunsBreak()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, link);
    chat->appendChatLine("bob", text, "%0", false);
    QTextDocument *doc = chat->txtChat->document();
    const QString shown = doc->lastBlock().text();

    // The text shows as it came, with a break opportunity at least every
    // so many characters.
    QString expected = QString::fromUtf8(chatbase::renderMarkup(text));
    expected.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    QString without = shown;
    without.remove(QChar(0x200B));
    QVERIFY(without.endsWith(QStringLiteral("bob: ") + expected.replace(QStringLiteral("&lt;"), QStringLiteral("<"))));
    // (A character counts with its surrogate half and marks.)
    QVERIFY(markuporacle::longestRun(shown) <= chatbase::breakStep * 10);
    for (int i = 0; i < shown.size(); ++i) {
        // Never between the halves of a pair or before a mark that has
        // room beside its character.
        if (shown.at(i) == QChar(0x200B) && i + 1 < shown.size()) {
            QVERIFY(!shown.at(i + 1).isLowSurrogate());
            // A break before a mark passes only when the character eight places back is also a
            // mark, as inside the 2000-mark row.
            if (shown.at(i + 1).isMark())
                QVERIFY(i >= 8 && shown.at(i - 8).isMark());
        }
    }
    QStringList targets;
    for (auto it = doc->lastBlock().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isAnchor() && !targets.contains(it.fragment().charFormat().anchorHref()))
            targets << it.fragment().charFormat().anchorHref();
    QCOMPARE(targets, link.isEmpty() ? QStringList() : QStringList{link});
    if (!link.isEmpty()) {
        // A click on the link opens its whole target.
        QStringList urls;
        platform::setUrlHandler([&urls](const QString &url) {
            urls << url;
            return true;
        });
        // A click 200 characters into the 3000-character target, past many breaks, still opens the
        // whole target.
        chat->clickAt(shown.indexOf(QStringLiteral("http://")) + 200);
        QCOMPARE(urls, QStringList{link});
    }
}

void tst_markup::everyRoadBreaks()
{
    // Server lines, HTML lines and chat lines alike.
    const QByteArray run(4000, 'z');
    QTextDocument *doc = chat->txtChat->document();
    // Four paths: a server line with a prefix, a line without links, raw HTML, and a chat line
    // whose speaker's name is the run as well. Each must cut runs to breakStep and keep every z.
    const std::function<void()> roads[] = {
        [&] { chat->appendLine("[x] " + run, "red", true); }, [&] { chat->appendLine(run, "red", false); },
        [&] { chat->appendHtml("<b>" + run + "</b>"); }, [&] { chat->appendChatLine(run, run, "%0", true); }};
    for (const auto &road : roads) {
        road();
        const QString shown = doc->lastBlock().text();
        QVERIFY(markuporacle::longestRun(shown) <= chatbase::breakStep);
        // "At least", because on the fourth path the name adds its own z's.
        QVERIFY(shown.count(QLatin1Char('z')) >= run.size());
    }
}

void tst_markup::onlyLongRunsBreak_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<int>("breaks"); // zero-width spaces the view adds
    const QString pair = QStringLiteral("\U0001F600");
    // Runs of up to 64 shown characters stay whole. Longer runs get a break every breakStep
    // characters, and the counts fit a step of 8: 65 = 8·8 + 1 gives 8 breaks, and 200 = 24·8 + 8
    // gives 24.
    QTest::newRow("64 letters") << QString(64, QLatin1Char('x')) << 0;
    QTest::newRow("65 letters") << QString(65, QLatin1Char('x')) << 8;
    QTest::newRow("200 letters") << QString(200, QLatin1Char('x')) << 24;
    QTest::newRow("64 entities") << QString(64, QLatin1Char('<')) << 0;
    // A surrogate pair counts as one shown character, and so does a letter with its mark. Markup
    // counts only by its shown text: %Bbold%/B plus 60 x makes 64.
    QTest::newRow("64 surrogate pairs") << pair.repeated(64) << 0;
    QTest::newRow("65 surrogate pairs") << pair.repeated(65) << 8;
    QTest::newRow("64 letters with marks") << QStringLiteral("e\u0301").repeated(64) << 0;
    QTest::newRow("link of 64") << QStringLiteral("http://") + QString(57, QLatin1Char('l')) << 0;
    QTest::newRow("markup inside 64") << QStringLiteral("%Bbold%/B") + QString(60, QLatin1Char('x')) << 0;
    QTest::newRow("markup inside 65") << QStringLiteral("%Bbold%/B") + QString(61, QLatin1Char('x')) << 8;
}

void tst_markup::onlyLongRunsBreak()
{
    QFETCH(QString, run);
    QFETCH(int, breaks);
    // Between two short words, so that the run is the line's longest.
    chat->appendChatLine("bob", "a " + run.toUtf8() + " b", "%0", false);
    const QString shown = chat->txtChat->document()->lastBlock().text();
    const int added = shown.count(QChar(0x200B)) - 1; // the time stamp's filler
    QCOMPARE(added, breaks);
    // One every breakStep shown characters (a pair or a letter with its
    // marks is one).
    QStringList pieces = shown.mid(shown.indexOf(QStringLiteral("a ")) + 2).split(QChar(0x200B));
    pieces.removeLast();
    // Each piece must be breakStep long, counted as code points less the combining marks. The last
    // piece is dropped first because it holds the run's tail and " b".
    for (const QString &piece : pieces)
        QCOMPARE(piece.toUcs4().size() - piece.count(QChar(0x301)), chatbase::breakStep);
}

void tst_markup::wordsWrapWhole_data()
{
    QTest::addColumn<int>("width"); // of the chat view's window
    QTest::newRow("narrow") << 560;
    QTest::newRow("ordinary") << 770;
    QTest::newRow("wide") << 800;
}

void tst_markup::wordsWrapWhole()
{
    QFETCH(int, width);
    chat->window->resize(width, 400);
    chat->window->show();
    QTextDocument *doc = chat->txtChat->document();
    QRandomGenerator random(width);
    auto letters = [&](int length) {
        QString word;
        for (int k = 0; k < length; ++k)
            word += QChar('a' + random.bounded(26));
        return word;
    };
    // Words of 17 to 64 letters between short ones, then runs no row holds;
    // then lines of words of any length.
    QString first;
    // Every third word is followed by " and ", the others by a space.
    for (int i = 0; i < 60; ++i)
        first += letters(17 + random.bounded(48)) + (i % 3 ? QStringLiteral(" ") : QStringLiteral(" and "));
    first += QString(700, QLatin1Char('w')) + QStringLiteral(" ") + QString(500, QLatin1Char('i'));
    QStringList lines{first};
    for (int i = 0; i < 30; ++i) {
        // Thirty more lines of up to 41 words. About one word in ten is 65 to 364 letters long,
        // longer than any unbroken run.
        QString line = letters(1 + random.bounded(70));
        for (int k = random.bounded(40); k > 0; --k)
            line +=
                QStringLiteral(" ") + letters(random.bounded(10) ? 1 + random.bounded(70) : 65 + random.bounded(300));
        lines << line;
    }
    for (const QString &line : lines) {
        chat->appendChatLine("bob", line.toUtf8(), "%0", false);
        // As the window is made narrower and wider again, no word a row can
        // hold is cut.
        for (const int w : {width, width - 150, width}) {
            chat->window->resize(w, 400);
            // Lets the resize reach the view before its layout is read.
            QCoreApplication::processEvents();
            const int port = chat->txtChat->viewport()->width();
            // wrapOf reads how the last block wrapped: cutWord is a word that was split though a
            // row could hold it, and mostRoom is the room left at the end of the rows inside long
            // runs.
            const chattextoracle::Wrap wrap = chattextoracle::wrapOf(chat->txtChat, doc->lastBlock());
            QVERIFY2(wrap.cutWord.isEmpty(), qPrintable(QStringLiteral("%1 px: \"%2\"").arg(port).arg(wrap.cutWord)));
            // Rows inside a run no row holds end close to the edge (Qt now
            // and then ends one a piece early).
            QVERIFY2(wrap.mostRoom < 2 * chatbase::breakStep, qPrintable(QString::number(wrap.mostRoom)));
            // The address comparison picks out the first line, the one with the 700- and
            // 500-letter runs. It must take more than 10 rows in all and more than 10 inside runs.
            if (&line == &lines.first()) {
                QVERIFY(wrap.rows > 10 && wrap.runRows > 10);
                QVERIFY(wrap.mostRoom < chatbase::breakStep);
                qInfo("view %d px: %d rows; rows inside long runs end at most %.1f px (%d characters) before the edge",
                      port, wrap.rows, wrap.widestGap, wrap.mostRoom);
            }
        }
    }
}

void tst_markup::literalText_data()
{
    QTest::addColumn<QByteArray>("text");
    // Each row holds codes, HTML or quotes that would otherwise take effect.
    QTest::newRow("colour") << QByteArray("%Cred%Tx%/C");
    QTest::newRow("bold and italics") << QByteArray("%Bb%/B %ii%/I");
    QTest::newRow("parameters") << M + M + "0%B" + M + M + "a" + M + "0";
    QTest::newRow("html and quotes") << QByteArray("<b>'q' &amp; \"d\"</b>");
    QTest::newRow("link with codes") << QByteArray("http://x/%Bp%/B");
    // A lone percent sign at the end, which starts no code.
    QTest::newRow("percent at the end") << QByteArray("100%");
}

void tst_markup::literalText()
{
    QFETCH(QByteArray, text);
    // Inside a line of the client's own markup, the text shows as it came,
    // both through the line formatting and given as HTML.
    auto last = [this]() { return chat->txtChat->document()->lastBlock().text().remove(QChar(0x200B)); };
    // The line's own code still takes effect.
    const QString expected = QStringLiteral("[x] ") + QString::fromUtf8(text) + QStringLiteral(" end");
    // literal keeps the text's codes from acting in a formatted line, and literalHtml does the
    // same for a line given as HTML. The surrounding %Bx%/B still becomes a bold x, so the line
    // reads "[x] " followed by the text unchanged.
    chat->appendLine("[%Bx%/B] " + chatbase::literal(text) + " end", "red", true);
    QCOMPARE(last(), expected);
    chat->appendHtml("[%Bx%/B] " + chatbase::literalHtml(text) + " end");
    QCOMPARE(last(), expected);
}

QTEST_MAIN(tst_markup)
#include "tst_markup.moc"
