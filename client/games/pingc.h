// The LAN games table's ping worker: a thread that runs its own event loop
// and reports the latency of each pinged address through newPing.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

class cmdproc;

class pingc : public QThread {
    Q_OBJECT
public:
    pingc();
    // Stops the event loop and waits for the thread: Qt ends the process when
    // a running thread is destroyed.
    ~pingc() override;

    QStringList addresses;
    // One pinger per address, owned.
    QList<cmdproc *> pingers;

    void addAddress(const QString &address);
    void removeAddress(const QString &address);

signals:
    void newPing(QString dest, QString latency);

protected:
    void run() override;

private slots:
    void getPing(QByteArray IP, QByteArray latency);
};
