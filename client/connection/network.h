// HTTP GET downloader shared by the client and the updater. Each download is
// known by the id get() returns and ends with exactly one `information`.
// With resumeEnabled a download that stalls or fails is asked for again
// from its first missing byte ("Range: bytes=N-") under the same id; a body
// compressed by its Content-Encoding without a stated length has no stable
// bytes to continue from and is asked for again from the start, and so is
// a document whose server refuses a continuation (answers it with anything
// but the part asked for).
// Receivers that want to delete the downloader use deleteLater().
#pragma once

#include "stopwatch.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class network : public QObject {
    Q_OBJECT
public:
    // Default seconds of silence after which the stall check re-requests a
    // download (more than this many whole seconds).
    static constexpr int StallSeconds = 5;

    network();
    ~network() override;

    // Off: every download ends after its first reply, failed or not.
    // On: failed and stalled downloads are re-requested (the updater).
    bool resumeEnabled = false;
    // A download fails once more than this many attempts in a row have
    // failed or stalled without getting further into the document than any
    // attempt before (so a download that never gets a byte is requested
    // 1 + retryLimit times).
    int retryLimit = 5;
    // Wait before re-requesting a failed download.
    int retryDelayMs = 2000;
    // A running download silent for more than this many whole seconds is
    // re-requested by the stall check.
    int stallSeconds = StallSeconds;
    // Interval of the stall check.
    int checkIntervalMs = 1000;
    void setCheckInterval(int ms);
    // No body, as it comes or unpacked, is larger than this; a body past it
    // is a failure. The default suits documents held in memory; an owner
    // that downloads to files may raise it.
    qint64 inflateLimit = qint64(64) << 20;
    // Bytes a reply streamed to a file may hold before they are written.
    static constexpr qint64 FileReadBuffer = qint64(8) << 20;

    // Issues a GET for the address; returns the download's id (1, 2, ...).
    uint get(const QString &url);
    // The same for a prepared request, which must not carry its own "Range".
    uint request(const QNetworkRequest &request);
    // Like get(), but the body goes to the file at path as it arrives (the
    // file is created or emptied, never read): a resumed download appends
    // after the bytes already written and a compressed block is unpacked
    // into it as it comes. `information` then carries no data; the body is
    // in the file. A failed download leaves no file.
    uint download(const QString &url, const QString &path);
    // Starts the stall check (once, every checkIntervalMs). It re-requests a
    // running download that has been silent for more than stallSeconds, and
    // leaves suspended ones alone.
    void startTimeoutCheck();
    // Pauses a download that is running or waiting for a retry, keeping the
    // bytes so far; false if the id names no such download.
    bool suspend(uint id);
    // Continues a suspended download from its first missing byte; false if
    // the id names no suspended download.
    bool resume(uint id);

    enum class State {
        None,      // unknown, or already delivered
        Running,   // a reply is serving it
        Waiting,   // failed; re-requested after retryDelayMs
        Suspended, // paused by suspend()
    };
    State state(uint id) const;
    // GET requests issued so far, first ones and repeats alike. A server may
    // see more: the network stack sends a request again by itself when the
    // connection closes while it still waits for the answer.
    uint requestsIssued() const { return nextId - 1; }
    // Bytes of the document received so far: those kept from earlier replies
    // and those the current reply holds. 0 for an unknown id.
    qint64 received(uint id) const;

signals:
    // One per download. ok is false when it failed: a network error or an
    // HTTP status other than 200 (206 for a resumed request) without
    // resumeEnabled, retries used up with it, a body that does not unpack
    // within inflateLimit, or a file that cannot be written. data is then
    // empty and size 0. Otherwise size counts the body's bytes (after HTTP
    // Content-Encoding is taken off) before a compressed block in it was
    // unpacked.
    void information(uint id, QByteArray data, int size, bool ok = true);
    // Emitted just before information(id, {}, 0, false), with the reason.
    void failed(uint id, QString reason);
    // Progress of a download in bytes of the body with its Content-Encoding
    // taken off (those information's size counts), including the bytes kept
    // from before a resume. total is -1 when unknown, as it is for a body
    // sent compressed by its Content-Encoding.
    void dataReadProgress(qint64 done, qint64 total);

public slots:
    void finished(QNetworkReply *reply);
    void downloadProgress(qint64 done, qint64 total);
    void error();
    void timeoutCheck();

private:
    class Decoder;
    class FileBody;
    // What is known of the current reply's bytes.
    enum class Verdict { Unread, Taken, Refused };
    struct Download {
        QNetworkRequest request;          // as first issued, without "Range"
        QByteArray held;                  // body kept in memory, its Content-Encoding taken off
        qint64 wire = 0;                  // bytes of the representation behind held
        std::shared_ptr<Decoder> decoder; // takes the Content-Encoding off held
        QString error;                    // why held cannot be the document
        QByteArray encoding;              // Content-Encoding of the kept bytes
        std::shared_ptr<FileBody> file;   // keeps the body in a file instead
        bool continuable = true;          // the kept bytes can be continued with "Range"
        qint64 reached = 0;               // most bytes of the representation ever kept
        QNetworkReply *reply = nullptr;   // the reply serving it, none while paused or waiting
        qint64 keptAtIssue = 0;           // bytes kept when the current reply was issued
        Verdict verdict = Verdict::Unread;
        QString refusal;        // why the current reply's bytes are refused
        bool ranged = false;    // the current reply asked for "Range"
        bool suspended = false; // paused by the owner
        bool waiting = false;   // a retry is scheduled
        Stopwatch clock;        // restarted whenever the download shows life
        int idleRetries = 0;    // failed attempts in a row without a new byte
        int serial = 0;         // tells a scheduled retry whether it is still wanted
    };

    uint start(const QNetworkRequest &request, const QString &path);
    uint issue(uint id, Download &d, bool ranged);
    // Bytes of the document kept so far, as "Range" counts them.
    static qint64 kept(const Download &d);
    // Where the reply's bytes start in the document: 0 for a whole document,
    // the kept count for a part that continues it, -1 when its status says
    // they don't belong to the document (an error page).
    static qint64 offsetOf(const Download &d, QNetworkReply *reply);
    // A resumed request that the server refuses with 416 because the kept
    // bytes are already the whole document ("bytes */N", N = kept).
    static bool completedByRange(const Download &d, QNetworkReply *reply);
    void dataArrived(QNetworkReply *reply);
    // Moves what the reply holds into the download when its status says the
    // bytes belong to the document; otherwise drops them and returns why
    // they don't.
    QString keepBytes(Download &d, QNetworkReply *reply);
    // Starts the kept body over for a representation with this encoding.
    static void restartBody(Download &d, const QByteArray &encoding);
    // Why the bytes kept so far end the download; empty while they do not.
    static QString bodyError(const Download &d);
    // Bytes of the body so far, its Content-Encoding taken off.
    static qint64 bodySize(const Download &d);
    // Whether the kept bytes hold the whole compressed stream (always for a
    // body sent as it is), and whether they fail to decode.
    static bool bodyComplete(const Download &d);
    static bool bodyDamaged(const Download &d);
    // Drops kept bytes that a part failed to continue; the next request
    // asks for the whole body. Returns the reason.
    static QString startOver(Download &d);
    void abandon(QNetworkReply *reply);
    // Counts a failed attempt and schedules the next one (at once for a
    // delay of 0); fails the download when the retry limit is used up.
    void retry(uint id, int delayMs, const QString &reason);
    void retryDue(uint id, int serial);
    void fail(uint id, QString reason); // reason may live in the download
    void deliver(uint id);

    QNetworkAccessManager *manager;
    uint nextId = 1;
    QMap<uint, Download> downloads;       // by public id, ascending for the stall walk
    QHash<QNetworkReply *, uint> replies; // every live reply -> public id
    QSet<QNetworkReply *> abandoned;      // given up; their finish is ignored
    QSet<QNetworkReply *> failedReplies;  // reported an error while resumeEnabled
    QTimer *stallTimer = nullptr;
    QByteArray chunk; // reused to move a reply's bytes into a file
};

// Unpacking with a cap on the output, for bodies from outside.
enum class InflateFormat {
    Zlib,    // zlib wrapper only (the stream of a qCompress block)
    Gzip,    // gzip wrapper
    Deflate, // HTTP "deflate": zlib wrapper, or a bare deflate stream from servers that send one
};
enum class InflateResult { Ok, NotCompressed, TooBig };
InflateResult inflateCapped(const QByteArray &data, InflateFormat format, qint64 limit, QByteArray *out);

// The same fed in pieces, for a body that is never held whole. Output goes
// to a sink as it is produced.
class StreamInflater {
public:
    enum class Status {
        More,    // the stream goes on
        End,     // the stream ended; later input is ignored
        Bad,     // not a stream of this format, or damaged
        Stopped, // the sink refused output
    };
    // Takes an output piece; false stops the inflating.
    using Sink = std::function<bool(const char *data, int size)>;

    StreamInflater();
    ~StreamInflater();
    StreamInflater(const StreamInflater &) = delete;
    StreamInflater &operator=(const StreamInflater &) = delete;

    // Starts a new stream; windowBits as for zlib's inflateInit2.
    bool begin(int windowBits);
    void reset();
    Status feed(const char *data, qint64 size, const Sink &sink);
    bool ended() const { return status == Status::End; }
    bool active() const { return running; }

private:
    struct State;
    std::unique_ptr<State> state;
    bool running = false;
    Status status = Status::More;
};
