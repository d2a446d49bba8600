// The connect window: reading the published address document, connecting
// to the chosen server, the hidden server words and the URL protocol keys.
#include "chatserver.h"
#include "devserver.h"
#include "fconnect.h"
#include "httpserver.h"
#include "pagefixture.h"
#include "prompts.h"
#include "widget_base.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QtTest>

class tst_fconnect : public QObject {
    Q_OBJECT
private slots:
    void portFromDocument_data();
    void portFromDocument();
    void connectsToThePublishedPort();
    void onlyTheLatestRequestCounts();
    void failuresAreReported_data();
    void failuresAreReported();
    void hiddenWords_data();
    void hiddenWords();
    void registersTheUrlProtocolAtEveryStart();
};

void tst_fconnect::portFromDocument_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("port");

    QTest::newRow("name span first") << QByteArray("<p><span>Orvane</span> <span id=a>2.58.4.0</span>") << 6112;
    QTest::newRow("root truncated") << QByteArray("<span>2.58.51.192</span>") << 6112;
    QTest::newRow("zero address skipped") << QByteArray("<span>0.0.0.0</span><span>2.58.4.0</span>") << 6112;
    QTest::newRow("no closing tag") << QByteArray("<span class=\"x\">2.58.4.0") << 6112;
    QTest::newRow("blanks around") << QByteArray("<span> 2.58.4.0\n</span>") << 6112;
    QTest::newRow("first octet past 127 reads unsigned") << QByteArray("<span>128.0.0.0</span>") << 46340;
    QTest::newRow("largest address") << QByteArray("<span>255.255.255.255</span>") << 65535;
    QTest::newRow("no span") << QByteArray("<p>2.58.4.0</p>") << 0;
    QTest::newRow("no address in any span") << QByteArray("<span>Orvane</span><span></span>") << 0;
    QTest::newRow("unfinished tag") << QByteArray("<span") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("text ends at the next tag") << QByteArray("<span>2.58.4.0<br></span>") << 6112;
    QTest::newRow("unfinished spans before") << QByteArray("<span<span <span>x</span><span>2.58.4.0</span>") << 6112;
    // Padding longer than maxAddressBytes rejects the candidate even though blanks are otherwise
    // trimmed, and a span that starts after the first maxDocumentBytes bytes is not searched at
    // all.
    QTest::newRow("too long for an address")
        << "<span>" + QByteArray(fconnect::maxAddressBytes, ' ') + "2.58.4.0</span>" << 0;
    QTest::newRow("past the searched front")
        << QByteArray(fconnect::maxDocumentBytes, ' ') + "<span>2.58.4.0</span>" << 0;
    // Two thousand unclosed spans ahead must not stop the search before the last one.
    QTest::newRow("many spans without end") << QByteArray("<span>x").repeated(2000) + "<span>2.58.4.0" << 6112;
}

namespace {
// A message handler is a plain function pointer and cannot capture, so its lines are gathered at
// namespace scope and cleared for each row.
QStringList debugLines;
void captureDebug(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    debugLines.append(msg);
}
} // namespace

void tst_fconnect::portFromDocument()
{
    QFETCH(QByteArray, document);
    QFETCH(int, port);
    debugLines.clear();
    // The previous handler is restored before QCOMPARE, since a failing compare returns at once
    // and would leave captureDebug installed.
    QtMessageHandler previous = qInstallMessageHandler(captureDebug);
    const int found = fconnect::portFromDocument(document);
    qInstallMessageHandler(previous);
    QCOMPARE(found, port);
    // What is logged of each candidate is short, however the document runs.
    for (const QString &line : qAsConst(debugLines))
        QVERIFY2(line.size() <= 2 * fconnect::maxAddressBytes, qPrintable(line.left(100)));
}

void tst_fconnect::connectsToThePublishedPort()
{
    PageFixture f;
    QVERIFY(f.setUp());
    HttpServerStandIn http;
    ChatServerStandIn chat;
    QVERIFY(http.listen());
    QVERIFY(chat.listen());
    http.setBody("/address.html", DevServer::addressDocument(chat.port()), "text/html");

    auto page = std::make_unique<fconnect>();
    f.build(page.get());
    page->connection = f.link.get();
    page->documentUrl = http.url(QStringLiteral("/address.html"));
    QCOMPARE(page->lstServer->currentText(), QStringLiteral("Orvane"));

    QTest::mouseClick(page->cmdConnect, Qt::LeftButton);
    QVERIFY(chat.waitForClient());
    // The document is fetched once, and only after the click.
    QCOMPARE(http.requestsFor("/address.html").size(), 1);
    QCOMPARE(f.link->host, QByteArray(OVX_CHAT_HOST));
    QCOMPARE(f.link->port, int(chat.port()));
    // QTRY_VERIFY spins the event loop until the asynchronous connect finishes or the QtTest
    // timeout runs out.
    QTRY_VERIFY(f.link->isConnected());
}

// information() is called directly with the reply's request id; with requestId at 2, the reply
// tagged 1 is dropped and leaves the port at 0, and only the reply tagged 2 sets it.
void tst_fconnect::onlyTheLatestRequestCounts()
{
    PageFixture f;
    QVERIFY(f.setUp());
    auto page = std::make_unique<fconnect>();
    f.build(page.get());
    page->connection = f.link.get();

    // Two clicks: the answer to the first arrives after the second was made.
    page->requestId = 2;
    page->information(1, DevServer::addressDocument(4000), 100, true);
    QCOMPARE(f.link->port, 0);
    page->information(2, DevServer::addressDocument(4001), 100, true);
    QCOMPARE(f.link->port, 4001);
}

void tst_fconnect::failuresAreReported_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("text");

    // The fetch-failure text is matched as a prefix, since the box may add detail after it.
    QTest::newRow("server error") << 500 << QByteArray("<span>2.58.4.0</span>")
                                  << QStringLiteral("The server address could not be fetched");
    QTest::newRow("no address in it") << 200 << QByteArray("<html><span>Orvane</span></html>")
                                      << QStringLiteral("The server address could not be read.");
}

void tst_fconnect::failuresAreReported()
{
    QFETCH(int, status);
    QFETCH(QByteArray, document);
    QFETCH(QString, text);

    PageFixture f;
    QVERIFY(f.setUp());
    testenv::ScriptedPrompts prompts;
    HttpServerStandIn http;
    QVERIFY(http.listen());
    HttpServerStandIn::Route route;
    route.status = status;
    route.body = document;
    http.setRoute("/address.html", route);

    auto page = std::make_unique<fconnect>();
    f.build(page.get());
    page->connection = f.link.get();
    page->documentUrl = http.url(QStringLiteral("/address.html"));
    // The slot is called directly; the fetch is asynchronous, so QTRY_COMPARE waits for the box.
    page->cmdConnect_clicked();
    QTRY_COMPARE(prompts.count(), 1);
    QCOMPARE(prompts.last().title, QStringLiteral("OVX"));
    QVERIFY2(prompts.last().text.startsWith(text), qPrintable(prompts.last().text));
    // A leftover %0 would be a placeholder left unfilled in the message.
    QVERIFY(!prompts.last().text.contains(QLatin1String("%0")));
    // No port made up from nothing; the window stays for another try.
    QCOMPARE(f.link->port, 0);
    QVERIFY(page->cmdConnect->isEnabled());
}

void tst_fconnect::hiddenWords_data()
{
    QTest::addColumn<QString>("typed"); // "\b" is a Backspace
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QList<QByteArray>>("hosts");

    const QByteArray main(OVX_CHAT_HOST);
    QTest::newRow("nothing") << QString() << QStringList{"Orvane"} << QList<QByteArray>{main};
    // Typing "brisk" appends a <Local> entry with localhost as its host; typing it again adds
    // another only after a Backspace, and a capitalised word matches nothing.
    QTest::newRow("local entry") << QStringLiteral("brisk") << QStringList{"Orvane", "<Local>"}
                                 << QList<QByteArray>{main, "localhost"};
    QTest::newRow("twice without backspace")
        << QStringLiteral("briskbrisk") << QStringList{"Orvane", "<Local>"} << QList<QByteArray>{main, "localhost"};
    QTest::newRow("twice with backspace")
        << QStringLiteral("brisk\bbrisk") << QStringList{"Orvane", "<Local>", "<Local>"}
        << QList<QByteArray>{main, "localhost", "localhost"};
    QTest::newRow("case counts") << QStringLiteral("Brisk") << QStringList{"Orvane"} << QList<QByteArray>{main};
    // Since "xvzk" below matches nothing, a word counts only from the start of the input, so the
    // Backspace here starts the input over; "quilt" then replaces the whole list with one partner
    // entry, and later letters change nothing.
    QTest::newRow("first partner after backspace")
        << QStringLiteral("xy\bquilt") << QStringList{"Kestrel"} << QList<QByteArray>{OVX_PARTNER1_CHAT_HOST};
    QTest::newRow("more letters change nothing")
        << QStringLiteral("quiltzz") << QStringList{"Kestrel"} << QList<QByteArray>{OVX_PARTNER1_CHAT_HOST};
    QTest::newRow("second partner") << QStringLiteral("jq") << QStringList{"Warband"}
                                    << QList<QByteArray>{OVX_PARTNER2_CHAT_HOST};
    QTest::newRow("localhost only") << QStringLiteral("vzk") << QStringList{"localhost"}
                                    << QList<QByteArray>{"localhost"};
    QTest::newRow("word inside others") << QStringLiteral("xvzk") << QStringList{"Orvane"} << QList<QByteArray>{main};
}

void tst_fconnect::hiddenWords()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, entries);
    QFETCH(QList<QByteArray>, hosts);

    PageFixture f;
    QVERIFY(f.setUp());
    auto page = std::make_unique<fconnect>();
    f.build(page.get());
    // Each character is its own key event on the combo box, and '\b' becomes a real Backspace key.
    for (const QChar c : typed) {
        if (c == QLatin1Char('\b'))
            QTest::keyClick(page->lstServer, Qt::Key_Backspace);
        else
            QTest::keyClicks(page->lstServer, QString(c));
    }
    QStringList shown;
    for (int i = 0; i < page->lstServer->count(); ++i)
        shown << page->lstServer->itemText(i);
    QCOMPARE(shown, entries);
    // hosts runs parallel to the list entries, with one checksumAddresses entry per host.
    QCOMPARE(page->hosts, hosts);
    QCOMPARE(page->checksumAddresses.size(), hosts.size());
}

// Stale values are written first, so the test shows the page overwrites existing keys when built
// rather than only creating missing ones.
void tst_fconnect::registersTheUrlProtocolAtEveryStart()
{
    PageFixture f;
    QVERIFY(f.setUp());
    const QString key = QStringLiteral("HKEY_CLASSES_ROOT\\ovx");
    platform::setRegistryValue(key, QString(), QStringLiteral("stale"));
    platform::setRegistryValue(key + QStringLiteral("\\shell\\open\\command"), QString(), QStringLiteral("other.exe"));

    auto page = std::make_unique<fconnect>();
    f.build(page.get());
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    QCOMPARE(platform::registryValue(key, QString()).toString(), QStringLiteral("URL: OVX Protocol"));
    const QVariant marker = platform::registryValue(key, QStringLiteral("URL Protocol"));
    // isValid tells a missing "URL Protocol" value from one present with empty text; it must be
    // present and empty.
    QVERIFY(marker.isValid());
    QCOMPARE(marker.toString(), QString());
    QCOMPARE(platform::registryValue(key + QStringLiteral("\\DefaultIcon"), QString()).toString(),
             QLatin1Char('"') + program + QLatin1Char('"'));
    // The open command is the quoted native path of this program followed by the URL as a quoted
    // %1 argument.
    QCOMPARE(platform::registryValue(key + QStringLiteral("\\shell\\open\\command"), QString()).toString(),
             QLatin1Char('"') + program + QStringLiteral("\" \"%1\""));
}

QTEST_MAIN(tst_fconnect)
#include "tst_fconnect.moc"
