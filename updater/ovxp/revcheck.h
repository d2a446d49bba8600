// Compares one installed package with the revision server: fetches the
// latest revision, the change list of every newer revision, merges them and
// emits the result once.
#pragma once

#include "revmerge.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class network;

class revcheck : public QObject {
    Q_OBJECT
public:
    revcheck();
    ~revcheck() override;

    // Stores the package and installed revision and asks for the latest
    // revision. Called once, after revHost is written.
    void setup(const QString &packageId, const QString &installed);
    void parseList(int position, QList<file> *adds, QList<QString> *removes);
    void merge();

    network *net;
    quint32 targetRevision = 0;
    QMap<quint32, int> requestIndex;
    QList<QByteArray> lists;
    QString revHost;
    QString package;
    quint32 installedRevision = 0;
    int received = 0;

signals:
    void reverror(QString value);
    void revinfo(uint rev, QMap<QString, file> arrAdd, QList<QString> arrRem);

private slots:
    void information(uint id, QByteArray data, int size, bool ok);

private:
    // The check cannot be trusted: the error is shown and the package stays
    // at its installed revision with nothing to do.
    void failCheck(const QString &text);

    bool done = false;
};
