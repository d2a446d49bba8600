/*
 * Tests the `network` downloader against a local HTTP server that each test programs with routes
 * or a handler: answers are cut, stalled, refused, compressed, chunked or made to ignore Range.
 * Each test starts a request with get() (kept in memory) or download() (streamed to a file). It
 * then checks what the information and failed signals report, how many requests were issued and
 * which Range headers the server saw. init builds a fresh Sandbox and server before every test and
 * cleanup deletes them, so routes never carry over. Tests that depend on time switch platform to a
 * test clock and drive stall and retry checks by advancing it and calling timeoutCheck themselves.
 */
#include "httpserver.h"
#include "network.h"
#include "platform.h"
#include "testenv.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QtTest>

#include <algorithm>

using Encoding = HttpServerStandIn::Encoding;
using Framing = HttpServerStandIn::Framing;

namespace {

// Builds size lowercase letters from a fixed formula, so every call with the same size gives the
// same bytes. For example, i = 0 gives 'a', i = 1 gives 7 → 'h', and i = 26 gives (182 + 1) % 26 =
// 1 → 'b'. The i / 26 term shifts each run of 26, so the pattern repeats only every 676 bytes. A
// piece delivered twice or at a wrong offset therefore shows up in a byte comparison unless the
// shift is a multiple of 676.
QByteArray sampleBody(int size)
{
    QByteArray b;
    b.reserve(size);
    for (int i = 0; i < size; ++i)
        b.append(char('a' + (i * 7 + i / 26) % 26));
    return b;
}

// One delivery, unpacked from the spy.
struct Delivery {
    // Defaults remain when the spy holds no entry at the index asked for: id 0, size -1 and ok
    // false. A missing signal then fails the later comparisons instead of reading past the spy's
    // end.
    uint id = 0;
    QByteArray data;
    int size = -1;
    bool ok = false;
};

// Unpacks one emission of information, whose arguments are read in the order id, data, size, ok.
// An index the spy has not reached yet returns the defaults above.
Delivery takeDelivery(QSignalSpy &spy, int index = 0)
{
    Delivery d;
    if (spy.size() <= index)
        return d;
    const QList<QVariant> args = spy.at(index);
    d.id = args.at(0).toUInt();
    d.data = args.at(1).toByteArray();
    d.size = args.at(2).toInt();
    d.ok = args.at(3).toBool();
    return d;
}

// An unreadable or absent file yields an empty array, so an expected empty document also matches a
// missing file; the tests that stream to a file check the directory listing separately for that
// reason.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A route that sends plain with this Content-Encoding and framing.
HttpServerStandIn::Route encodedRoute(const QByteArray &plain, Encoding encoding, Framing framing)
{
    HttpServerStandIn::Route r;
    // The body holds the compressed bytes while encoding names the Content-Encoding announced, so
    // the downloader must undo the layer itself.
    r.body = HttpServerStandIn::compress(plain, encoding);
    r.encoding = encoding;
    r.framing = framing;
    return r;
}

// Fetches url into memory or into path with retries on and no delay between
// them; the delivery, with the first failure's text when there was one.
Delivery fetchRetrying(network &net, const QString &url, const QString &path, bool toFile, QString *failure)
{
    // These settings stay on the caller's net after return. With retryDelayMs at 0, retries start
    // without advancing any clock.
    net.resumeEnabled = true;
    net.retryDelayMs = 0;
    QSignalSpy spy(&net, &network::information);
    QSignalSpy failures(&net, &network::failed);
    // download() streams to path and its delivery carries no data; get() keeps the body in the
    // delivery.
    const uint id = toFile ? net.download(url, path) : net.get(url);
    // The wait result is ignored: if nothing arrives, takeDelivery returns the defaults, whose id
    // 0 and ok false fail the caller's checks.
    spy.wait(20000);
    Delivery d = takeDelivery(spy);
    // A delivery for some other request counts as a failure of this one.
    if (d.id != id)
        d.ok = false;
    *failure = failures.isEmpty() ? QString() : failures.at(0).at(1).toString();
    return d;
}

} // namespace

// Each private slot is a QtTest case; a slot ending in _data fills the rows its namesake runs once
// each.
class tst_network : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestIdsCountEveryIssuedRequest();
    void deliversDocuments_data();
    void deliversDocuments();
    void failuresAreToldApart_data();
    void failuresAreToldApart();
    void stallIsResumedWithRange();
    void cutConnectionIsResumedWithRange();
    void serverIgnoringRangeStartsTheDataOver();
    void failedDownloadWaitsBeforeRetrying();
    void retriesAreBounded_data();
    void retriesAreBounded();
    void pausedDownloadStaysPausedUntilResumed();
    void refusedRangeAtTheFullSizeCompletes();
    void fileDownloadsResume_data();
    void fileDownloadsResume();
    void cutCompressedBodyStartsOver_data();
    void cutCompressedBodyStartsOver();
    void continuationThatDoesNotDecodeStartsOver_data();
    void continuationThatDoesNotDecodeStartsOver();
    void progressCountsBodyBytes_data();
    void progressCountsBodyBytes();

private:
    // Both pointers are owned here, created in init and deleted in cleanup around every test
    // function and every data row.
    testenv::Sandbox *box = nullptr;
    HttpServerStandIn *server = nullptr;
};

// Runs once before all tests, so no system or environment proxy redirects requests meant for the
// local server.
void tst_network::initTestCase()
{
    // Loopback only, whatever the environment says about proxies.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

// A failed listen stops the test here, before its body talks to a server that cannot answer.
void tst_network::init()
{
    box = new testenv::Sandbox;
    server = new HttpServerStandIn;
    QVERIFY(server->listen());
}

// Pointers are reset to null so nothing from one test can reach the next.
void tst_network::cleanup()
{
    delete server;
    server = nullptr;
    delete box;
    box = nullptr;
}

// Ids come from one counter that also counts requests the downloader issues on its own. Trace: /a
// gets 1, /b gets 2 and /c gets 3. The resume of /c issues request 4 internally, so the next get()
// gets 5 and requestsIssued() is 5.
void tst_network::requestIdsCountEveryIssuedRequest()
{
    server->setBody("/a", "first");
    server->setBody("/b", "second");
    network net;
    QSignalSpy spy(&net, &network::information);
    // Receivers written for the three-argument signal still connect.
    QSignalSpy threeArguments(&net, SIGNAL(information(uint, QByteArray, int)));
    QVERIFY(threeArguments.isValid());
    QCOMPARE(net.get(server->url("/a")), 1u);
    QCOMPARE(net.get(server->url("/b")), 2u);
    QTRY_COMPARE(spy.size(), 2);
    QMap<uint, QByteArray> got;
    // Deliveries may arrive in either order, so they are keyed by id rather than by position in
    // the spy.
    for (int i = 0; i < 2; ++i)
        got.insert(takeDelivery(spy, i).id, takeDelivery(spy, i).data);
    QCOMPARE(got.value(1), QByteArray("first"));
    QCOMPARE(got.value(2), QByteArray("second"));
    QCOMPARE(threeArguments.size(), 2);

    // A resumed download keeps its id while its new request takes the next one.
    HttpServerStandIn::Route slow;
    slow.body = sampleBody(4000);
    slow.stallAfter = 100;
    // The first request stalls after 100 bytes; faultyRequests confines the fault to that one
    // request so the resume can finish.
    slow.faultyRequests = 1;
    server->setRoute("/c", slow);
    const uint c = net.get(server->url("/c"));
    QCOMPARE(c, 3u);
    QTRY_COMPARE(net.received(c), qint64(100));
    // Suspending and resuming a stalled download issues a fresh request (number 4) while the
    // download keeps id 3.
    QVERIFY(net.suspend(c));
    QVERIFY(net.resume(c));
    QCOMPARE(net.get(server->url("/a")), 5u);
    QCOMPARE(net.requestsIssued(), 5u);
    QTRY_COMPARE(spy.size(), 4);
    for (int i = 2; i < 4; ++i) {
        Delivery d = takeDelivery(spy, i);
        QVERIFY(d.ok);
        // The resumed /c must carry its whole body, the new /a request its own.
        QCOMPARE(d.data, d.id == c ? slow.body : QByteArray("first"));
    }
}

// Rows give the served body, its Content-Encoding, the data expected and the size reported. For a
// qCompress block the size is the block's length before it is unpacked. For gzip and deflate it is
// the plain length, because the HTTP layer is removed first.
void tst_network::deliversDocuments_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("expectedSize");

    const QByteArray html = "<html><body><span>1.2.3.4</span></body></html>";
    const QByteArray plain = sampleBody(20000);
    const QByteArray block = qCompress(plain);
    QTest::newRow("html page unchanged") << html << int(Encoding::Identity) << html << html.size();
    QTest::newRow("compressed block unpacked, size before unpacking")
        << block << int(Encoding::Identity) << plain << block.size();
    QTest::newRow("gzip") << HttpServerStandIn::compress(plain, Encoding::Gzip) << int(Encoding::Gzip) << plain
                          << plain.size();
    QTest::newRow("deflate") << HttpServerStandIn::compress(plain, Encoding::Deflate) << int(Encoding::Deflate) << plain
                             << plain.size();
    // Some servers send "deflate" without the zlib wrapper.
    QTest::newRow("bare deflate") << qCompress(plain).mid(6) << int(Encoding::Deflate) << plain << plain.size();
    // A compressed block inside a gzip body: both layers come off.
    QTest::newRow("block in gzip") << HttpServerStandIn::compress(block, Encoding::Gzip) << int(Encoding::Gzip) << plain
                                   << block.size();
    QTest::newRow("three bytes") << QByteArray("abc") << int(Encoding::Identity) << QByteArray("abc") << 3;
    // An empty body must still deliver ok, with size 0 and empty data.
    QTest::newRow("empty document") << QByteArray("") << int(Encoding::Identity) << QByteArray("") << 0;
    // Looks like a block header but the stream is damaged: kept as it came.
    QByteArray damaged = block;
    // XOR with a nonzero mask always changes the middle byte, so the block header stays intact
    // while the stream behind it no longer unpacks.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    QTest::newRow("damaged block kept") << damaged << int(Encoding::Identity) << damaged << damaged.size();
}

void tst_network::deliversDocuments()
{
    QFETCH(QByteArray, body);
    QFETCH(int, encoding);
    QFETCH(QByteArray, expected);
    QFETCH(int, expectedSize);

    HttpServerStandIn::Route r;
    r.body = body;
    r.encoding = Encoding(encoding);
    server->setRoute("/doc", r);
    network net;
    QSignalSpy spy(&net, &network::information);
    QSignalSpy failures(&net, &network::failed);
    const uint id = net.get(server->url("/doc"));
    // QTRY_COMPARE polls while running the event loop, which is what lets the reply arrive at all.
    QTRY_COMPARE(spy.size(), 1);
    Delivery d = takeDelivery(spy);
    QCOMPARE(d.id, id);
    QVERIFY(d.ok);
    QCOMPARE(d.size, expectedSize);
    QCOMPARE(d.data.size(), expected.size());
    QCOMPARE(d.data, expected);
    QCOMPARE(failures.size(), 0);
    // After delivery the request is no longer tracked, so its state reads None.
    QCOMPARE(net.state(id), network::State::None);
    // Compressed bodies were asked for by the downloader, so nothing
    // between it and the server unpacked them without a limit.
    QCOMPARE(server->requests().value(0).header("Accept-Encoding"), QByteArray("gzip, deflate"));

    // Streamed to a file, the same document arrives in the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.bin"));
    // The same net is reused, so this request gets the next id and must not disturb the finished
    // one.
    const uint fileId = net.download(server->url("/doc"), path);
    QTRY_COMPARE(spy.size(), 2);
    d = takeDelivery(spy, 1);
    QCOMPARE(d.id, fileId);
    QVERIFY(d.ok);
    QVERIFY(d.data.isEmpty());
    QCOMPARE(d.size, expectedSize);
    QCOMPARE(readFile(path), expected);
    // Only the target file exists, so no partial or temporary file is left, and the empty-document
    // row cannot pass merely because readFile found nothing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"doc.bin"});
}

// Rows give the path, the inflateLimit to set and a text the failure must contain. An empty reason
// matches any text, since every string contains the empty string.
void tst_network::failuresAreToldApart_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("reason");

    // A default-constructed network supplies the limit the rows without their own limit keep.
    const qint64 defaultLimit = network().inflateLimit;
    QTest::newRow("404") << QByteArray("/missing") << defaultLimit << "";
    QTest::newRow("500") << QByteArray("/broken") << defaultLimit << "";
    QTest::newRow("redirect") << QByteArray("/moved") << defaultLimit << "302";
    // Not a server path: the test body swaps in a URL of a port nobody listens on.
    QTest::newRow("connection refused") << QByteArray("refused") << defaultLimit << "";
    QTest::newRow("cut connection") << QByteArray("/cut") << defaultLimit << "";
    QTest::newRow("unrequested 206") << QByteArray("/partial") << defaultLimit << "206";
    QTest::newRow("gzip past default limit") << QByteArray("/bomb-gzip") << defaultLimit << "unpacks";
    // 1001 plain bytes against a limit of 1000 is the smallest size that must be refused.
    QTest::newRow("gzip one past limit") << QByteArray("/gzip-1001") << qint64(1000) << "unpacks";
    QTest::newRow("deflate past limit") << QByteArray("/bomb-deflate") << qint64(1000) << "unpacks";
    QTest::newRow("block past limit") << QByteArray("/block-1001") << qint64(1000) << "unpacks";
    QTest::newRow("plain body past limit") << QByteArray("/plain-1001") << qint64(1000) << "larger than 1000";
    // Chopping 10 bytes removes the gzip trailer and some stream data. With a stated length the
    // body arrives complete but does not decode, so the failure says "damaged".
    QTest::newRow("truncated gzip") << QByteArray("/gzip-truncated") << defaultLimit << "damaged";
    // Qt does not confirm a chunked body's last chunk: it may be a cut.
    QTest::newRow("truncated gzip, chunked") << QByteArray("/gzip-truncated-chunked") << defaultLimit << "cut short";
    // With Close framing the only end is the connection dropping, so half a body reads as a cut
    // rather than damage.
    QTest::newRow("gzip cut, no length") << QByteArray("/gzip-cut") << defaultLimit << "cut short";
    QTest::newRow("unknown encoding") << QByteArray("/br") << defaultLimit << "Content-Encoding";
}

// Every route is set up for every row; only the oversized gzip route depends on the row's limit,
// so it is built only when that row asks for it.
void tst_network::failuresAreToldApart()
{
    QFETCH(QByteArray, path);
    QFETCH(qint64, limit);
    QFETCH(QString, reason);

    server->setError("/missing", 404, "<html>not here</html>");
    server->setError("/broken", 500);
    HttpServerStandIn::Route r;
    r.status = 302;
    r.addHeader("Location", server->url("/elsewhere").toLatin1());
    server->setRoute("/moved", r);
    r = HttpServerStandIn::Route();
    r.body = sampleBody(5000);
    r.cutAfter = 1000;
    server->setRoute("/cut", r);
    r = HttpServerStandIn::Route();
    r.status = 206;
    r.body = "tail";
    r.addHeader("Content-Range", "bytes 10-13/14");
    server->setRoute("/partial", r);
    if (path == "/bomb-gzip")
        server->setOversizedCompressed(path, limit + 1, Encoding::Gzip);
    server->setOversizedCompressed("/bomb-deflate", 5000, Encoding::Deflate);
    server->setCompressed("/gzip-1001", sampleBody(1001), Encoding::Gzip);
    server->setBody("/block-1001", qCompress(sampleBody(1001)));
    server->setBody("/plain-1001", sampleBody(1001));
    r = HttpServerStandIn::Route();
    r.body = HttpServerStandIn::compress(sampleBody(3000), Encoding::Gzip);
    // chop(10) only shortens the body; the route still announces gzip.
    r.body.chop(10);
    r.encoding = Encoding::Gzip;
    server->setRoute("/gzip-truncated", r);
    // Reuses r with the same shortened body, now chunked, so the two truncated rows differ only in
    // framing.
    r.framing = Framing::Chunked;
    server->setRoute("/gzip-truncated-chunked", r);
    r = HttpServerStandIn::Route();
    r.body = HttpServerStandIn::compress(sampleBody(30000), Encoding::Gzip);
    r.encoding = Encoding::Gzip;
    r.framing = Framing::Close;
    r.cutAfter = r.body.size() / 2;
    server->setRoute("/gzip-cut", r);
    r = HttpServerStandIn::Route();
    r.body = "something";
    r.addHeader("Content-Encoding", "br");
    server->setRoute("/br", r);

    QString url = server->url(QString::fromLatin1(path));
    // The QTcpServer takes a free local port and releases it at the closing brace, so the URL
    // points at a port that refuses connections.
    if (path == "refused") {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    } // closed again here: nothing listens on that port

    // Held in memory, and streamed to a file that is gone after the failure.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.bin"));
    // Each row runs twice with a fresh network, once kept in memory and once streamed to file, and
    // both must fail the same way.
    for (bool toFile : {false, true}) {
        server->clearRequests();
        network net;
        net.inflateLimit = limit;
        QSignalSpy spy(&net, &network::information);
        QSignalSpy failures(&net, &network::failed);
        const uint id = toFile ? net.download(url, file) : net.get(url);
        QVERIFY(spy.wait(20000));
        QCOMPARE(spy.size(), 1);
        Delivery d = takeDelivery(spy);
        QCOMPARE(d.id, id);
        QVERIFY(!d.ok);
        QVERIFY(d.data.isEmpty());
        // A failed delivery carries no data and reports size 0.
        QCOMPARE(d.size, 0);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.at(0).at(0).toUInt(), id);
        const QString told = failures.at(0).at(1).toString();
        QVERIFY2(!told.isEmpty(), "a failure says why");
        QVERIFY2(told.contains(reason), qPrintable(told));
        QCOMPARE(net.state(id), network::State::None);
        // Without resuming, one attempt is all (Qt may send it again itself).
        QCOMPARE(net.requestsIssued(), 1u);
        // Only the refused row leaves the server without requests; every other row must have
        // reached it.
        QCOMPARE(server->requests().isEmpty(), path == "refused");
        for (const HttpServerStandIn::Request &asked : server->requests())
            QVERIFY(asked.header("Range").isNull());
        // The failed file download leaves no file behind, not even an empty one.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
}

void tst_network::stallIsResumedWithRange()
{
    // With the test clock on, time moves only through advanceTestClock, so the stall threshold is
    // hit exactly.
    platform::setTestClock(true);
    HttpServerStandIn::Route r;
    r.body = sampleBody(5000);
    r.stallAfter = 1024;
    r.faultyRequests = 1;
    server->setRoute("/file", r);

    network net;
    net.resumeEnabled = true;
    QSignalSpy spy(&net, &network::information);
    QSignalSpy progress(&net, &network::dataReadProgress);
    const uint id = net.get(server->url("/file"));
    // The route stops sending after 1024 bytes, so the count settles there and waits for the
    // clock.
    QTRY_COMPARE(net.received(id), qint64(1024));

    // Silence of 5 whole seconds is not yet a stall; 6 is.
    platform::advanceTestClock(5999);
    // timeoutCheck is called by hand rather than on a timer, so each check sees exactly the time
    // advanced so far.
    net.timeoutCheck();
    QCOMPARE(net.state(id), network::State::Running);
    QCOMPARE(net.requestsIssued(), 1u);
    platform::advanceTestClock(1);
    net.timeoutCheck();
    QCOMPARE(net.requestsIssued(), 2u);

    QTRY_COMPARE(spy.size(), 1);
    Delivery d = takeDelivery(spy);
    QCOMPARE(d.id, id);
    QVERIFY(d.ok);
    QCOMPARE(d.size, 5000);
    QCOMPARE(d.data, r.body);
    // The first request has no Range; the resume asks from byte 1024, the first byte not yet kept.
    QCOMPARE(server->rangesAsked("/file"), (QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(1024)}));
    // Progress after the resume counts the bytes kept from before.
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(5000));
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(5000));
}

void tst_network::cutConnectionIsResumedWithRange()
{
    HttpServerStandIn::Route r;
    r.body = sampleBody(5000);
    HttpServerStandIn::Route gz;
    gz.body = HttpServerStandIn::compress(sampleBody(50000), Encoding::Gzip);
    gz.encoding = Encoding::Gzip;
    // Where an answer breaks goes by what was asked: the whole document and
    // the first resume are cut after 1024 bytes, a gzip body half-way.
    server->setHandler([&](const HttpServerStandIn::Request &req, HttpServerStandIn::Route *answer) {
        const QByteArray range = req.header("Range");
        if (req.path == "/file") {
            *answer = r;
            if (range.isNull() || range == HttpServerStandIn::rangeFrom(1024))
                answer->cutAfter = 1024;
            return true;
        }
        if (req.path == "/file.gz") {
            *answer = gz;
            if (range.isNull())
                answer->cutAfter = gz.body.size() / 2;
            return true;
        }
        return false;
    });

    network net;
    net.resumeEnabled = true;
    net.retryDelayMs = 0;
    QSignalSpy spy(&net, &network::information);
    const uint id = net.get(server->url("/file"));
    const uint gzId = net.get(server->url("/file.gz"));
    QTRY_COMPARE(spy.size(), 2);
    for (int i = 0; i < 2; ++i) {
        Delivery d = takeDelivery(spy, i);
        QVERIFY(d.ok);
        QCOMPARE(d.data, d.id == id ? r.body : sampleBody(50000));
    }
    // Three requests for one, two for the other, each further on. Qt fails a
    // request now and then that it put on a connection the server had
    // closed: the downloader asks again, from the same byte.
    QVERIFY(net.requestsIssued() >= 5);
    QCOMPARE(server->rangesAsked("/file"),
             (QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(1024), HttpServerStandIn::rangeFrom(2048)}));
    // A compressed body resumes on its compressed bytes and unpacks whole.
    QCOMPARE(server->rangesAsked("/file.gz"),
             (QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(gz.body.size() / 2)}));
    Q_UNUSED(gzId);
}

// With honourRange off, the resume gets the whole body again, and the 1024 bytes already kept must
// be dropped rather than doubled.
void tst_network::serverIgnoringRangeStartsTheDataOver()
{
    HttpServerStandIn::Route r;
    r.body = sampleBody(5000);
    r.honourRange = false;
    server->setHandler([&](const HttpServerStandIn::Request &req, HttpServerStandIn::Route *answer) {
        *answer = r;
        if (req.header("Range").isNull())
            answer->cutAfter = 1024;
        // The answer is filled for any path, but only /file is claimed as handled.
        return req.path == "/file";
    });

    network net;
    net.resumeEnabled = true;
    net.retryDelayMs = 0;
    QSignalSpy spy(&net, &network::information);
    QSignalSpy progress(&net, &network::dataReadProgress);
    net.get(server->url("/file"));
    QTRY_COMPARE(spy.size(), 1);
    Delivery d = takeDelivery(spy);
    QVERIFY(d.ok);
    QCOMPARE(d.size, 5000);
    QCOMPARE(d.data, r.body); // not the first 1024 bytes twice
    QVERIFY(net.requestsIssued() >= 2);
    QCOMPARE(server->rangesAsked("/file"), (QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(1024)}));
    // The last progress report is 5000, not 1024 plus 5000: the restart resets the count.
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(5000));
}

void tst_network::failedDownloadWaitsBeforeRetrying()
{
    // The retry delay is measured on the test clock, so it only passes when the test advances it.
    platform::setTestClock(true);
    HttpServerStandIn::Route r;
    r.body = sampleBody(3000);
    server->setError("/file", 503);

    network net;
    net.resumeEnabled = true;
    QSignalSpy spy(&net, &network::information);
    const uint id = net.get(server->url("/file"));
    // A 503 with resuming on moves the download to Waiting instead of failing it.
    QTRY_COMPARE(net.state(id), network::State::Waiting);
    // The error page is not part of the document, and nothing is delivered.
    server->setRoute("/file", r);
    // 1999 ms does not reach the retry delay; the next 1 ms does, and exactly one more request
    // goes out.
    platform::advanceTestClock(1999);
    net.timeoutCheck();
    QCOMPARE(net.state(id), network::State::Waiting);
    QCOMPARE(net.requestsIssued(), 1u);
    platform::advanceTestClock(1);
    net.timeoutCheck();
    QCOMPARE(net.requestsIssued(), 2u);
    QTRY_COMPARE(spy.size(), 1);
    Delivery d = takeDelivery(spy);
    QCOMPARE(d.id, id);
    QVERIFY(d.ok);
    QCOMPARE(d.data, r.body);
    // The retry asks from byte 0 with a Range even though nothing was kept.
    QCOMPARE(server->rangesAsked("/file"), (QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(0)}));
}

void tst_network::retriesAreBounded_data()
{
    QTest::addColumn<QByteArray>("path");
    // attempts is the expected requestsIssued() with retryLimit set to 2. ranges lists each Range
    // once, as the first row shows: three requests, two entries.
    QTest::addColumn<uint>("attempts");
    QTest::addColumn<QByteArrayList>("ranges");

    const QByteArrayList whole{QByteArray()};
    // Nothing ever arrives: the first attempt and retryLimit more.
    QTest::newRow("nothing arrives") << QByteArray("/missing") << 3u
                                     << QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(0)};
    // The others bring some bytes at first, then get no further: a refused
    // continuation ends the kept part, a server ignoring "Range" sends the
    // same bytes again, and a compressed body without a length starts over
    // and is cut at the same place again.
    QTest::newRow("continuation answered with another part")
        << QByteArray("/wrong-part") << 4u << QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(100)};
    QTest::newRow("continuation answered with 500")
        << QByteArray("/range-fails") << 4u << QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(100)};
    QTest::newRow("cut, ignoring Range") << QByteArray("/cut-ignoring-range") << 4u
                                         << QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(100)};
    // A compressed body with no length is never asked for by Range, so only the whole request
    // appears.
    QTest::newRow("gzip cut at one place") << QByteArray("/gzip-cut-at-one-place") << 4u << whole;
}

// The handler takes only /wrong-part and /range-fails; returning false leaves the other paths to
// the routes set just above.
void tst_network::retriesAreBounded()
{
    QFETCH(QByteArray, path);
    QFETCH(uint, attempts);
    QFETCH(QByteArrayList, ranges);

    server->setError("/missing", 404);
    HttpServerStandIn::Route cut;
    cut.body = sampleBody(1000);
    cut.cutAfter = 100;
    cut.honourRange = false;
    server->setRoute("/cut-ignoring-range", cut);
    HttpServerStandIn::Route gzipCut;
    gzipCut.body = HttpServerStandIn::compress(sampleBody(30000), Encoding::Gzip);
    gzipCut.encoding = Encoding::Gzip;
    gzipCut.framing = Framing::Close;
    gzipCut.cutAfter = gzipCut.body.size() / 2;
    server->setRoute("/gzip-cut-at-one-place", gzipCut);

    // The whole document is cut after 100 bytes; a resume from there gets a
    // part that starts elsewhere, or a server error.
    server->setHandler([&](const HttpServerStandIn::Request &req, HttpServerStandIn::Route *answer) {
        if (req.path != "/wrong-part" && req.path != "/range-fails")
            return false;
        if (req.header("Range").isNull()) {
            answer->body = sampleBody(1000);
            answer->cutAfter = 100;
        } else if (req.path == "/wrong-part") {
            answer->status = 206;
            answer->body = "zzzz";
            // The part answered starts at byte 0 although byte 100 was asked for, so it cannot
            // continue the kept bytes.
            answer->addHeader("Content-Range", "bytes 0-3/4");
        } else {
            answer->status = 500;
            answer->body = "failed";
        }
        return true;
    });

    network net;
    net.resumeEnabled = true;
    net.retryDelayMs = 0;
    // Two retries after the first attempt.
    net.retryLimit = 2;
    QSignalSpy spy(&net, &network::information);
    QSignalSpy failures(&net, &network::failed);
    const uint id = net.get(server->url(QString::fromLatin1(path)));
    QVERIFY(spy.wait(20000));
    const Delivery d = takeDelivery(spy);
    QCOMPARE(d.id, id);
    QVERIFY(!d.ok);
    QVERIFY(d.data.isEmpty());
    QCOMPARE(failures.size(), 1);
    QCOMPARE(net.state(id), network::State::None);
    // requestsIssued() counts every request the downloader sent, retries included, and must match
    // the row exactly.
    QCOMPARE(net.requestsIssued(), attempts);
    QCOMPARE(server->rangesAsked(path), ranges);
}

void tst_network::pausedDownloadStaysPausedUntilResumed()
{
    platform::setTestClock(true);
    HttpServerStandIn::Route r;
    r.body = sampleBody(5000);
    r.stallAfter = 2000;
    r.faultyRequests = 1;
    server->setRoute("/file", r);

    network net;
    net.resumeEnabled = true;
    QSignalSpy spy(&net, &network::information);
    const uint id = net.get(server->url("/file"));
    QTRY_COMPARE(net.received(id), qint64(2000));

    // A second suspend of an already suspended download returns false and changes nothing.
    QVERIFY(net.suspend(id));
    QVERIFY(!net.suspend(id));
    QCOMPARE(net.state(id), network::State::Suspended);
    QCOMPARE(net.received(id), qint64(2000));
    // The stall check leaves a paused download alone, however long the pause.
    platform::advanceTestClock(60000);
    net.timeoutCheck();
    QCOMPARE(net.state(id), network::State::Suspended);
    QCOMPARE(net.requestsIssued(), 1u);

    QVERIFY(net.resume(id));
    // resume() is one-shot as well: the second call finds nothing suspended.
    QVERIFY(!net.resume(id));
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(net.requestsIssued(), 2u);
    // The resumed request continues from byte 2000, where the pause found it.
    QCOMPARE(server->rangesAsked("/file"), (QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(2000)}));
    Delivery d = takeDelivery(spy);
    QCOMPARE(d.id, id);
    QVERIFY(d.ok);
    QCOMPARE(d.data, r.body);

    // A delivered download is left alone.
    QVERIFY(!net.suspend(id));
    QVERIFY(!net.resume(id));
    QCOMPARE(spy.size(), 1);
}

void tst_network::refusedRangeAtTheFullSizeCompletes()
{
    // The first answer promises more than the document has and goes silent
    // after the whole document; the resume at its full size gets 416.
    const QByteArray body = sampleBody(5000);
    HttpServerStandIn::Route r;
    // Ten extra bytes make the first answer announce more than it will send; it stalls right after
    // the real 5000.
    r.body = body + QByteArray(10, 'x');
    r.stallAfter = body.size();
    server->setRoute("/doc", r);
    network net;
    net.resumeEnabled = true;
    // A zero-second stall limit checked every 100 ms on a real timer resumes the stalled request
    // almost at once, without a test clock.
    net.stallSeconds = 0;
    net.setCheckInterval(100);
    net.startTimeoutCheck();
    QSignalSpy spy(&net, &network::information);
    const uint id = net.get(server->url("/doc"));
    QTRY_COMPARE(net.received(id), qint64(body.size()));
    // Now the document is exactly 5000 bytes, so the resume from 5000 asks past its end and is
    // refused. The test expects that refusal to count as completion with the 5000 bytes kept.
    server->setBody("/doc", body);
    QVERIFY(spy.wait(10000));
    const Delivery d = takeDelivery(spy);
    QVERIFY(d.ok);
    QCOMPARE(d.data, body);
    QCOMPARE(net.requestsIssued(), 2u);
    QCOMPARE(server->rangesAsked("/doc"), (QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(5000)}));
}

void tst_network::fileDownloadsResume_data()
{
    QTest::addColumn<QByteArray>("body"); // as served
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("honourRange");
    QTest::addColumn<QByteArray>("expected"); // in the file
    QTest::addColumn<int>("expectedSize");

    // Larger than the reply's read buffer, so it arrives in many pieces.
    const QByteArray plain = sampleBody(3 << 20);
    // Level 1 is qCompress's fastest compression.
    const QByteArray block = qCompress(plain, 1);
    const QByteArray gzip = HttpServerStandIn::compress(plain, Encoding::Gzip);
    QTest::newRow("plain") << plain << int(Encoding::Identity) << true << plain << plain.size();
    QTest::newRow("server ignoring Range") << plain << int(Encoding::Identity) << false << plain << plain.size();
    QTest::newRow("compressed block") << block << int(Encoding::Identity) << true << plain << block.size();
    QTest::newRow("gzip") << gzip << int(Encoding::Gzip) << true << plain << plain.size();
    QTest::newRow("block in gzip") << HttpServerStandIn::compress(block, Encoding::Gzip) << int(Encoding::Gzip) << true
                                   << plain << block.size();
}

// With honourRange on, each answer is cut after cut bytes of what it sends: 0→cut, cut→2·cut, then
// 2·cut to the end. With it off, the resume resends from byte 0 and is cut at 2·cut, so the
// download again has 2·cut bytes. For the 3 MiB plain row, cut is 1,048,576.
void tst_network::fileDownloadsResume()
{
    QFETCH(QByteArray, body);
    QFETCH(int, encoding);
    QFETCH(bool, honourRange);
    QFETCH(QByteArray, expected);
    QFETCH(int, expectedSize);

    // Cut twice: a third of the way and again two thirds of the way in.
    // Where an answer breaks goes by what was asked, not by how many asked.
    const qint64 cut = body.size() / 3;
    HttpServerStandIn::Route r;
    r.body = body;
    r.encoding = Encoding(encoding);
    r.honourRange = honourRange;
    server->setHandler([&](const HttpServerStandIn::Request &req, HttpServerStandIn::Route *answer) {
        if (req.path != "/file")
            return false;
        *answer = r;
        const QByteArray range = req.header("Range");
        if (range.isNull())
            answer->cutAfter = cut;
        else if (range == HttpServerStandIn::rangeFrom(cut))
            answer->cutAfter = honourRange ? cut : 2 * cut;
        return true;
    });
    network net;
    net.resumeEnabled = true;
    net.retryDelayMs = 0;
    QSignalSpy spy(&net, &network::information);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.bin"));
    const uint id = net.download(server->url("/file"), path);
    QVERIFY(spy.wait(20000));
    Delivery d = takeDelivery(spy);
    QCOMPARE(d.id, id);
    QVERIFY(d.ok);
    QCOMPARE(d.size, expectedSize);
    // Each byte once: not a piece twice, none missing.
    const QByteArray got = readFile(path);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    // Each request from the first byte not yet kept.
    QVERIFY(net.requestsIssued() >= 3);
    // Both variants ask the same three Ranges, since each answer leaves exactly cut or 2·cut bytes
    // kept.
    QCOMPARE(server->rangesAsked("/file"),
             (QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(cut), HttpServerStandIn::rangeFrom(2 * cut)}));
    // No partial or temporary file remains beside the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"file.bin"});
}

void tst_network::cutCompressedBodyStartsOver_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("framing");
    QTest::newRow("gzip, no length") << int(Encoding::Gzip) << int(Framing::Close);
    QTest::newRow("gzip, chunked") << int(Encoding::Gzip) << int(Framing::Chunked);
    QTest::newRow("deflate, no length") << int(Encoding::Deflate) << int(Framing::Close);
}

void tst_network::cutCompressedBodyStartsOver()
{
    QFETCH(int, encoding);
    QFETCH(int, framing);
    // The body is compressed as it is sent and nothing says how long it is:
    // the bytes of another answer need not match, so a cut body starts over.
    const QByteArray plain = sampleBody(3 << 20);
    const HttpServerStandIn::Route r = encodedRoute(plain, Encoding(encoding), Framing(framing));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.bin"));
    // The handler is set inside the loop because it captures this iteration's net by reference.
    for (bool toFile : {false, true}) {
        network net;
        // The downloader's first request is cut (also a copy Qt sends of it).
        server->setHandler([&](const HttpServerStandIn::Request &req, HttpServerStandIn::Route *answer) {
            *answer = r;
            // Cutting while requestsIssued() is 1 also cuts any resend of the first request; from
            // the downloader's second request on, answers are whole.
            if (net.requestsIssued() == 1)
                answer->cutAfter = r.body.size() / 2;
            return req.path == "/doc";
        });
        server->clearRequests();
        QString failure;
        const Delivery d = fetchRetrying(net, server->url("/doc"), path, toFile, &failure);
        QVERIFY2(d.ok, qPrintable(failure));
        QCOMPARE(d.size, plain.size());
        const QByteArray got = toFile ? readFile(path) : d.data;
        QCOMPARE(got.size(), plain.size());
        QVERIFY(got == plain);
        QVERIFY(net.requestsIssued() >= 2);
        // Such a body is never resumed by Range: every request asks for the whole document.
        QCOMPARE(server->rangesAsked("/doc"), QByteArrayList{QByteArray()});
    }
}

void tst_network::continuationThatDoesNotDecodeStartsOver_data()
{
    // What the server compressed for its answer to the resume.
    QTest::addColumn<QByteArray>("otherPlain");
    const QByteArray plain = sampleBody(200000);
    // The reversed text compresses to a different stream, so its tail after `at` does not decode
    // as a continuation of the kept bytes.
    QByteArray reversed = plain;
    std::reverse(reversed.begin(), reversed.end());
    QTest::newRow("stream left unfinished") << reversed;
    // A rotation by one byte keeps the length and letters but changes the content under the
    // stream's checksum.
    QTest::newRow("stream fails its check") << plain.mid(1) + plain.left(1);
}

void tst_network::continuationThatDoesNotDecodeStartsOver()
{
    QFETCH(QByteArray, otherPlain);
    // The server answers the resume of a gzip body with a part of another
    // gzip stream: it does not decode on from the bytes kept.
    const QByteArray plain = sampleBody(200000);
    const QByteArray first = HttpServerStandIn::compress(plain, Encoding::Gzip);
    const QByteArray other = HttpServerStandIn::compress(otherPlain, Encoding::Gzip);
    const int at = first.size() / 2;
    // The other stream must extend past `at`, or the 206 answer would be empty.
    QVERIFY(other.size() > at);
    network *net = nullptr;
    server->setHandler([&](const HttpServerStandIn::Request &req, HttpServerStandIn::Route *answer) {
        if (req.path != "/doc")
            return false;
        answer->encoding = Encoding::Gzip;
        // Only a Range from exactly `at` gets the foreign tail, with a Content-Range consistent
        // with the other stream's length.
        if (req.header("Range") == "bytes=" + QByteArray::number(at) + '-') {
            answer->status = 206;
            answer->body = other.mid(at);
            answer->addHeader("Content-Range", "bytes " + QByteArray::number(at) + '-' +
                                                   QByteArray::number(other.size() - 1) + '/' +
                                                   QByteArray::number(other.size()));
            return true;
        }
        answer->body = first;
        // The downloader's first request is cut (also a copy Qt sends of it).
        if (net->requestsIssued() == 1)
            answer->cutAfter = at;
        return true;
    });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.bin"));
    for (bool toFile : {false, true}) {
        network fetcher;
        // Points the handler at this iteration's fetcher before any request can reach it.
        net = &fetcher;
        server->clearRequests();
        QString failure;
        const Delivery d = fetchRetrying(fetcher, server->url("/doc"), path, toFile, &failure);
        QVERIFY2(d.ok, qPrintable(failure));
        QVERIFY((toFile ? readFile(path) : d.data) == plain);
        // The resume, then the whole document again.
        QVERIFY(fetcher.requestsIssued() >= 3);
        // Only two distinct Ranges: the restart after the failed continuation asks again without
        // one.
        QCOMPARE(server->rangesAsked("/doc"), (QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(at)}));
    }
}

void tst_network::progressCountsBodyBytes_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("framing");
    QTest::newRow("plain") << int(Encoding::Identity) << int(Framing::Length);
    QTest::newRow("gzip with a length") << int(Encoding::Gzip) << int(Framing::Length);
    QTest::newRow("gzip, no length") << int(Encoding::Gzip) << int(Framing::Close);
    QTest::newRow("gzip, chunked") << int(Encoding::Gzip) << int(Framing::Chunked);
    QTest::newRow("deflate with a length") << int(Encoding::Deflate) << int(Framing::Length);
}

void tst_network::progressCountsBodyBytes()
{
    QFETCH(int, encoding);
    QFETCH(int, framing);
    // Compresses to a small fraction of its size: wire bytes would show.
    const QByteArray plain = sampleBody(3 << 20);
    HttpServerStandIn::Route r = encodedRoute(plain, Encoding(encoding), Framing(framing));
    server->setRoute("/doc", r);
    // Only identity bodies have a known total: the length on the wire of a compressed body is not
    // the size of its document, so the expected total is -1.
    const bool sizeKnown = Encoding(encoding) == Encoding::Identity;
    QTemporaryDir dir;
    for (bool toFile : {false, true}) {
        network net;
        QSignalSpy spy(&net, &network::information);
        QSignalSpy progress(&net, &network::dataReadProgress);
        // The id is not needed; the one delivery is read from the spy.
        toFile ? net.download(server->url("/doc"), dir.filePath(QStringLiteral("doc.bin")))
               : net.get(server->url("/doc"));
        QVERIFY(spy.wait(20000));
        QVERIFY(takeDelivery(spy).ok);
        QVERIFY(!progress.isEmpty());
        qint64 before = 0;
        for (const QList<QVariant> &report : qAsConst(progress)) {
            const qint64 done = report.at(0).toLongLong();
            // Progress never goes backwards and never passes the plain size, so it counts decoded
            // bytes, not bytes on the wire.
            QVERIFY2(done >= before && done <= plain.size(), qPrintable(QString::number(done)));
            QCOMPARE(report.at(1).toLongLong(), sizeKnown ? qint64(plain.size()) : qint64(-1));
            before = done;
        }
        // The last report equals the full plain size.
        QCOMPARE(before, qint64(plain.size()));
    }
}

QTEST_MAIN(tst_network)
#include "tst_network.moc"
