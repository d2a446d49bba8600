/*
 * Checks pagecontext, which looks up language-file texts through a langtable, fills %N
 * placeholders with arguments, reads preferences and sends bytes over a clientconnection. Each
 * test writes the files it needs into a testenv::Sandbox before building preferences and
 * langtable, because they read those files when they are constructed. The context is also built
 * with its services null to show it still answers: unknown keys give "#UNDEFINED" and sends go
 * nowhere. The last test runs a local server and shows that send delivers only while the link is
 * connected, with nothing queued.
 */
#include "chatserver.h"
#include "clientconnection.h"
#include "keys.h"
#include "langtable.h"
#include "pagecontext.h"
#include "preferences.h"
#include "testenv.h"

#include <QtTest>

namespace {

// Builds one language-file line as the table reads it: the key, " = ", the text hex-encoded, then
// CRLF, so any byte, '%' included, survives the file format.
QByteArray line(const QByteArray &key, const QByteArray &text)
{
    return key + " = " + text.toHex() + "\r\n";
}

} // namespace

class tst_pagecontext : public QObject {
    Q_OBJECT
private slots:
    void translateArgs_data();
    void translateArgs();
    void singleArgumentAndTextForms();
    void preferenceAndSendWithoutServices();
    void sendGoesOverTheLinkOnlyWhileItIsUp();
};

void tst_pagecontext::translateArgs_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("args");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("fits");

    QTest::newRow("repeated placeholder") << QByteArray("%0 has invited %1, %0!") << QList<QByteArray>{"A", "B"}
                                          << QByteArray("A has invited B, A!") << true;
    QTest::newRow("no arguments") << QByteArray("%0 and %1") << QList<QByteArray>{} << QByteArray("%0 and %1") << true;
    QTest::newRow("missing argument stays")
        << QByteArray("%0 and %1") << QList<QByteArray>{"A"} << QByteArray("A and %1") << true;
    QTest::newRow("surplus ignored") << QByteArray("%0.") << QList<QByteArray>{"A", "B"} << QByteArray("A.") << true;
    // "%01" fills %0 with "a" and keeps the "1" as text, giving "a1" rather than the second
    // argument.
    QTest::newRow("%01 is %0 and a digit")
        << QByteArray("%01") << QList<QByteArray>{"a", "b"} << QByteArray("a1") << true;
    // With only two arguments %10 cannot name argument 10, so it is %1 ("b") followed by "0"; the
    // next row, with eleven arguments a..k, reads %10 as the eleventh, "k".
    QTest::newRow("%10 with two arguments")
        << QByteArray("%10|%1") << QList<QByteArray>{"a", "b"} << QByteArray("b0|b") << true;
    QList<QByteArray> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.append(QByteArray(1, char('a' + i)));
    QTest::newRow("%10 with eleven arguments") << QByteArray("%10|%1") << eleven << QByteArray("k|b") << true;
    QList<QByteArray> many;
    for (int i = 0; i < pagecontext::maxArgs; ++i)
        many.append("x");
    many.append("past");
    // Past the bound %64 names no argument: it is %6 and a "4".
    QTest::newRow("arguments past the bound") << QByteArray("%0|%64") << many << QByteArray("x|x4") << true;

    // An inserted argument is never read again, however it is made.
    QTest::newRow("inserted not filled later")
        << QByteArray("%0.") << QList<QByteArray>{"%1", "X"} << QByteArray("%1.") << true;
    QTest::newRow("inserted not rescanned")
        << QByteArray("%0 %1") << QList<QByteArray>{"%0", "B"} << QByteArray("%0 B") << true;
    const QByteArray chain = QByteArray("%1").repeated(16);
    QTest::newRow("chained placeholders")
        << QByteArray("<%0>") << QList<QByteArray>{chain, QByteArray("%2").repeated(16), "%3"} << "<" + chain + ">"
        << true;

    const QByteArray quarter(pagecontext::maxFilledBytes / 4, 'q');
    QTest::newRow("up to the cap") << QByteArray("%0%0%0%0") << QList<QByteArray>{quarter} << quarter.repeated(4)
                                   << true;
    // The trailing '.' takes the filled text past pagecontext::maxFilledBytes, so translateArgs
    // returns an empty result and reports that it did not fit instead of cutting the text.
    QTest::newRow("past the cap") << QByteArray("%0%0%0%0.") << QList<QByteArray>{quarter} << QByteArray() << false;
}

void tst_pagecontext::translateArgs()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, args);
    QFETCH(QByteArray, expected);
    QFETCH(bool, fits);
    testenv::Sandbox box;
    box.write("program/languages/English/1.txt", line("KEY", text));
    preferences prefs;
    langtable table(&prefs);
    pagecontext ctx(nullptr, &table, &prefs);
    // Starts the flag at the opposite of the expected value, so the check below passes only if
    // translateArgs wrote it.
    bool filled = !fits;
    QCOMPARE(ctx.translateArgs("KEY", args, &filled), expected);
    QCOMPARE(filled, fits);
    QCOMPARE(ctx.translateArgsText("KEY", args), QString::fromUtf8(expected));
    QCOMPARE(ctx.translateArgs("NOT_THERE", args), QByteArray("#UNDEFINED"));
}

void tst_pagecontext::singleArgumentAndTextForms()
{
    testenv::Sandbox box;
    box.write("program/languages/English/1.txt", line("GREETING", "%0 has invited %1, %0!") +
                                                     line("UMLAUT", "gr\xC3\xBC\xC3\x9F %0") +
                                                     line("TITLE_LOGIN", "Login"));
    preferences prefs;
    langtable table(&prefs);
    pagecontext ctx(nullptr, &table, &prefs);
    // translateArg fills only %0; %1 stays as written, and the UTF-8 bytes of the argument pass
    // through unchanged.
    QCOMPARE(ctx.translateArg("GREETING", "Zo\xC3\xAB"), QByteArray("Zo\xC3\xAB has invited %1, Zo\xC3\xAB!"));
    QCOMPARE(ctx.translateArgText("UMLAUT", "\xC3\xA9"), QStringLiteral("gr\u00FC\u00DF \u00E9"));
    QCOMPARE(ctx.translateText("UMLAUT"), QStringLiteral("gr\u00FC\u00DF %0"));
    QCOMPARE(ctx.translate("TITLE_LOGIN"), QByteArray("Login"));
    QCOMPARE(placeholder(0), QByteArray("%0"));
    QCOMPARE(placeholder(12), QByteArray("%12"));
}

void tst_pagecontext::preferenceAndSendWithoutServices()
{
    testenv::Sandbox box;
    box.write("program/Preferences", "SOUND_LOGIN = 0\r\n");
    preferences prefs;
    pagecontext ctx(nullptr, nullptr, &prefs);
    QVERIFY(!ctx.preference(setting::SOUND_LOGIN));
    QVERIFY(ctx.preference(27));
    // With every service null, preference still reports true, translate gives "#UNDEFINED", and
    // send without a link must simply return.
    pagecontext empty(nullptr, nullptr, nullptr);
    QVERIFY(empty.preference(setting::CLIENT_LOG));
    QCOMPARE(empty.translate("TITLE_LOGIN"), QByteArray("#UNDEFINED"));
    empty.send("00000004 1001");
}

void tst_pagecontext::sendGoesOverTheLinkOnlyWhileItIsUp()
{
    ChatServerStandIn server;
    QVERIFY(server.listen());
    clientconnection link;
    pagecontext ctx(&link, nullptr, nullptr);

    // Not connected yet: dropped without a fuss.
    ctx.send(ChatServerStandIn::frameBytes("1101 early"));

    // The spies exist before connectTo so no signal is missed; each wait below first checks the
    // count in case the signal has already come.
    QSignalSpy up(&link, &clientconnection::connected);
    QSignalSpy down(&link, &clientconnection::disconnected);
    link.connectTo("127.0.0.1", server.port());
    QVERIFY(server.waitForClient());
    QVERIFY(up.count() == 1 || up.wait());

    ctx.send(ChatServerStandIn::frameBytes("1101 first"));
    ChatServerStandIn::Frame frame;
    QVERIFY(server.waitForFrame("1101", 5000, &frame));
    QCOMPARE(frame.payload, QByteArray("first"));

    server.disconnectClients();
    QVERIFY(down.count() == 1 || down.wait());
    ctx.send(ChatServerStandIn::frameBytes("1102 while down"));

    link.connectTo("127.0.0.1", server.port());
    QVERIFY(server.waitForClient());
    QVERIFY(up.count() == 2 || up.wait());
    ctx.send(ChatServerStandIn::frameBytes("1103 again"));
    QVERIFY(server.waitForFrame("1103"));

    QList<QByteArray> bodies;
    for (const ChatServerStandIn::Frame &f : server.receivedFrames())
        bodies.append(f.body);
    // Only the two frames sent while connected arrived, in order; the one sent before connecting
    // and the one sent while down are both gone.
    QCOMPARE(bodies, (QList<QByteArray>{"1101 first", "1103 again"}));
}

QTEST_MAIN(tst_pagecontext)
#include "tst_pagecontext.moc"
