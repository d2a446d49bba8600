// Debian's nginx, started for a test or benchmark on 127.0.0.1 with a free
// port and a prefix, configuration and logs of its own. It serves a folder
// as static files (Range requests included) without compression.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

// Runs nginx as a child process while the object lives; the temporary prefix holds its
// configuration, pid file, error log and temp folders, and is removed together with the object.
class NginxServer {
public:
    static QString program() { return QStringLiteral("/usr/sbin/nginx"); }
    static bool available() { return QFile::exists(program()); }

    ~NginxServer() { stop(); }

    // Serves root; false when nginx did not come up.
    bool start(const QString &root)
    {
        // Binds port 0 to learn a free port, then closes it so nginx can bind that same port.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        port_ = probe.serverPort();
        probe.close();
        const QString p = prefix.path();
        // All the temp_path directives point into tmp, so nginx writes nothing outside the prefix.
        QDir(p).mkpath(QStringLiteral("tmp"));
        // With daemon off and master_process off, nginx stays the single process QProcess started,
        // so stop's terminate reaches the server itself.
        const QString conf =
            QStringLiteral("daemon off;\nmaster_process off;\nworker_processes 1;\npid %1/nginx.pid;\n"
                           "error_log %1/error.log;\nevents { worker_connections 256; }\n"
                           "http {\n  access_log off;\n  default_type application/octet-stream;\n"
                           "  client_body_temp_path %1/tmp;\n  proxy_temp_path %1/tmp;\n"
                           "  fastcgi_temp_path %1/tmp;\n  uwsgi_temp_path %1/tmp;\n  scgi_temp_path %1/tmp;\n"
                           "  gzip off;\n  sendfile on;\n  keepalive_timeout 5;\n"
                           "  server {\n    listen 127.0.0.1:%2;\n    root %3;\n    location / { }\n  }\n}\n")
                .arg(p)
                .arg(port_)
                .arg(root);
        QFile f(p + QStringLiteral("/nginx.conf"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(conf.toUtf8());
        f.close();
        // nginx's stderr goes to the test's own stderr, so its start-up errors stay visible.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program(), {QStringLiteral("-p"), p, QStringLiteral("-c"), p + QStringLiteral("/nginx.conf"),
                                  QStringLiteral("-e"), p + QStringLiteral("/error.log")});
        if (!process.waitForStarted(10000))
            return false;
        // Up once it accepts a connection (bounded).
        QElapsedTimer t;
        t.start();
        // Retries every 50 ms for up to 20 s, and stops early if nginx exits, for instance over a
        // bad configuration.
        while (t.elapsed() < 20000 && process.state() == QProcess::Running) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port_);
            if (s.waitForConnected(500))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // Asks nginx to end first, and kills it only if it has not finished within 10 s.
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    quint16 port() const { return port_; }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

private:
    QTemporaryDir prefix;
    QProcess process;
    quint16 port_ = 0;
};
