// One pinger of the LAN games table: runs the system's ping program for a
// host and reports the latency of each reply it prints.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QProcess;

class cmdproc : public QObject {
    Q_OBJECT
public:
    cmdproc();
    // Ends the ping program when it still runs.
    ~cmdproc() override;

    // Owned through its parent, this object.
    QProcess *process = nullptr;
    QByteArray host;

    // Starts "ping host -t". The host comes from a game's address: one that
    // is empty or that the program would read as a switch is refused, and
    // nothing is started.
    bool ping(const QString &host);

signals:
    void newPing(QByteArray IP, QByteArray latency);

private slots:
    void readyRead();
};
