#include "cmdproc.h"

#include <QDebug>
#include <QProcess>
#include <QStringList>

cmdproc::cmdproc() : QObject(nullptr), process(new QProcess(this))
{
    connect(process, &QProcess::readyRead, this, &cmdproc::readyRead);
}

cmdproc::~cmdproc()
{
    if (process->state() != QProcess::NotRunning) {
        // ping keeps nothing worth a clean exit, and a console program on
        // Windows only stops when killed.
        process->kill();
        process->waitForFinished();
    }
    delete process;
}

bool cmdproc::ping(const QString &hostName)
{
    // ping reads "-x" (and on Windows "/x") as a switch, and an empty host
    // as none at all.
    if (hostName.isEmpty() || hostName.startsWith(QLatin1Char('-')) || hostName.startsWith(QLatin1Char('/'))) {
        qDebug() << "PING REFUSED:" << hostName;
        return false;
    }
    host = hostName.toLatin1();
    process->start(QStringLiteral("ping"), {hostName, QStringLiteral("-t")}, QIODevice::ReadWrite);
    return true;
}

void cmdproc::readyRead()
{
    const QByteArray output = process->readAll();
    if (output.isEmpty())
        return;
    // A reply reads "Reply from A: bytes=32 time=45ms TTL=54"; what comes
    // after its only colon has three "=".
    QByteArray latency = "N/A";
    const QList<QByteArray> parts = output.split(':');
    if (parts.size() == 2) {
        const QList<QByteArray> fields = parts.at(1).split('=');
        if (fields.size() == 4) {
            const QByteArray &time = fields.at(2);
            int digits = 0;
            while (digits < time.size() && time.at(digits) >= '0' && time.at(digits) <= '9')
                ++digits;
            bool ok = false;
            const qulonglong ms = time.left(digits).toULongLong(&ok);
            if (ok)
                latency = QByteArray::number(ms / 2);
        }
    }
    emit newPing(host, latency);
}
