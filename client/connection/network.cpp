#include "network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <zlib.h>

namespace {

InflateResult inflateRun(const QByteArray &data, int windowBits, qint64 limit, QByteArray *out)
{
    z_stream zs = {};
    if (inflateInit2(&zs, windowBits) != Z_OK)
        return InflateResult::NotCompressed;
    QByteArray result;
    char buf[64 * 1024];
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    int rc = Z_OK;
    do {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR here means the input ran out before the stream ended.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            return InflateResult::NotCompressed;
        }
        const int produced = int(sizeof buf - zs.avail_out);
        if (result.size() + qint64(produced) > limit) {
            inflateEnd(&zs);
            return InflateResult::TooBig;
        }
        result.append(buf, produced);
    } while (rc != Z_STREAM_END);
    inflateEnd(&zs);
    *out = result;
    return InflateResult::Ok;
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

} // namespace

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
    Download d;
    d.request = request;
    // Asking for compressed bodies ourselves stops Qt from unpacking them
    // without a limit; deliver() unpacks them with one.
    if (!d.request.hasRawHeader("Accept-Encoding"))
        d.request.setRawHeader("Accept-Encoding", "gzip, deflate");
    const uint id = nextId;
    auto it = downloads.insert(id, d);
    issue(id, it.value(), false);
    return id;
}

uint network::issue(uint id, Download &d, bool ranged)
{
    QNetworkRequest req = d.request;
    if (ranged)
        req.setRawHeader("Range", "bytes=" + QByteArray::number(d.held.size()) + '-');
    QNetworkReply *reply = manager->get(req);
    connect(reply, &QNetworkReply::downloadProgress, this, &network::downloadProgress);
    // Qt reports progress at most every 100 ms; every arrival is life.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { dataArrived(reply); });
    connect(reply, &QNetworkReply::errorOccurred, this, &network::error);
    const uint requestId = nextId++;
    replies.insert(reply, id);
    d.reply = reply;
    d.ranged = ranged;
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
    if (!it->reply)
        return it->held.size();
    const qint64 offset = offsetOf(it.value(), it->reply);
    return offset < 0 ? it->held.size() : offset + it->reply->bytesAvailable();
}

qint64 network::offsetOf(const Download &d, QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200)
        return 0;
    if (status == 206 && d.ranged)
        return d.held.size();
    return -1;
}

void network::dataArrived(QNetworkReply *reply)
{
    auto it = downloads.find(replies.value(reply));
    if (it != downloads.end() && it->reply == reply && offsetOf(it.value(), reply) >= 0)
        it->clock = Stopwatch();
}

void network::setCheckInterval(int ms)
{
    checkIntervalMs = ms;
    if (stallTimer)
        stallTimer->setInterval(ms);
}

bool network::completedByRange(const Download &d, QNetworkReply *reply)
{
    if (!d.ranged || d.held.isEmpty() || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 416)
        return false;
    const QByteArray range = reply->rawHeader("Content-Range").trimmed();
    if (!range.startsWith("bytes */"))
        return false;
    bool ok = false;
    const qint64 full = range.mid(8).trimmed().toLongLong(&ok);
    return ok && full == d.held.size();
}

void network::startTimeoutCheck()
{
    if (stallTimer)
        return;
    stallTimer = new QTimer;
    connect(stallTimer, &QTimer::timeout, this, &network::timeoutCheck);
    stallTimer->start(checkIntervalMs);
}

QString network::keepBytes(Download &d, QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    if (status == 200) {
        // A whole document: whatever was held is superseded, also when the
        // server ignored our "Range".
        d.held = body;
        d.encoding = reply->rawHeader("Content-Encoding");
        return QString();
    }
    if (status == 206 && d.ranged) {
        const QByteArray encoding = reply->rawHeader("Content-Encoding");
        if (contentRangeStart(reply->rawHeader("Content-Range")) != d.held.size() ||
            (!d.held.isEmpty() && encoding != d.encoding))
            return tr("the answer does not continue the document");
        if (d.held.isEmpty())
            d.encoding = encoding;
        d.held += body;
        return QString();
    }
    if (status == 0)
        return tr("no HTTP answer");
    return tr("HTTP status %1").arg(status);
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
    issue(id, it.value(), true);
    return true;
}

void network::retry(uint id, int delayMs, bool gained, const QString &reason)
{
    auto it = downloads.find(id);
    if (it == downloads.end())
        return;
    Download &d = it.value();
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

void network::fail(uint id, const QString &reason)
{
    auto it = downloads.find(id);
    if (it != downloads.end()) {
        QNetworkReply *reply = it->reply;
        downloads.erase(it);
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
    QByteArray data = it->held;
    const QByteArray encoding = it->encoding.trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        InflateFormat format;
        if (encoding == "gzip" || encoding == "x-gzip") {
            format = InflateFormat::Gzip;
        } else if (encoding == "deflate") {
            format = InflateFormat::Deflate;
        } else {
            fail(id, tr("unknown Content-Encoding %1").arg(QString::fromLatin1(encoding.left(40))));
            return;
        }
        QByteArray plain;
        switch (inflateCapped(data, format, inflateLimit, &plain)) {
        case InflateResult::Ok:
            data = plain;
            break;
        case InflateResult::NotCompressed:
            fail(id, tr("damaged compressed body"));
            return;
        case InflateResult::TooBig:
            fail(id, tr("body unpacks to more than %1 bytes").arg(inflateLimit));
            return;
        }
    }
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
            fail(id, tr("body unpacks to more than %1 bytes").arg(inflateLimit));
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
    const int before = d.held.size();
    QString problem = keepBytes(d, reply);
    // Qt reports a body cut short of its Content-Length as an error.
    if (reportedError || reply->error() != QNetworkReply::NoError)
        problem = reply->errorString();
    if (problem.isEmpty()) {
        deliver(id);
        return;
    }
    if (!resumeEnabled) {
        fail(id, problem);
        return;
    }
    retry(id, retryDelayMs, d.held.size() > before, problem);
}

void network::downloadProgress(qint64 done, qint64 total)
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || failedReplies.contains(reply) || abandoned.contains(reply))
        return;
    auto it = downloads.find(replies.value(reply));
    if (it == downloads.end() || it->reply != reply)
        return;
    Download &d = it.value();
    // A whole document replaces whatever was kept; an error page is no progress.
    const qint64 base = offsetOf(d, reply);
    if (base < 0)
        return;
    d.clock = Stopwatch();
    emit dataReadProgress(done + base, total < 0 ? -1 : total + base);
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
            const int before = d.held.size();
            keepBytes(d, reply);
            const bool gained = d.held.size() > before;
            abandon(reply);
            retry(id, 0, gained, tr("no data for more than %1 seconds").arg(stallSeconds));
            acted = true;
            break;
        }
        if (!acted)
            return;
    }
}
