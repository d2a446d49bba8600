#include "network.h"

#include "platform.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <climits>
#include <zlib.h>

struct StreamInflater::State {
    z_stream zs = {};
    char out[64 * 1024];
};

StreamInflater::StreamInflater() : state(new State) {}

StreamInflater::~StreamInflater()
{
    reset();
}

void StreamInflater::reset()
{
    if (running)
        inflateEnd(&state->zs);
    running = false;
    status = Status::More;
}

bool StreamInflater::begin(int windowBits)
{
    reset();
    state->zs = z_stream();
    running = inflateInit2(&state->zs, windowBits) == Z_OK;
    status = running ? Status::More : Status::Bad;
    return running;
}

StreamInflater::Status StreamInflater::feed(const char *data, qint64 size, const Sink &sink)
{
    if (!running || status != Status::More)
        return status;
    z_stream &zs = state->zs;
    while (size > 0) {
        const uInt piece = uInt(qMin<qint64>(size, 1 << 30));
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        zs.avail_in = piece;
        int rc = Z_OK;
        do {
            zs.next_out = reinterpret_cast<Bytef *>(state->out);
            zs.avail_out = sizeof state->out;
            rc = inflate(&zs, Z_NO_FLUSH);
            // Z_BUF_ERROR with a whole output buffer free: the input is used up.
            if (rc == Z_BUF_ERROR && zs.avail_out == sizeof state->out)
                break;
            if (rc != Z_OK && rc != Z_STREAM_END)
                return status = Status::Bad;
            const int produced = int(sizeof state->out - zs.avail_out);
            if (produced > 0 && !sink(state->out, produced))
                return status = Status::Stopped;
        } while (rc != Z_STREAM_END && (zs.avail_in > 0 || zs.avail_out == 0));
        if (rc == Z_STREAM_END)
            return status = Status::End;
        data += piece;
        size -= piece;
    }
    return status;
}

namespace {

InflateResult inflateRun(const QByteArray &data, int windowBits, qint64 limit, QByteArray *out)
{
    StreamInflater inflater;
    if (!inflater.begin(windowBits))
        return InflateResult::NotCompressed;
    QByteArray result;
    const auto status = inflater.feed(data.constData(), data.size(), [&](const char *piece, int size) {
        if (result.size() + qint64(size) > limit)
            return false;
        result.append(piece, size);
        return true;
    });
    switch (status) {
    case StreamInflater::Status::End:
        *out = result;
        return InflateResult::Ok;
    case StreamInflater::Status::Stopped:
        return InflateResult::TooBig;
    default:
        // Also a stream that ends before it is complete.
        return InflateResult::NotCompressed;
    }
}

// The two header bytes of a zlib stream.
bool zlibHeader(uchar cmf, uchar flg)
{
    return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

// "bytes a-b/c" -> a, or -1.
qint64 contentRangeStart(const QByteArray &value)
{
    QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return -1;
    v = v.mid(6).trimmed();
    const int dash = v.indexOf('-');
    if (dash <= 0)
        return -1;
    bool ok = false;
    const qint64 start = v.left(dash).toLongLong(&ok);
    return ok && start >= 0 ? start : -1;
}

QString tooBig(qint64 limit)
{
    return network::tr("body unpacks to more than %1 bytes").arg(limit);
}

QString tooLarge(qint64 limit)
{
    return network::tr("body larger than %1 bytes").arg(limit);
}

QString damagedBody()
{
    return network::tr("damaged compressed body");
}

bool identity(const QByteArray &contentEncoding)
{
    const QByteArray e = contentEncoding.trimmed();
    return e.isEmpty() || e.compare("identity", Qt::CaseInsensitive) == 0;
}

// Whether a later answer can continue the bytes of this one with "Range":
// not those of a body compressed as it is sent, whose answer states no
// length.
bool continuable(const QNetworkReply *reply, const QByteArray &contentEncoding)
{
    return identity(contentEncoding) || reply->hasRawHeader("Content-Length");
}

// The stated Content-Length of the answer, or -1.
qint64 statedLength(const QNetworkReply *reply)
{
    bool ok = false;
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

} // namespace

// Takes a body's Content-Encoding off as its bytes come; a body sent as it
// is passes through.
class network::Decoder {
public:
    // Starts a body with this Content-Encoding; false for one it cannot take off.
    bool begin(const QByteArray &contentEncoding)
    {
        encoding = contentEncoding.trimmed().toLower();
        inflater.reset();
        lead.clear();
        bad = false;
        coded = !identity(encoding);
        return !coded || encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate";
    }
    bool decodes() const { return coded; }
    // Bytes of the representation, in order; what they decode to goes to the
    // sink. False when the sink refused or the bytes are damaged.
    bool feed(const char *data, qint64 n, const StreamInflater::Sink &sink)
    {
        if (!coded) {
            while (n > 0) {
                const int piece = int(qMin<qint64>(n, 1 << 30));
                if (!sink(data, piece))
                    return false;
                data += piece;
                n -= piece;
            }
            return true;
        }
        if (!inflater.active()) {
            // A "deflate" body may lack the zlib wrapper; its first two
            // bytes tell.
            if (encoding == "deflate" && lead.size() + n < 2) {
                lead.append(data, int(n));
                return true;
            }
            int bits = 15 + 16;
            if (encoding == "deflate") {
                const char b0 = lead.isEmpty() ? data[0] : lead.at(0);
                const char b1 = lead.isEmpty() ? data[1] : data[0];
                bits = zlibHeader(uchar(b0), uchar(b1)) ? 15 : -15;
            }
            if (!inflater.begin(bits)) {
                bad = true;
                return false;
            }
            const QByteArray first = lead;
            lead.clear();
            if (!first.isEmpty() && !run(first.constData(), first.size(), sink))
                return false;
        }
        return run(data, n, sink);
    }
    // Whether the bytes so far are the whole stream.
    bool complete() const { return !coded || inflater.ended(); }
    bool damaged() const { return bad; }

private:
    bool run(const char *data, qint64 n, const StreamInflater::Sink &sink)
    {
        const auto status = inflater.feed(data, n, sink);
        bad = bad || status == StreamInflater::Status::Bad;
        return status == StreamInflater::Status::More || status == StreamInflater::Status::End;
    }

    QByteArray encoding;
    bool coded = false;
    bool bad = false;
    StreamInflater inflater;
    QByteArray lead; // first bytes of the representation, until they tell a format
};

// A body on its way into a file: the bytes as they come off the wire have
// their Content-Encoding taken off, are counted and written, and a body that
// is a compressed block (4-byte length, not trusted, and a zlib stream) is
// unpacked beside them as well. Which of the two files is the document is
// known only at the end: a block that turns out damaged is kept as it came.
class network::FileBody {
public:
    FileBody(const QString &path, qint64 limit) : path(path), limit(limit) {}
    ~FileBody()
    {
        raw.close();
        unpacked.close();
        QFile::remove(unpackedPath());
        if (!delivered)
            QFile::remove(path);
    }

    // Empties the file for a representation with this Content-Encoding.
    void restart(const QByteArray &contentEncoding)
    {
        error.clear();
        wire = 0;
        size = 0;
        head.clear();
        unpackedSize = 0;
        dropBlock();
        blockState = Block::Undecided;
        raw.close();
        raw.setFileName(path);
        if (!raw.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return setError(network::tr("cannot write %1: %2").arg(path, raw.errorString()));
        if (!decoder.begin(contentEncoding))
            setError(network::tr("unknown Content-Encoding %1")
                         .arg(QString::fromLatin1(contentEncoding.trimmed().left(40))));
    }

    // Bytes of the representation, in order.
    void take(const char *data, qint64 n)
    {
        if (!error.isEmpty() || n <= 0)
            return;
        wire += n;
        if (!decoder.decodes())
            return body(data, n);
        const bool fed = decoder.feed(data, n, [this](const char *piece, int count) {
            if (size + count > limit) {
                setError(tooBig(limit));
                return false;
            }
            body(piece, count);
            return error.isEmpty();
        });
        if (!fed && decoder.damaged())
            setError(damagedBody());
    }

    bool complete() const { return decoder.complete(); }
    bool damaged() const { return decoder.damaged(); }

    // Closes the file after the last byte; true when it holds the document.
    bool finish()
    {
        if (error.isEmpty() && !decoder.complete())
            setError(damagedBody());
        if (!error.isEmpty())
            return false;
        raw.close();
        if (blockState == Block::Candidate && block.ended()) {
            unpacked.close();
            QString why;
            if (!platform::replaceFile(unpackedPath(), path, &why)) {
                setError(network::tr("cannot write %1: %2").arg(path, why));
                return false;
            }
        }
        dropBlock();
        delivered = true;
        return true;
    }

    const QString path;
    const qint64 limit;
    qint64 wire = 0; // bytes of the representation ("Range" counts these)
    qint64 size = 0; // bytes of the body, Content-Encoding taken off
    QString error;

private:
    enum class Block { Undecided, Candidate, Plain };

    QString unpackedPath() const { return path + QStringLiteral(".unpacked"); }
    void setError(const QString &text)
    {
        if (error.isEmpty())
            error = text;
    }
    void dropBlock()
    {
        block.reset();
        if (unpacked.isOpen()) {
            unpacked.close();
            QFile::remove(unpackedPath());
        }
    }
    bool write(QFile &file, const char *data, qint64 n)
    {
        if (file.write(data, n) == n)
            return true;
        setError(network::tr("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        return false;
    }

    void body(const char *data, qint64 n)
    {
        size += n;
        // Also the largest size `information` can tell.
        if (size > qMin<qint64>(limit, INT_MAX))
            return setError(tooLarge(qMin<qint64>(limit, INT_MAX)));
        if (!write(raw, data, n))
            return;
        if (blockState == Block::Undecided) {
            const qint64 used = qMin<qint64>(n, 6 - head.size());
            head.append(data, int(used));
            data += used;
            n -= used;
            if (head.size() < 6)
                return;
            if (!zlibHeader(uchar(head.at(4)), uchar(head.at(5)))) {
                blockState = Block::Plain;
                return;
            }
            unpacked.setFileName(unpackedPath());
            if (!unpacked.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) || !block.begin(15))
                return setError(network::tr("cannot write %1: %2").arg(unpackedPath(), unpacked.errorString()));
            blockState = Block::Candidate;
            unpackBlock(head.constData() + 4, 2);
        }
        if (blockState == Block::Candidate && n > 0)
            unpackBlock(data, n);
    }

    void unpackBlock(const char *data, qint64 n)
    {
        if (block.ended())
            return;
        const auto status = block.feed(data, n, [this](const char *piece, int count) {
            if (unpackedSize + count > limit) {
                setError(tooBig(limit));
                return false;
            }
            unpackedSize += count;
            return write(unpacked, piece, count);
        });
        if (status == StreamInflater::Status::Bad) {
            // Not a block after all: the body stays as it came.
            dropBlock();
            blockState = Block::Plain;
        }
    }

    QFile raw;
    QFile unpacked;
    Decoder decoder;
    QByteArray head; // first bytes of the body, until they tell a block
    Block blockState = Block::Undecided;
    StreamInflater block;
    qint64 unpackedSize = 0;
    bool delivered = false;
};

InflateResult inflateCapped(const QByteArray &data, InflateFormat format, qint64 limit, QByteArray *out)
{
    if (data.isEmpty())
        return InflateResult::NotCompressed;
    const int bits = format == InflateFormat::Gzip ? 15 + 16 : 15;
    InflateResult r = inflateRun(data, bits, limit, out);
    if (r == InflateResult::NotCompressed && format == InflateFormat::Deflate)
        r = inflateRun(data, -15, limit, out);
    return r;
}

network::network() : manager(new QNetworkAccessManager)
{
    connect(manager, &QNetworkAccessManager::finished, this, &network::finished);
}

network::~network()
{
    delete stallTimer;
    // Nothing may call back into a half-destroyed downloader while the
    // manager takes its replies with it.
    manager->disconnect(this);
    for (auto it = replies.constBegin(); it != replies.constEnd(); ++it)
        it.key()->disconnect(this);
    delete manager;
}

uint network::get(const QString &url)
{
    return request(QNetworkRequest(QUrl(url)));
}

uint network::request(const QNetworkRequest &request)
{
    return start(request, QString());
}

uint network::download(const QString &url, const QString &path)
{
    return start(QNetworkRequest(QUrl(url)), path);
}

uint network::start(const QNetworkRequest &request, const QString &path)
{
    Download d;
    d.request = request;
    // Asking for compressed bodies ourselves stops Qt from unpacking them
    // without a limit; the body is unpacked here, with one.
    if (!d.request.hasRawHeader("Accept-Encoding"))
        d.request.setRawHeader("Accept-Encoding", "gzip, deflate");
    if (!path.isEmpty())
        d.file = std::make_shared<FileBody>(path, inflateLimit);
    else
        d.decoder = std::make_shared<Decoder>();
    const uint id = nextId;
    auto it = downloads.insert(id, d);
    issue(id, it.value(), false);
    return id;
}

qint64 network::kept(const Download &d)
{
    return d.file ? d.file->wire : d.wire;
}

uint network::issue(uint id, Download &d, bool ranged)
{
    if (ranged && !d.continuable) {
        // A body compressed as it is sent may come out in other bytes next
        // time: a part of it could not continue what was kept.
        if (kept(d) > 0)
            restartBody(d, d.encoding);
        ranged = false;
    }
    QNetworkRequest req = d.request;
    if (ranged)
        req.setRawHeader("Range", "bytes=" + QByteArray::number(kept(d)) + '-');
    QNetworkReply *reply = manager->get(req);
    // A body bound for a file passes through a bounded buffer.
    if (d.file)
        reply->setReadBufferSize(FileReadBuffer);
    connect(reply, &QNetworkReply::downloadProgress, this, &network::downloadProgress);
    // Qt reports progress at most every 100 ms; every arrival is life.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { dataArrived(reply); });
    connect(reply, &QNetworkReply::errorOccurred, this, &network::error);
    const uint requestId = nextId++;
    replies.insert(reply, id);
    d.reply = reply;
    d.ranged = ranged;
    d.keptAtIssue = kept(d);
    d.verdict = Verdict::Unread;
    d.refusal.clear();
    d.clock = Stopwatch();
    return requestId;
}

network::State network::state(uint id) const
{
    auto it = downloads.find(id);
    if (it == downloads.end())
        return State::None;
    if (it->suspended)
        return State::Suspended;
    return it->waiting ? State::Waiting : State::Running;
}

qint64 network::received(uint id) const
{
    auto it = downloads.find(id);
    if (it == downloads.end())
        return 0;
    const Download &d = it.value();
    if (!d.reply || d.verdict == Verdict::Refused)
        return kept(d);
    if (d.verdict == Verdict::Taken)
        return kept(d) + d.reply->bytesAvailable();
    const qint64 offset = offsetOf(d, d.reply);
    return offset < 0 ? kept(d) : offset + d.reply->bytesAvailable();
}

qint64 network::offsetOf(const Download &d, QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200)
        return 0;
    if (status == 206 && d.ranged)
        return d.keptAtIssue;
    return -1;
}

void network::dataArrived(QNetworkReply *reply)
{
    const uint id = replies.value(reply);
    auto it = downloads.find(id);
    if (it == downloads.end() || it->reply != reply)
        return;
    Download &d = it.value();
    if (offsetOf(d, reply) >= 0)
        d.clock = Stopwatch();
    keepBytes(d, reply);
    const QString problem = bodyError(d);
    if (!problem.isEmpty())
        fail(id, problem);
}

void network::setCheckInterval(int ms)
{
    checkIntervalMs = ms;
    if (stallTimer)
        stallTimer->setInterval(ms);
}

bool network::completedByRange(const Download &d, QNetworkReply *reply)
{
    if (!d.ranged || kept(d) == 0 || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 416)
        return false;
    const QByteArray range = reply->rawHeader("Content-Range").trimmed();
    if (!range.startsWith("bytes */"))
        return false;
    bool ok = false;
    const qint64 full = range.mid(8).trimmed().toLongLong(&ok);
    return ok && full == kept(d);
}

void network::startTimeoutCheck()
{
    if (stallTimer)
        return;
    stallTimer = new QTimer;
    connect(stallTimer, &QTimer::timeout, this, &network::timeoutCheck);
    stallTimer->start(checkIntervalMs);
}

void network::restartBody(Download &d, const QByteArray &encoding)
{
    d.encoding = encoding;
    if (d.file) {
        d.file->restart(encoding);
        return;
    }
    d.held.clear();
    d.wire = 0;
    d.error.clear();
    if (!d.decoder->begin(encoding))
        d.error = tr("unknown Content-Encoding %1").arg(QString::fromLatin1(encoding.trimmed().left(40)));
}

QString network::bodyError(const Download &d)
{
    return d.file ? d.file->error : d.error;
}

qint64 network::bodySize(const Download &d)
{
    return d.file ? d.file->size : d.held.size();
}

bool network::bodyComplete(const Download &d)
{
    return d.file ? d.file->complete() : d.decoder->complete();
}

bool network::bodyDamaged(const Download &d)
{
    return d.file ? d.file->damaged() : d.decoder->damaged();
}

QString network::keepBytes(Download &d, QNetworkReply *reply)
{
    if (d.verdict == Verdict::Unread) {
        // The status decides once per reply where its bytes go.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray encoding = reply->rawHeader("Content-Encoding");
        if (status == 200) {
            // A whole document: whatever was kept is superseded, also when
            // the server ignored our "Range".
            restartBody(d, encoding);
            d.continuable = continuable(reply, encoding);
            d.verdict = Verdict::Taken;
        } else if (status == 206 && d.ranged) {
            if (contentRangeStart(reply->rawHeader("Content-Range")) != kept(d) ||
                (kept(d) > 0 && encoding != d.encoding)) {
                d.refusal = tr("the answer does not continue the document");
            } else {
                if (kept(d) == 0) {
                    restartBody(d, encoding);
                    d.continuable = continuable(reply, encoding);
                }
                d.verdict = Verdict::Taken;
            }
        } else {
            d.refusal = status == 0 ? tr("no HTTP answer") : tr("HTTP status %1").arg(status);
        }
        if (d.verdict == Verdict::Unread) {
            d.verdict = Verdict::Refused;
            // A server that answers a continuation with anything but the
            // part asked for may refuse it every time while it would send the
            // whole document: the kept part ends here. Only a lost connection
            // (no answer at all) keeps it.
            if (d.ranged && status != 0 && kept(d) > 0 && !completedByRange(d, reply)) {
                startOver(d);
                d.refusal += tr("; the whole document is asked for again");
            }
        }
    }
    if (d.verdict == Verdict::Refused) {
        reply->readAll();
        return d.refusal;
    }
    if (!d.file) {
        const QByteArray bytes = reply->readAll();
        d.wire += bytes.size();
        if (!d.error.isEmpty() || bytes.isEmpty())
            return QString();
        if (d.wire > inflateLimit) {
            d.error = tooLarge(inflateLimit);
            return QString();
        }
        if (!d.decoder->decodes()) {
            // Sent as it is (bounded above): kept as it came, shared rather
            // than copied.
            d.held += bytes;
            return QString();
        }
        const bool fed = d.decoder->feed(bytes.constData(), bytes.size(), [&](const char *piece, int count) {
            if (d.held.size() + qint64(count) > inflateLimit) {
                d.error = tooBig(inflateLimit);
                return false;
            }
            d.held.append(piece, count);
            return true;
        });
        if (!fed && d.error.isEmpty())
            d.error = damagedBody();
    } else {
        if (chunk.isEmpty())
            chunk.resize(256 * 1024);
        qint64 n = 0;
        while (d.file->error.isEmpty() && (n = reply->read(chunk.data(), chunk.size())) > 0)
            d.file->take(chunk.constData(), n);
    }
    if (bodyDamaged(d) && offsetOf(d, reply) > 0) {
        d.verdict = Verdict::Refused;
        d.refusal = startOver(d);
        reply->readAll();
        return d.refusal;
    }
    return QString();
}

QString network::startOver(Download &d)
{
    restartBody(d, d.encoding);
    d.continuable = false;
    return tr("the answer does not continue the document");
}

void network::abandon(QNetworkReply *reply)
{
    reply->disconnect(this);
    if (reply->isFinished()) {
        replies.remove(reply);
        failedReplies.remove(reply);
        reply->deleteLater();
        return;
    }
    abandoned.insert(reply);
    reply->abort(); // finishes at once; finished() drops and deletes it
}

bool network::suspend(uint id)
{
    auto it = downloads.find(id);
    if (it == downloads.end() || it->suspended)
        return false;
    Download &d = it.value();
    if (d.reply) {
        QNetworkReply *reply = d.reply;
        d.reply = nullptr;
        keepBytes(d, reply);
        abandon(reply);
    }
    d.waiting = false;
    d.suspended = true;
    ++d.serial;
    return true;
}

bool network::resume(uint id)
{
    auto it = downloads.find(id);
    if (it == downloads.end() || !it->suspended)
        return false;
    it->suspended = false;
    // A file that could not take the bytes kept at the pause ends it here.
    const QString problem = bodyError(it.value());
    if (!problem.isEmpty()) {
        fail(id, problem);
        return true;
    }
    issue(id, it.value(), true);
    return true;
}

void network::retry(uint id, int delayMs, const QString &reason)
{
    auto it = downloads.find(id);
    if (it == downloads.end())
        return;
    Download &d = it.value();
    // Progress is getting further than ever before: a body that starts over
    // and is cut at the same place again has made none.
    const bool gained = kept(d) > d.reached;
    d.reached = qMax(d.reached, kept(d));
    d.idleRetries = gained ? 0 : d.idleRetries + 1;
    if (d.idleRetries > retryLimit) {
        fail(id, tr("%1 (gave up after %2 attempts without new data)").arg(reason).arg(d.idleRetries));
        return;
    }
    if (delayMs <= 0) {
        issue(id, d, true);
        return;
    }
    d.waiting = true;
    d.clock = Stopwatch();
    const int serial = ++d.serial;
    QTimer::singleShot(delayMs, this, [this, id, serial] { retryDue(id, serial); });
}

void network::retryDue(uint id, int serial)
{
    auto it = downloads.find(id);
    if (it == downloads.end() || !it->waiting || it->serial != serial)
        return;
    // The wait is measured on the platform clock; a coarse timer may fire a
    // little early, and a test clock may not have moved at all.
    const quint32 waited = it->clock.elapsedMs();
    if (waited < quint32(retryDelayMs)) {
        QTimer::singleShot(int(quint32(retryDelayMs) - waited), this, [this, id, serial] { retryDue(id, serial); });
        return;
    }
    it->waiting = false;
    issue(id, it.value(), true);
}

void network::fail(uint id, QString reason)
{
    auto it = downloads.find(id);
    if (it != downloads.end()) {
        QNetworkReply *reply = it->reply;
        downloads.erase(it); // a file of the download goes with it
        if (reply)
            abandon(reply);
    }
    emit failed(id, reason);
    emit information(id, QByteArray(), 0, false);
}

void network::deliver(uint id)
{
    auto it = downloads.find(id);
    if (it == downloads.end())
        return;
    if (it->file) {
        FileBody &file = *it->file;
        if (!file.finish()) {
            fail(id, file.error);
            return;
        }
        const int size = int(file.size);
        downloads.erase(it);
        emit information(id, QByteArray(), size, true);
        return;
    }
    if (!it->decoder->complete()) {
        fail(id, damagedBody());
        return;
    }
    QByteArray data = it->held;
    const int size = data.size();
    // A body may be a compressed block: a 4-byte length, which is not
    // trusted, and a zlib stream.
    if (size > 3) {
        QByteArray plain;
        const QByteArray stream = QByteArray::fromRawData(data.constData() + 4, size - 4);
        switch (inflateCapped(stream, InflateFormat::Zlib, inflateLimit, &plain)) {
        case InflateResult::Ok:
            data = plain;
            break;
        case InflateResult::NotCompressed:
            break;
        case InflateResult::TooBig:
            fail(id, tooBig(inflateLimit));
            return;
        }
    }
    downloads.erase(it);
    emit information(id, data, size, true);
}

void network::finished(QNetworkReply *reply)
{
    const uint id = replies.take(reply);
    const bool reportedError = failedReplies.remove(reply);
    reply->deleteLater();
    if (abandoned.remove(reply))
        return;
    auto it = downloads.find(id);
    if (it == downloads.end() || it->reply != reply)
        return;
    Download &d = it.value();
    d.reply = nullptr;

    if (completedByRange(d, reply)) {
        reply->readAll();
        deliver(id);
        return;
    }
    QString problem = keepBytes(d, reply);
    if (!bodyError(d).isEmpty()) {
        fail(id, bodyError(d));
        return;
    }
    // Qt reports a body cut short of its Content-Length as an error.
    if (reportedError || reply->error() != QNetworkReply::NoError) {
        problem = reply->errorString();
    } else if (problem.isEmpty()) {
        // Qt may also finish a body cut short without an error: one of a
        // stated length shows it by its count. Where no length is stated
        // (the connection's end or a chunked body, whose last chunk Qt does
        // not confirm), only a compressed stream shows it, by stopping early.
        const qint64 length = statedLength(reply);
        if (length >= 0 && kept(d) - offsetOf(d, reply) < length) {
            problem = tr("body cut short");
        } else if (!bodyComplete(d)) {
            if (length < 0) {
                problem = tr("compressed body cut short");
            } else if (offsetOf(d, reply) > 0) {
                // A whole part that leaves the stream unfinished did not
                // continue it.
                problem = startOver(d);
            } else {
                fail(id, damagedBody());
                return;
            }
        }
    }
    if (problem.isEmpty()) {
        deliver(id);
        return;
    }
    if (!resumeEnabled) {
        fail(id, problem);
        return;
    }
    retry(id, retryDelayMs, problem);
}

void network::downloadProgress(qint64, qint64 total)
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || failedReplies.contains(reply) || abandoned.contains(reply))
        return;
    auto it = downloads.find(replies.value(reply));
    if (it == downloads.end() || it->reply != reply)
        return;
    Download &d = it.value();
    // A whole document replaces whatever was kept; an error page is no progress.
    const qint64 base = d.verdict == Verdict::Refused ? -1 : offsetOf(d, reply);
    if (base < 0)
        return;
    d.clock = Stopwatch();
    // Counted in bytes of the body, as they are delivered; only a body sent
    // as it is tells its whole size in those.
    const qint64 body = d.verdict == Verdict::Taken || base > 0 ? bodySize(d) : 0;
    const bool sizeKnown = total >= 0 && identity(reply->rawHeader("Content-Encoding"));
    emit dataReadProgress(body, sizeKnown ? total + base : -1);
}

void network::error()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (resumeEnabled && reply && !abandoned.contains(reply))
        failedReplies.insert(reply);
}

void network::timeoutCheck()
{
    // Each pass acts on the first download that is due and starts over, as
    // acting can change the map. Every action restarts a clock or removes
    // the download, so the walk ends.
    for (;;) {
        bool acted = false;
        for (auto it = downloads.begin(); it != downloads.end(); ++it) {
            Download &d = it.value();
            const uint id = it.key();
            if (d.waiting && d.clock.elapsedMs() >= quint32(retryDelayMs)) {
                d.waiting = false;
                issue(id, d, true);
                acted = true;
                break;
            }
            // A download paused by its owner stays paused.
            if (!d.reply || d.clock.elapsed() <= quint32(qMax(0, stallSeconds)))
                continue;
            QNetworkReply *reply = d.reply;
            d.reply = nullptr;
            keepBytes(d, reply);
            abandon(reply);
            if (!bodyError(d).isEmpty())
                fail(id, bodyError(d));
            else
                retry(id, 0, tr("no data for more than %1 seconds").arg(stallSeconds));
            acted = true;
            break;
        }
        if (!acted)
            return;
    }
}
