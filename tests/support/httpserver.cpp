/*
 * Serves one HTTP/1.1 request per connection from a local QTcpServer. Each accepted socket gets a
 * Connection entry with an idle timer. onReadyRead buffers bytes until the header ends and any
 * Content-Length body has arrived, then parses and records the request. answer picks a route: the
 * handler first, then the exact path, then the path without its query. It counts answers per path
 * to decide whether the route's misbehaviour applies, and send writes the response with range,
 * framing and encoding. The routes, served counts, connections and recorded requests are shared by
 * these steps, and every answer ends by closing the connection.
 */
#include "httpserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <zlib.h>

namespace {

// Maps the status codes used by routes and error answers to a reason phrase; any other code gets
// the generic "Status", so a route may use any number.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The Content-Encoding token; Identity yields a null array, and send only calls this for the other
// encodings.
QByteArray encodingName(HttpServerStandIn::Encoding e)
{
    switch (e) {
    case HttpServerStandIn::Encoding::Gzip:
        return "gzip";
    case HttpServerStandIn::Encoding::Deflate:
        return "deflate";
    case HttpServerStandIn::Encoding::Identity:
        break;
    }
    return QByteArray();
}

// Feeds `total` bytes, produced chunk by chunk by `next`, through deflate.
QByteArray deflateStream(HttpServerStandIn::Encoding encoding, qint64 total,
                         const std::function<QByteArray(qint64 offset, qint64 max)> &next)
{
    // Zero-initialised so zalloc, zfree and opaque are null and zlib uses its default allocator.
    z_stream zs = {};
    // 15 + 16 writes the gzip wrapper, 15 the zlib one.
    int bits = encoding == HttpServerStandIn::Encoding::Gzip ? 15 + 16 : 15;
    // Compression level 9 with memory level 8; if initialisation fails, the body is an empty
    // array.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out;
    char buf[64 * 1024];
    qint64 offset = 0;
    int rc = Z_OK;
    do {
        // Input arrives in pieces of at most 1 MiB, so the plain bytes never need to exist all at
        // once; once offset reaches total an empty piece is passed, and with total 0 the very
        // first pass is already empty.
        QByteArray chunk = offset < total ? next(offset, qMin<qint64>(total - offset, 1 << 20)) : QByteArray();
        offset += chunk.size();
        // Z_FINISH goes with the last piece and with every later pass, until deflate reports the
        // end of the stream.
        int flush = offset >= total ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef *>(chunk.data());
        zs.avail_in = uInt(chunk.size());
        // Keeps draining while deflate fills the whole 64 KiB buffer, since a full buffer means
        // more output may be pending.
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buf);
            zs.avail_out = sizeof buf;
            rc = deflate(&zs, flush);
            out.append(buf, int(sizeof buf - zs.avail_out));
        } while (zs.avail_out == 0);
    } while (rc != Z_STREAM_END && rc != Z_STREAM_ERROR);
    // Frees zlib's state on every path that got past a successful init.
    deflateEnd(&zs);
    return out;
}

} // namespace

QByteArray HttpServerStandIn::Request::header(const QByteArray &name) const
{
    for (const Header &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

// The server is parented to this object, so it is deleted along with it.
HttpServerStandIn::HttpServerStandIn(QObject *parent) : QObject(parent), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &HttpServerStandIn::onNewConnection);
}

// Aborts every client socket; their deletion is deferred through deleteLater.
HttpServerStandIn::~HttpServerStandIn()
{
    disconnectClients();
}

bool HttpServerStandIn::listen(quint16 port, const QHostAddress &address)
{
    return server->listen(address, port);
}

quint16 HttpServerStandIn::port() const
{
    return server->serverPort();
}

QString HttpServerStandIn::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void HttpServerStandIn::setRoute(const QByteArray &path, const Route &route)
{
    routes.insert(path, route);
    // Replacing a route resets its served count, so faultyRequests counts from zero again for the
    // new route.
    served.remove(path);
}

void HttpServerStandIn::setBody(const QByteArray &path, const QByteArray &body, const QByteArray &contentType)
{
    Route r;
    r.body = body;
    if (!contentType.isEmpty())
        r.addHeader("Content-Type", contentType);
    setRoute(path, r);
}

void HttpServerStandIn::setError(const QByteArray &path, int status, const QByteArray &body)
{
    Route r;
    r.status = status;
    // A null body becomes text such as "404 Not Found"; an empty but non-null body stays empty.
    r.body = body.isNull() ? QByteArray::number(status) + ' ' + reasonPhrase(status) : body;
    r.addHeader("Content-Type", "text/plain");
    setRoute(path, r);
}

void HttpServerStandIn::setCompressed(const QByteArray &path, const QByteArray &plain, Encoding encoding)
{
    Route r;
    // The stored body is already compressed; the route's encoding makes send add the matching
    // Content-Encoding.
    r.body = compress(plain, encoding);
    r.encoding = encoding;
    setRoute(path, r);
}

void HttpServerStandIn::setOversizedCompressed(const QByteArray &path, qint64 plainSize, Encoding encoding)
{
    // One MiB of zeros; deflateStream never asks for more than 1 MiB, so each call gets a slice of
    // it, and a plainSize of 1 GiB takes 1024 slices.
    const QByteArray zeros(1 << 20, '\0');
    Route r;
    r.body = deflateStream(encoding, plainSize, [&](qint64, qint64 max) { return zeros.left(int(max)); });
    r.encoding = encoding;
    setRoute(path, r);
}

void HttpServerStandIn::removeRoute(const QByteArray &path)
{
    routes.remove(path);
    served.remove(path);
}

HttpServerStandIn::Route *HttpServerStandIn::route(const QByteArray &path)
{
    auto it = routes.find(path);
    // The pointer refers to the stored route, so edits through it affect later answers.
    return it == routes.end() ? nullptr : &it.value();
}

void HttpServerStandIn::setDelay(const QByteArray &path, int delayMs)
{
    // Does nothing for a path without a route.
    if (Route *r = route(path))
        r->delayMs = delayMs;
}

QList<QPair<QByteArray, QByteArray>> HttpServerStandIn::rangeLog() const
{
    QList<QPair<QByteArray, QByteArray>> out;
    for (const Request &r : requests_)
        out.append(qMakePair(r.path, r.header("Range")));
    return out;
}

QList<HttpServerStandIn::Request> HttpServerStandIn::requestsFor(const QByteArray &path) const
{
    QList<Request> out;
    for (const Request &r : requests_) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

QList<QByteArray> HttpServerStandIn::rangesAsked(const QByteArray &path) const
{
    QList<QByteArray> out;
    for (const Request &r : requests_) {
        if (r.path != path)
            continue;
        const QByteArray range = r.header("Range");
        // A value counts as seen only when both its bytes and its nullness match, so a missing
        // Range (null) and an empty "Range:" stay separate entries.
        const bool seen = std::any_of(out.cbegin(), out.cend(),
                                      [&](const QByteArray &v) { return v.isNull() == range.isNull() && v == range; });
        if (!seen)
            out.append(range);
    }
    return out;
}

bool HttpServerStandIn::waitForRequests(int count, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QSignalSpy spy(this, &HttpServerStandIn::requestReceived);
    while (requests_.size() < count) {
        qint64 left = timeoutMs - t.elapsed();
        // Each pass waits for one more requestReceived with the time that remains; on timeout, the
        // count is checked once more.
        if (left <= 0 || !spy.wait(int(left)))
            return requests_.size() >= count;
    }
    return true;
}

void HttpServerStandIn::disconnectClients()
{
    // Takes a copy of the keys, because closeConnection erases entries from the map during the
    // loop.
    const QList<QTcpSocket *> sockets = connections.keys();
    for (QTcpSocket *s : sockets)
        closeConnection(s);
}

QByteArray HttpServerStandIn::compress(const QByteArray &plain, Encoding encoding)
{
    if (encoding == Encoding::Identity)
        return plain;
    return deflateStream(encoding, plain.size(),
                         [&](qint64 offset, qint64 max) { return plain.mid(int(offset), int(max)); });
}

void HttpServerStandIn::onNewConnection()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        // Once MaxConnections sockets are open, each new one is aborted at once and never
        // recorded.
        if (connections.size() >= MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Connection c;
        // Parented to the socket, so it dies with it. It restarts on every read and stops when a
        // request is complete, so only a silent or half-sent request is closed after
        // IdleTimeoutMs.
        c.idle = new QTimer(socket);
        c.idle->setSingleShot(true);
        c.idle->setInterval(IdleTimeoutMs);
        connect(c.idle, &QTimer::timeout, this, [this, socket] { closeConnection(socket); });
        c.idle->start();
        connections.insert(socket, c);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { closeConnection(socket); });
        // Bytes may have arrived before readyRead was connected; reading them now means they do
        // not wait for another signal.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void HttpServerStandIn::closeConnection(QTcpSocket *socket)
{
    auto it = connections.find(socket);
    if (it == connections.end())
        return;
    // Erased before the abort, so a disconnected signal or a second call finds nothing and
    // returns; disconnect(this) also drops the lambdas set up in onNewConnection.
    connections.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void HttpServerStandIn::sendSimple(QTcpSocket *socket, int status, const QByteArray &body)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                      "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    // Marks the connection answered so later bytes are discarded; disconnectFromHost lets the
    // write drain, and the resulting disconnected signal calls closeConnection.
    connections[socket].answered = true;
    socket->disconnectFromHost();
}

void HttpServerStandIn::onReadyRead(QTcpSocket *socket)
{
    auto it = connections.find(socket);
    if (it == connections.end())
        return;
    Connection &c = it.value();
    if (c.answered) {
        // One request per connection; anything after it is dropped unread.
        socket->readAll();
        return;
    }
    c.idle->start();
    // Reads at most one byte past the largest header plus body allowed, so the buffer stays
    // bounded at 16 KiB + 64 KiB + 1.
    c.buffer += socket->read(MaxHeaderBytes + MaxBodyBytes + 1 - c.buffer.size());

    int end = c.buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // With no blank line yet, a buffer over 16 KiB can no longer hold an acceptable header.
        if (c.buffer.size() > MaxHeaderBytes)
            sendSimple(socket, 431, "request header too large");
        return;
    }
    if (end > MaxHeaderBytes) {
        sendSimple(socket, 431, "request header too large");
        return;
    }

    // Splits on '\n' and later trims each line, so both CRLF and bare LF lines parse.
    const QList<QByteArray> lines = c.buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    // Needs exactly a method, a target and an "HTTP/1." version, so a target containing spaces
    // fails.
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.") || first[0].isEmpty() || first[1].isEmpty()) {
        sendSimple(socket, 400, "bad request line");
        return;
    }
    Request req;
    req.method = first[0];
    req.path = first[1];
    if (req.path.startsWith("http://")) {
        int slash = req.path.indexOf('/', 7);
        req.path = slash < 0 ? QByteArray("/") : req.path.mid(slash);
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        int colon = line.indexOf(':');
        if (colon <= 0) {
            sendSimple(socket, 400, "bad header line");
            return;
        }
        req.headers.append(Header(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    }
    if (!req.header("Transfer-Encoding").isNull()) {
        sendSimple(socket, 501, "request bodies must carry Content-Length");
        return;
    }
    const QByteArray lengthText = req.header("Content-Length");
    if (!lengthText.isNull()) {
        bool ok = false;
        qint64 length = lengthText.toLongLong(&ok);
        // A non-numeric, negative or over-64 KiB length all get 413.
        if (!ok || length < 0 || length > MaxBodyBytes) {
            sendSimple(socket, 413, "request body too large");
            return;
        }
        // The body starts 4 bytes past end, after "\r\n\r\n"; the idle timer was restarted above,
        // so a body that never completes still times out.
        if (c.buffer.size() - (end + 4) < length)
            return; // wait for the rest of the body
        req.body = c.buffer.mid(end + 4, int(length));
    }
    c.buffer.clear();
    c.answered = true;
    c.idle->stop();
    // Recorded before the answer and signalled after it, so a test woken by requestReceived
    // already finds the request in requests().
    requests_.append(req);
    answer(socket, req);
    emit requestReceived(req.method, req.path);
}

void HttpServerStandIn::answer(QTcpSocket *socket, const Request &req)
{
    // The method is checked before the handler, so neither the handler nor the routes ever see
    // other methods.
    if (req.method != "GET" && req.method != "HEAD") {
        sendSimple(socket, 405, "only GET and HEAD");
        return;
    }
    Route r;
    bool found = handler_ && handler_(req, &r);
    QByteArray key = req.path;
    if (!found) {
        // Falls back to the path without its query only when the full path has no route: "/f?x=1"
        // uses "/f" unless "/f?x=1" itself is mapped.
        auto it = routes.find(key);
        if (it == routes.end()) {
            int q = key.indexOf('?');
            if (q >= 0) {
                key = key.left(q);
                it = routes.find(key);
            }
        }
        if (it == routes.end()) {
            sendSimple(socket, 404, "404 Not Found");
            return;
        }
        r = it.value();
    }
    // Counted under the key that matched, and under the full path for a handler's answer. With
    // faultyRequests 2, answers nth 0 and 1 misbehave and the third is normal; -1 makes every
    // answer faulty.
    const int nth = served.value(key, 0);
    served.insert(key, nth + 1);
    const bool faulty = r.faultyRequests < 0 || nth < r.faultyRequests;
    if (r.delayMs > 0) {
        QPointer<QTcpSocket> s(socket);
        // The request and route are copied into the lambda, so route changes made meanwhile do not
        // alter a pending answer; the QPointer and map check skip sockets that closed in the
        // meantime.
        QTimer::singleShot(r.delayMs, this, [this, s, req, r, faulty] {
            if (s && connections.contains(s.data()))
                send(s.data(), req, r, faulty);
        });
        return;
    }
    send(socket, req, r, faulty);
}

void HttpServerStandIn::send(QTcpSocket *socket, const Request &req, const Route &r, bool faulty)
{
    int status = r.status;
    QByteArray body = r.body;
    QList<Header> headers = r.headers;
    const qint64 full = r.body.size();
    const QByteArray range = req.header("Range");
    // Only 200 routes that honour Range take part, and status, body and headers are local copies
    // decided per request.
    if (status == 200 && r.honourRange && range.startsWith("bytes=")) {
        // Only one range of the forms "N-" and "N-M"; anything else is ignored.
        const QList<QByteArray> ends = range.mid(6).trimmed().split('-');
        bool okFrom = false, okTo = true;
        qint64 from = ends.size() == 2 ? ends[0].toLongLong(&okFrom) : -1;
        qint64 to = full - 1;
        if (ends.size() == 2 && !ends[1].isEmpty())
            to = qMin(ends[1].toLongLong(&okTo), full - 1);
        if (okFrom && okTo && from >= 0 && !ends[0].isEmpty()) {
            if (from >= full || to < from) {
                status = 416;
                body.clear();
                headers.append(Header("Content-Range", "bytes */" + QByteArray::number(full)));
            } else {
                status = 206;
                body = r.body.mid(int(from), int(to - from + 1));
                headers.append(Header("Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                                           QByteArray::number(to) + '/' + QByteArray::number(full)));
            }
        }
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    // The length counts the possibly ranged body and is fixed before HEAD empties it, so a HEAD
    // answer announces what a GET would get; Close framing adds no length, because the close ends
    // the body.
    if (r.framing == Framing::Length)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    else if (r.framing == Framing::Chunked)
        head += "Transfer-Encoding: chunked\r\n";
    if (r.encoding != Encoding::Identity)
        head += "Content-Encoding: " + encodingName(r.encoding) + "\r\n";
    // Follows the route's own status, so a 206 or 416 answer also carries Accept-Ranges.
    if (r.honourRange && r.status == 200)
        head += "Accept-Ranges: bytes\r\n";
    for (const Header &h : headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "Connection: close\r\n\r\n";

    if (req.method == "HEAD")
        body.clear();
    socket->write(head);
    // The body as framed; a break after n body bytes falls inside a chunk.
    const auto framed = [&](qint64 n) {
        const QByteArray part = body.left(int(qMin<qint64>(n, body.size())));
        if (r.framing != Framing::Chunked)
            return part;
        QByteArray out;
        const int chunkSize = 16 * 1024;
        // Chunks are 16 KiB with hexadecimal sizes. For a 40000-byte body broken after 20000
        // bytes, out holds one full "4000" chunk, then the header "4000" and the 3616 bytes up to
        // the break.
        for (int at = 0; at < body.size(); at += chunkSize) {
            const int size = qMin(chunkSize, body.size() - at);
            out += QByteArray::number(size, 16) + "\r\n";
            if (at + size > part.size())
                return out + part.mid(at);
            out += part.mid(at, size) + "\r\n";
        }
        // The terminating zero-size chunk is written only when no break came first.
        return out + "0\r\n\r\n";
    };
    // A stall takes precedence over a cut. The idle timer stopped when the request completed, so a
    // stalled connection stays open until the client closes it or disconnectClients runs.
    if (faulty && r.stallAfter >= 0) {
        socket->write(framed(r.stallAfter));
        return; // silent from here on; the client has to give up
    }
    if (faulty && r.cutAfter >= 0) {
        socket->write(framed(r.cutAfter));
        socket->disconnectFromHost();
        return;
    }
    // A normal answer writes the whole framed body and then closes the connection.
    socket->write(framed(body.size()));
    socket->disconnectFromHost();
}
