#include "pingc.h"

#include "cmdproc.h"

pingc::pingc() : QThread(nullptr) {}

pingc::~pingc()
{
    quit();
    wait();
    qDeleteAll(pingers);
    pingers.clear();
    addresses.clear();
}

void pingc::run()
{
    exec();
}

void pingc::addAddress(const QString &address)
{
    // No address is pinged: a game host is not to be probed from here.
    Q_UNUSED(address);
}

void pingc::removeAddress(const QString &address)
{
    const int i = addresses.indexOf(address);
    if (i < 0)
        return;
    if (i < pingers.size())
        delete pingers.takeAt(i);
    addresses.removeAt(i);
}

void pingc::getPing(QByteArray IP, QByteArray latency)
{
    emit newPing(QString::fromLatin1(IP), QString::fromLatin1(latency));
}
