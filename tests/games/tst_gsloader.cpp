// The game-module loader on a temporary gs/ folder.
#include "debuglines.h"
#include "dproxy.h"
#include "gsloader.h"
#include "platform.h"
#include "quietgs.h"
#include "testenv.h"

#include <QFile>
#include <QtTest>

namespace {

// lastLine keeps only the most recent line handed to keepLine. fieldsReachProxyAndModules installs
// keepLine as the log callback and reads lastLine to see where a module's log call ended up.
QByteArray lastLine;
void keepLine(QByteArray line)
{
    lastLine = line;
}

// QFile::copy fails when the destination already exists, so the old file is removed first. The
// result is that of the copy alone.
bool copy(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// A module template whose answers the test sets; it counts how often the
// loader asked it anything.
class scriptedGS : public QuietGS, public L2L {
public:
    // Every call to the three handlers answers with code and text as the test set them. Each call
    // also adds one to asked, so a row can check which modules the loader consulted.
    int code = 0;
    QByteArray text;
    int asked = 0;

    lanresult handleLanPacket(QByteArray) override
    {
        ++asked;
        return lanresult(code, text);
    }
    // Returning this makes the template its own L2L. The two translate handlers below then count
    // on the same asked field as handleLanPacket.
    L2L *l2l() override { return this; }
    QByteArray translateOutgoing(QByteArray, QByteArray *, QByteArray *) override
    {
        ++asked;
        return text;
    }
    QByteArray translateIncoming(QByteArray, QByteArray, int, QByteArray) override
    {
        ++asked;
        return text;
    }
};

} // namespace

class tst_gsloader : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { platform::resetAll(); }
    void loadsModulesOnly();
    void emptyFolderGivesNoModules();
    void fieldsReachProxyAndModules();
    void incomingWithoutListenerIsDropped();
    void twoModules_data();
    void twoModules();
};

// Of the eight entries placed in gs/, only the two plain copies of the pass module may load. The
// log must show six load attempts and four failures, and it must never name the hidden file.
void tst_gsloader::loadsModulesOnly()
{
    testenv::Sandbox box;
    platform::setProgramFolder(box.path());
    const QString gs = box.file(QStringLiteral("gs"));
    QVERIFY(QDir().mkpath(gs));
    const QString pass = QStringLiteral(OVX_PASS_MODULE);
    // Case is ignored: "a" loads before "B".
    QVERIFY(copy(pass, gs + QStringLiteral("/B.so")));
    QVERIFY(copy(pass, gs + QStringLiteral("/a.so")));
    QVERIFY(copy(QStringLiteral(OVX_NOENTRY_MODULE), gs + QStringLiteral("/noentry.so")));
    QVERIFY(copy(QStringLiteral(OVX_NULLENTRY_MODULE), gs + QStringLiteral("/nullentry.so")));
    QVERIFY(box.write(QStringLiteral("gs/readme.txt"), "not a library"));
    QVERIFY(copy(pass, gs + QStringLiteral("/.hidden.so")));
    QVERIFY(QDir().mkpath(gs + QStringLiteral("/folder.so")));
    // A library outside gs/ reached through a link is not run.
    QVERIFY(copy(pass, box.file(QStringLiteral("outside.so"))));
    QVERIFY(QFile::link(box.file(QStringLiteral("outside.so")), gs + QStringLiteral("/link.so")));

    DebugLines log;
    gsloader loader;
    QByteArray account("Grubby");
    loader.loadModules(nullptr, &account);

    // Exactly two modules and two libraries load, ordered by name without regard to case, so a.so
    // precedes B.so.
    QCOMPARE(loader.modules.size(), 2);
    QCOMPARE(loader.libraries.size(), 2);
    QVERIFY(loader.libraries.at(0)->fileName().endsWith(QStringLiteral("/a.so")));
    QVERIFY(loader.libraries.at(1)->fileName().endsWith(QStringLiteral("/B.so")));
    QCOMPARE(log.count("Attempting to load: "), 6);
    QCOMPARE(log.count("Load failed !"), 4);
    QCOMPARE(log.count(".hidden"), 0);

    // Two templates, each making its own per-connection objects.
    GS *first = loader.modules.at(0);
    GS *second = loader.modules.at(1);
    QVERIFY(first != second);
    QVERIFY(first->l2l() != second->l2l());
    // Each create() call yields a new object with its own l2l, distinct from the template's. The
    // test deletes them itself, so the caller owns what create() returns.
    GS *one = first->create();
    GS *two = first->create();
    GS *three = second->create();
    QVERIFY(one && two && three);
    QVERIFY(one != two && one->l2l() != two->l2l() && one->l2l() != first->l2l());
    QVERIFY(three->metaObject() != nullptr);
    delete one;
    delete two;
    delete three;
}

// The sandbox has no gs/ folder at all. With no modules, every handler gives the neutral answer:
// code 0 with empty data, and empty translations.
void tst_gsloader::emptyFolderGivesNoModules()
{
    testenv::Sandbox box;
    platform::setProgramFolder(box.path());
    gsloader loader;
    QByteArray account;
    loader.loadModules(nullptr, &account);
    QVERIFY(loader.modules.isEmpty());
    const lanresult r = loader.handleLanPacket("f7");
    QCOMPARE(r.code, 0);
    QVERIFY(r.data.isEmpty());
    QVERIFY(loader.translateOutgoing("f7", nullptr, nullptr).isEmpty());
    int port = 0;
    // requestListen can fail, for instance when the ports it tries are taken, so the incoming
    // check runs only when a listener came back; port receives the port it chose.
    proxyconn *listener = loader.proxy->requestListen("127.0.0.1", 6112, port);
    if (listener)
        QVERIFY(loader.translateIncoming("f7", "127.0.0.1", port, "5", listener).isEmpty());
}

void tst_gsloader::fieldsReachProxyAndModules()
{
    testenv::Sandbox box;
    platform::setProgramFolder(box.path());
    QVERIFY(QDir().mkpath(box.file(QStringLiteral("gs"))));
    QVERIFY(copy(QStringLiteral(OVX_PASS_MODULE), box.file(QStringLiteral("gs/pass.so"))));
    gsloader loader;
    QByteArray account("Moon");
    loader.loadModules(nullptr, &account);
    QCOMPARE(loader.modules.size(), 1);
    loader.setLogCallback(keepLine);
    // The ticket is seven bytes with a NUL after "T1CK". Both the module and the proxy must hold
    // only the text before the NUL.
    loader.setTicket(QByteArray("T1CK\0ET", 7));
    GS *module = loader.modules.at(0);
    QCOMPARE(module->ticket, QStringLiteral("T1CK"));
    QCOMPARE(loader.proxy->ticket, QStringLiteral("T1CK"));
    // accountName is compared as a pointer: module and proxy both point at the caller's
    // QByteArray.
    QCOMPARE(module->accountName, &account);
    QCOMPARE(loader.proxy->accountName, &account);
    module->log("hello");
    QCOMPARE(lastLine, QByteArray("hello"));
    QVERIFY(loader.proxy->logCallback == &keepLine);
}

// No modules are loaded and the listener is null. The packet is dropped with an empty result, and
// exactly one log line mentions the missing listener.
void tst_gsloader::incomingWithoutListenerIsDropped()
{
    DebugLines log;
    gsloader loader;
    QVERIFY(loader.translateIncoming("f7", "10.1.1.1", 12000, "5", nullptr).isEmpty());
    QCOMPARE(log.count("no local listener"), 1);
}

void tst_gsloader::twoModules_data()
{
    // Each row scripts two modules, optionally disables the first, and may bind the listener to a
    // module by index. It then checks the answer, how often each module was asked, and the
    // listener's binding afterwards.
    QTest::addColumn<QString>("operation"); // lan, outgoing or incoming
    QTest::addColumn<bool>("firstEnabled");
    QTest::addColumn<int>("firstCode");
    QTest::addColumn<QByteArray>("firstText");
    QTest::addColumn<int>("secondCode");
    QTest::addColumn<QByteArray>("secondText");
    QTest::addColumn<int>("boundBefore"); // module of the listener, -1 none
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<int>("boundAfter");

    // First module answers code 2 with no data: second is never asked and the answer reads "2 ".
    // In the next row the first answers 3, so the second's 101 replaces it, giving "101 Theirs".
    QTest::newRow("LAN: code 2 hides the later module")
        << "lan" << true << 2 << QByteArray() << 101 << QByteArray("Theirs") << -1 << QByteArray("2 ")
        << QList<int>{1, 0} << -1;
    QTest::newRow("LAN: a later answer replaces one that is not 2")
        << "lan" << true << 3 << QByteArray("6112 f72f") << 101 << QByteArray("Theirs") << -1
        << QByteArray("101 Theirs") << QList<int>{1, 1} << -1;
    QTest::newRow("outgoing: a disabled module is skipped")
        << "outgoing" << false << 0 << QByteArray("f7aa") << 0 << QByteArray("f7bb") << -1 << QByteArray("f7bb")
        << QList<int>{0, 1} << -1;
    // For incoming data the unbound listener ends bound to the module that answered, index 1. When
    // it is already bound, only that module is asked, and its empty answer stands.
    QTest::newRow("incoming: a disabled module is skipped")
        << "incoming" << false << 0 << QByteArray("f7aa") << 0 << QByteArray("f7bb") << -1 << QByteArray("f7bb")
        << QList<int>{0, 1} << 1;
    QTest::newRow("incoming: the listener's module alone, even answering empty")
        << "incoming" << true << 0 << QByteArray("f7aa") << 0 << QByteArray() << 1 << QByteArray() << QList<int>{0, 1}
        << 1;
}

void tst_gsloader::twoModules()
{
    QFETCH(QString, operation);
    QFETCH(bool, firstEnabled);
    QFETCH(int, firstCode);
    QFETCH(QByteArray, firstText);
    QFETCH(int, secondCode);
    QFETCH(QByteArray, secondText);
    QFETCH(int, boundBefore);
    QFETCH(QByteArray, result);
    QFETCH(QList<int>, asked);
    QFETCH(int, boundAfter);

    gsloader loader;
    auto *first = new scriptedGS;
    first->enabled = firstEnabled;
    first->code = firstCode;
    first->text = firstText;
    auto *second = new scriptedGS;
    second->code = secondCode;
    second->text = secondText;
    // Modules are set directly, with no library behind them. The const copy keeps indices stable
    // for lookups after the call.
    loader.modules = {first, second};
    const QList<GS *> modules = loader.modules;

    proxyconn listener;
    listener.module = boundBefore < 0 ? nullptr : modules.at(boundBefore);
    QByteArray answer;
    if (operation == QLatin1String("lan")) {
        const lanresult r = loader.handleLanPacket("f730");
        // The LAN result is flattened to "code data" so that all three operations compare as one
        // byte array.
        answer = QByteArray::number(r.code) + ' ' + r.data;
    } else if (operation == QLatin1String("outgoing")) {
        QByteArray a, b;
        answer = loader.translateOutgoing("f730", &a, &b);
    } else {
        answer = loader.translateIncoming("f730", "10.0.0.2", 12000, "31", &listener);
    }
    QCOMPARE(answer, result);
    QCOMPARE((QList<int>{first->asked, second->asked}), asked);
    QCOMPARE(listener.module, boundAfter < 0 ? nullptr : modules.at(boundAfter));
}

QTEST_MAIN(tst_gsloader)
#include "tst_gsloader.moc"
