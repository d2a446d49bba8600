// The HTTP stand-in, spoken to over a bare socket: the downloader's tests
// lean on it, and the dev server faces whatever client connects.
#include "httpserver.h"

#include <QTcpSocket>
#include <QtTest>

namespace {

// Parsed reply. Header names are lower-cased so lookups ignore the server's spelling, the body is
// everything after the blank line, and closed is set by exchange when the server ended the
// connection.
struct Response {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    bool closed = false;
};

// If no blank line ever arrived, a default Response with status 0 comes back, so status
// comparisons fail instead of reading past the data.
Response parse(const QByteArray &raw)
{
    Response r;
    const int end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return r;
    // Splitting on '\n' leaves a trailing '\r' on each line. trimmed() strips it from header names
    // and values. The status is the second space-separated field, e.g. "HTTP/1.1 206 Partial
    // Content" gives 206.
    const QList<QByteArray> lines = raw.left(end).split('\n');
    r.status = lines.value(0).split(' ').value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        // colon > 0 drops lines with no colon or an empty name. A repeated header keeps its last
        // value, because insert replaces.
        if (colon > 0)
            r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // The body is taken raw, so any chunked framing is still in it for unchunk to remove.
    r.body = raw.mid(end + 4);
    return r;
}

// Sends raw bytes and reads until the server closes, or until `until` bytes
// have come when the server is expected to keep the connection open. The
// server lives on this thread, so waiting runs the event loop.
Response exchange(quint16 port, const QByteArray &request, int until = -1)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    // If the connection fails within 5 s, a default Response comes back with status 0 and closed
    // false.
    if (!QTest::qWaitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, 5000))
        return Response();
    s.write(request);
    QByteArray raw;
    const bool done = QTest::qWaitFor(
        [&] {
            // Reading on every poll keeps a running total, so the until test sees all bytes
            // received so far, header bytes included.
            raw += s.readAll();
            return (until >= 0 && raw.size() >= until) || s.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    // Picks up bytes that arrived after the last poll.
    raw += s.readAll();
    Response r = parse(raw);
    // closed needs both the wait to have ended and the socket to be unconnected. Stopping on until
    // with the link still open leaves it false.
    r.closed = done && s.state() == QAbstractSocket::UnconnectedState;
    return r;
}

// The data of a chunked body; ended tells whether its last chunk came.
QByteArray unchunk(const QByteArray &framed, bool *ended)
{
    // Each chunk is a hex size line, CRLF, the data, then CRLF. E.g. "3\r\nabc\r\n0\r\n\r\n" gives
    // "abc" with ended true.
    QByteArray out;
    *ended = false;
    int at = 0;
    while (at < framed.size()) {
        const int eol = framed.indexOf("\r\n", at);
        if (eol < 0)
            break;
        bool ok = false;
        // A size line that is not plain hex fails ok and stops parsing, returning the data so far
        // with ended false.
        const int size = framed.mid(at, eol - at).toInt(&ok, 16);
        if (!ok)
            break;
        // The zero chunk counts as the end only when exactly "\r\n" follows it. Trailers or a
        // truncated ending leave ended false.
        if (size == 0) {
            *ended = framed.mid(eol + 2) == "\r\n";
            break;
        }
        // mid clamps at the end, so a body cut inside a chunk contributes that chunk's partial
        // bytes. The next at then lies past the data and the loop stops.
        out += framed.mid(eol + 2, size);
        // Skips the size line, the data and its CRLF. For "3\r\nabc\r\n": eol=1, size=3,
        // at=1+2+3+2=8.
        at = eol + 2 + size + 2;
    }
    return out;
}

QByteArray get(const QByteArray &path, const QByteArray &extra = QByteArray())
{
    // extra holds further header lines, each ending in CRLF. The final CRLF closes the header
    // block.
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

} // namespace

class tst_httpserver : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void stallKeepsTheConnectionOpenAndCutCloses();
    void rangesAskedOnceEachInOrder();
    void bodiesWithoutALength();
    void hostileRequestsAreBounded_data();
    void hostileRequestsAreBounded();
};

// Columns: raw request, expected status, expected Content-Range (empty when absent) and expected
// body.
void tst_httpserver::answers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("whole") << get("/ten") << 200 << QByteArray() << QByteArray("0123456789");
    QTest::newRow("query falls back to the path") << get("/ten?x=1") << 200 << QByteArray() << QByteArray("0123456789");
    QTest::newRow("open range") << get("/ten", "Range: bytes=4-\r\n") << 206 << QByteArray("bytes 4-9/10")
                                << QByteArray("456789");
    QTest::newRow("closed range") << get("/ten", "range: bytes=2-5\r\n") << 206 << QByteArray("bytes 2-5/10")
                                  << QByteArray("2345");
    // A start equal to the length, 10, has nothing to serve, so the reply carries only the total.
    QTest::newRow("range past the end") << get("/ten", "Range: bytes=10-\r\n") << 416 << QByteArray("bytes */10")
                                        << QByteArray();
    QTest::newRow("malformed range ignored")
        << get("/ten", "Range: bytes=x-\r\n") << 200 << QByteArray() << QByteArray("0123456789");
    QTest::newRow("range ignored by route")
        << get("/whole", "Range: bytes=4-\r\n") << 200 << QByteArray() << QByteArray("0123456789");
    QTest::newRow("unknown path") << get("/nothing") << 404 << QByteArray() << QByteArray("404 Not Found");
    QTest::newRow("error route") << get("/fail") << 500 << QByteArray() << QByteArray("oops");
    // HEAD expects an empty body yet a content-length of 10, checked below.
    QTest::newRow("head") << QByteArray("HEAD /ten HTTP/1.1\r\n\r\n") << 200 << QByteArray() << QByteArray();
    QTest::newRow("post refused") << QByteArray("POST /ten HTTP/1.1\r\nContent-Length: 2\r\n\r\nab") << 405
                                  << QByteArray() << QByteArray("only GET and HEAD");
}

void tst_httpserver::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(QByteArray, body);

    // A fresh server per row, so requests() holds only this row's request.
    HttpServerStandIn server;
    QVERIFY(server.listen());
    server.setBody("/ten", "0123456789");
    HttpServerStandIn::Route whole;
    whole.body = "0123456789";
    whole.honourRange = false;
    server.setRoute("/whole", whole);
    server.setError("/fail", 500, "oops");

    Response r = exchange(server.port(), request);
    QCOMPARE(r.status, status);
    QCOMPARE(r.headers.value("content-range"), contentRange);
    QCOMPARE(r.body, body);
    QVERIFY(r.closed);
    if (request.startsWith("HEAD"))
        QCOMPARE(r.headers.value("content-length"), QByteArray("10"));
    else
        QCOMPARE(r.headers.value("content-length").toInt(), body.size());

    QCOMPARE(server.requests().size(), 1);
    const HttpServerStandIn::Request seen = server.requests().at(0);
    // The recorded method and path must equal the request line up to " HTTP/", so the query row
    // expects "/ten?x=1" kept whole in path.
    QCOMPARE(seen.method + ' ' + seen.path, request.left(request.indexOf(" HTTP/")));
    // Lower-casing matches both "Range" and "range". The expected value is the text from after
    // "range: " up to the CR, e.g. "bytes=4-". The lookup with "RANGE" expects header names to
    // match regardless of case.
    const int at = request.toLower().indexOf("range: ");
    if (at >= 0)
        QCOMPARE(seen.header("RANGE"), request.mid(at + 7, request.indexOf('\r', at) - at - 7));
}

void tst_httpserver::stallKeepsTheConnectionOpenAndCutCloses()
{
    HttpServerStandIn server;
    QVERIFY(server.listen());
    // r is changed after the first setRoute, so the test relies on /stall keeping its stallAfter
    // of 300.
    HttpServerStandIn::Route r;
    r.body = QByteArray(1000, 'x');
    r.stallAfter = 300;
    r.faultyRequests = 1;
    server.setRoute("/stall", r);
    r.stallAfter = -1;
    r.cutAfter = 300;
    r.faultyRequests = -1; // every request
    server.setRoute("/cut", r);

    // The 300-byte limit ends the wait on a connection the server holds open. Without it, exchange
    // would time out after 5 s.
    Response stalled = exchange(server.port(), get("/stall"), 300);
    QCOMPARE(stalled.status, 200);
    QCOMPARE(stalled.headers.value("content-length"), QByteArray("1000"));
    QCOMPARE(stalled.body.size(), 300);
    // Still open although Content-Length promised 1000 and only 300 body bytes came.
    QVERIFY(!stalled.closed);
    // Only the first request stalls.
    QCOMPARE(exchange(server.port(), get("/stall")).body.size(), 1000);

    // The length header still says 1000, but the server closes after 300 bytes. Since
    // faultyRequests is -1, the second request is cut too.
    Response cut = exchange(server.port(), get("/cut"));
    QCOMPARE(cut.headers.value("content-length"), QByteArray("1000"));
    QCOMPARE(cut.body.size(), 300);
    QVERIFY(cut.closed);
    QCOMPARE(exchange(server.port(), get("/cut")).body.size(), 300);
}

void tst_httpserver::rangesAskedOnceEachInOrder()
{
    HttpServerStandIn server;
    QVERIFY(server.listen());
    server.setBody("/ten", "0123456789");
    server.setBody("/other", "x");
    for (const QByteArray &request :
         {get("/ten"), get("/ten", "Range: bytes=4-\r\n"), get("/ten"), get("/other", "Range: bytes=1-\r\n"),
          get("/ten", "Range: bytes=4-\r\n"), get("/ten", "Range: bytes=2-5\r\n")})
        QCOMPARE(exchange(server.port(), request).closed, true);
    // Per path in first-seen order, with a repeated range listed once. A request without Range
    // shows up as a null entry, also once.
    QCOMPARE(server.rangesAsked("/ten"), (QList<QByteArray>{QByteArray(), "bytes=4-", "bytes=2-5"}));
    // Null marks a request with no Range header, as opposed to an empty value.
    QVERIFY(server.rangesAsked("/ten").at(0).isNull());
    QCOMPARE(server.rangesAsked("/other"), QList<QByteArray>{"bytes=1-"});
    QVERIFY(server.rangesAsked("/none").isEmpty());
}

void tst_httpserver::bodiesWithoutALength()
{
    HttpServerStandIn server;
    QVERIFY(server.listen());
    // Letters cycling a to z, so an offset slip shows as mismatched content.
    QByteArray body(40000, Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char('a' + i % 26);
    // Both framings share one server, and each pass's setRoute replaces the routes of the pass
    // before.
    for (auto framing : {HttpServerStandIn::Framing::Close, HttpServerStandIn::Framing::Chunked}) {
        const bool chunked = framing == HttpServerStandIn::Framing::Chunked;
        HttpServerStandIn::Route r;
        r.body = body;
        r.framing = framing;
        server.setRoute("/whole", r);
        r.cutAfter = 20001;
        server.setRoute("/cut", r);

        const Response whole = exchange(server.port(), get("/whole"));
        const Response cut = exchange(server.port(), get("/cut"));
        for (const Response &answer : {whole, cut}) {
            QCOMPARE(answer.status, 200);
            QVERIFY(!answer.headers.contains("content-length"));
            QCOMPARE(answer.headers.value("transfer-encoding"), chunked ? QByteArray("chunked") : QByteArray());
            QVERIFY(answer.closed);
        }
        bool ended = false;
        // For Close framing, unchunk is not called, so ended stays false, which is what
        // chunked=false demands.
        QCOMPARE(chunked ? unchunk(whole.body, &ended) : whole.body, body);
        QCOMPARE(ended, chunked);
        // Cut inside a chunk: the data so far, and no last chunk.
        QCOMPARE(chunked ? unchunk(cut.body, &ended) : cut.body, body.left(20001));
        QVERIFY(!ended);
    }
}

void tst_httpserver::hostileRequestsAreBounded_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    // A header longer than MaxHeaderBytes with no blank line after it. A 431 is expected without
    // the request ever being completed.
    QTest::newRow("endless header") << "GET / HTTP/1.1\r\nX: " + QByteArray(HttpServerStandIn::MaxHeaderBytes + 10, 'a')
                                    << 431;
    QTest::newRow("huge body announced")
        << get("/ten", "Content-Length: " + QByteArray::number(HttpServerStandIn::MaxBodyBytes + 1) + "\r\n") << 413;
    // A negative length is refused with the same 413 as an oversized one.
    QTest::newRow("negative body length") << get("/ten", "Content-Length: -5\r\n") << 413;
    QTest::newRow("chunked body") << get("/ten", "Transfer-Encoding: chunked\r\n") << 501;
    // A request line that is not method, path and version.
    QTest::newRow("garbage") << QByteArray("\x01\x02 garbage\r\n\r\n") << 400;
    QTest::newRow("header without colon") << get("/ten", "nonsense\r\n") << 400;
}

void tst_httpserver::hostileRequestsAreBounded()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    HttpServerStandIn server;
    QVERIFY(server.listen());
    server.setBody("/ten", "0123456789");
    Response r = exchange(server.port(), request);
    QCOMPARE(r.status, status);
    QVERIFY(r.closed);
    // Refused requests are not recorded. QTRY_COMPARE polls until the server has dropped the
    // connection on its side.
    QVERIFY(server.requests().isEmpty());
    QTRY_COMPARE(server.openConnections(), 0);
}

QTEST_MAIN(tst_httpserver)
#include "tst_httpserver.moc"
