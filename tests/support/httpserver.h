// A small HTTP/1.1 server for tests and the dev server. It serves bodies
// from a map of paths and can misbehave on purpose: stall, cut the
// connection, ignore "Range", answer errors, send compressed bodies, with
// or without a length.
// Every request is recorded. Requests are bounded in size and count, so a
// hostile client cannot make it grow without end.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;

class HttpServerStandIn : public QObject {
    Q_OBJECT
public:
    enum class Encoding { Identity, Gzip, Deflate };
    // How the end of a body is told: by Content-Length, by chunked transfer
    // coding, or by nothing but closing the connection.
    enum class Framing { Length, Chunked, Close };

    using Header = QPair<QByteArray, QByteArray>;

    // What one path answers.
    struct Route {
        QByteArray body;       // the bytes of the representation (already compressed if encoding says so)
        int status = 200;      // 200 takes part in Range handling; any other status is sent as it is
        QList<Header> headers; // extra response headers
        Encoding encoding = Encoding::Identity; // names the body's Content-Encoding
        Framing framing = Framing::Length;
        bool honourRange = true; // false: "Range" is ignored and the whole body is sent with 200
        // Misbehaviour for the first faultyRequests requests of this path
        // (-1: every request). Both count bytes of the body as sent.
        qint64 stallAfter = -1; // send this many body bytes, then go silent (connection stays open)
        qint64 cutAfter = -1;   // send this many body bytes, then close the connection
        int faultyRequests = -1;
        int delayMs = 0; // the answer is sent this long after the request came in

        Route &addHeader(const QByteArray &name, const QByteArray &value)
        {
            headers.append(Header(name, value));
            return *this;
        }
    };

    struct Request {
        QByteArray method;
        QByteArray path; // as sent, with any query
        QList<Header> headers;
        QByteArray body;
        // The first header of that name (case-insensitive), or a null array.
        QByteArray header(const QByteArray &name) const;
    };

    // Bounds on what a client may send.
    static constexpr int MaxHeaderBytes = 16 * 1024;
    static constexpr int MaxBodyBytes = 64 * 1024;
    static constexpr int MaxConnections = 64;
    static constexpr int IdleTimeoutMs = 30000;

    explicit HttpServerStandIn(QObject *parent = nullptr);
    ~HttpServerStandIn() override;

    // Listens on 127.0.0.1; port 0 lets the system pick one.
    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by path.
    QString url(const QString &path) const;

    void setRoute(const QByteArray &path, const Route &route);
    // Shorthands for the common cases.
    void setBody(const QByteArray &path, const QByteArray &body, const QByteArray &contentType = "text/plain");
    void setError(const QByteArray &path, int status, const QByteArray &body = QByteArray());
    // Serves plain compressed with the encoding (Content-Encoding gzip or deflate).
    void setCompressed(const QByteArray &path, const QByteArray &plain, Encoding encoding);
    // Serves a compressed body that unpacks to plainSize zero bytes, built
    // without holding the plain bytes.
    void setOversizedCompressed(const QByteArray &path, qint64 plainSize, Encoding encoding);
    void removeRoute(const QByteArray &path);
    Route *route(const QByteArray &path); // nullptr if none

    // A hook that answers a request before the map does: return true and
    // fill the route to answer with it.
    using Handler = std::function<bool(const Request &request, Route *answer)>;
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    // Delays the answers of a present path (so answers can arrive out of order).
    void setDelay(const QByteArray &path, int delayMs);

    QList<Request> requests() const { return requests_; }
    // Path and "Range" header (null when absent) of every request, in order.
    QList<QPair<QByteArray, QByteArray>> rangeLog() const;
    QList<Request> requestsFor(const QByteArray &path) const;
    // The "Range" headers a path was asked with, each value once, in the
    // order they first came (null for a request without one). A client's
    // network stack may send a request again by itself; that adds nothing.
    QList<QByteArray> rangesAsked(const QByteArray &path) const;
    // The "Range" of a request for a document from offset on.
    static QByteArray rangeFrom(qint64 offset) { return "bytes=" + QByteArray::number(offset) + '-'; }
    void clearRequests() { requests_.clear(); }
    // Waits until at least count requests have come in.
    bool waitForRequests(int count, int timeoutMs = 5000);
    int openConnections() const { return connections.size(); }
    // Closes every open connection (stalled ones included).
    void disconnectClients();

    // Compresses plain for a Content-Encoding.
    static QByteArray compress(const QByteArray &plain, Encoding encoding);

signals:
    void requestReceived(const QByteArray &method, const QByteArray &path);

private:
    struct Connection {
        QByteArray buffer;
        QTimer *idle = nullptr;
        bool answered = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void closeConnection(QTcpSocket *socket);
    void sendSimple(QTcpSocket *socket, int status, const QByteArray &body);
    void answer(QTcpSocket *socket, const Request &request);
    void send(QTcpSocket *socket, const Request &request, const Route &route, bool faulty);

    QTcpServer *server;
    QMap<QByteArray, Route> routes;
    QHash<QByteArray, int> served; // requests answered per path
    QHash<QTcpSocket *, Connection> connections;
    QList<Request> requests_;
    Handler handler_;
};
