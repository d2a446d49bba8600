// The pinger against a stand-in ping program put first on PATH: what it
// starts, the latency it reads from each piece of output, the hosts it
// refuses, and the program ending with it.
#include "cmdproc.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <signal.h>

class tst_pinger : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString recordFile() const { return dir.filePath(QStringLiteral("arguments")); }
    // The arguments the stand-in was started with.
    QStringList recorded() const
    {
        QFile f(recordFile());
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("not started")};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        // The final newline leaves an empty last element after split, and it is dropped here. An
        // empty file therefore gives an empty list.
        lines.removeLast();
        return lines;
    }
    // A pinger started for the host whose program printed reply; null when
    // no report came.
    std::unique_ptr<cmdproc> pinged(const QString &host, const QByteArray &reply, QList<QVariant> *report)
    {
        qputenv("OVX_PING_REPLY", reply);
        auto p = std::make_unique<cmdproc>();
        QSignalSpy spy(p.get(), &cmdproc::newPing);
        // Null is returned when ping refuses the host or when no newPing arrives within 20
        // seconds. Otherwise report receives the first signal's arguments: host, then latency.
        if (!p->ping(host) || !spy.wait(20000))
            return nullptr;
        *report = spy.takeFirst();
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        qputenv("PATH",
                QFile::encodeName(QStringLiteral(OVX_PING_STANDIN_DIR) + QDir::listSeparator()) + qgetenv("PATH"));
        qputenv("OVX_PING_RECORD", QFile::encodeName(recordFile()));
    }
    // Removing the record before each test makes recorded() answer "not started" unless this
    // test's program actually ran.
    void init() { QFile::remove(recordFile()); }

    void replies_data();
    void replies();
    void nothingReadReportsNothing();
    void startsPingWithHostAndSwitch_data();
    void startsPingWithHostAndSwitch();
    void refusesHostsReadAsSwitches_data();
    void refusesHostsReadAsSwitches();
    void endsTheProgramWithItself();
};

void tst_pinger::replies_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("latency");
    // Expected latency is half the printed time, rounded down: 45 gives 22, 1 gives 0, and
    // 8589934593 gives 4294967296, beyond 32 bits. Every other row expects "N/A", including two
    // replies in one read.
    QTest::newRow("reply") << QByteArray("Reply from 10.0.0.1: bytes=32 time=45ms TTL=54\r\n") << QByteArray("22");
    QTest::newRow("reply without line end")
        << QByteArray("Reply from 10.0.0.1: bytes=32 time=45ms TTL=54") << QByteArray("22");
    QTest::newRow("one millisecond") << QByteArray("Reply from 10.0.0.1: bytes=32 time=1ms TTL=54\r\n")
                                     << QByteArray("0");
    QTest::newRow("beyond 32 bits") << QByteArray("Reply from 10.0.0.1: bytes=32 time=8589934593ms TTL=54\r\n")
                                    << QByteArray("4294967296");
    QTest::newRow("below a millisecond") << QByteArray("Reply from 10.0.0.1: bytes=32 time<1ms TTL=54\r\n")
                                         << QByteArray("N/A");
    QTest::newRow("no time digits") << QByteArray("Reply from 10.0.0.1: bytes=32 time=?ms TTL=54\r\n")
                                    << QByteArray("N/A");
    QTest::newRow("time too long")
        << QByteArray("Reply from 10.0.0.1: bytes=32 time=123456789012345678901234567890ms TTL=54\r\n")
        << QByteArray("N/A");
    QTest::newRow("timed out") << QByteArray("Request timed out.\r\n") << QByteArray("N/A");
    QTest::newRow("heading") << QByteArray("\r\nPinging 10.0.0.1 with 32 bytes of data:\r\n") << QByteArray("N/A");
    QTest::newRow("address with colons") << QByteArray("Reply from ::1: bytes=32 time=45ms TTL=54\r\n")
                                         << QByteArray("N/A");
    QTest::newRow("two replies in one read") << QByteArray("Reply from 10.0.0.1: bytes=32 time=45ms TTL=54\r\n"
                                                           "Reply from 10.0.0.1: bytes=32 time=47ms TTL=54\r\n")
                                             << QByteArray("N/A");
}

void tst_pinger::replies()
{
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, latency);
    QList<QVariant> report;
    auto p = pinged(QStringLiteral("10.0.0.1"), output, &report);
    QVERIFY(p);
    QCOMPARE(report.at(0).toByteArray(), QByteArray("10.0.0.1"));
    QCOMPARE(report.at(1).toByteArray(), latency);
}

void tst_pinger::nothingReadReportsNothing()
{
    qunsetenv("OVX_PING_REPLY");
    cmdproc p;
    QSignalSpy spy(&p, &cmdproc::newPing);
    QVERIFY(p.ping(QStringLiteral("10.0.0.1")));
    QTRY_COMPARE_WITH_TIMEOUT(recorded().size(), 2, 20000);
    QVERIFY(QMetaObject::invokeMethod(&p, "readyRead"));
    QCOMPARE(spy.count(), 0);
}

void tst_pinger::startsPingWithHostAndSwitch_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("address") << QStringLiteral("10.0.0.1");
    QTest::newRow("name") << QStringLiteral("games.example");
    // Started directly, with no shell: the whole text is one argument.
    QTest::newRow("shell characters") << QStringLiteral("10.0.0.1; touch x $(id) -n 1");
    // A non-ASCII host is checked against its Latin-1 bytes, both in the report and in the host
    // field.
    QTest::newRow("Latin-1") << QStringLiteral("h\u00F6st");
}

void tst_pinger::startsPingWithHostAndSwitch()
{
    QFETCH(QString, host);
    QList<QVariant> report;
    auto p = pinged(host, "Reply from 10.0.0.1: bytes=32 time=45ms TTL=54\r\n", &report);
    QVERIFY(p);
    QCOMPARE(report.at(0).toByteArray(), host.toLatin1());
    QCOMPARE(p->host, host.toLatin1());
    QCOMPARE(recorded(), (QStringList{host, QStringLiteral("-t")}));
    QCOMPARE(p->process->program(), QStringLiteral("ping"));
    // The QProcess is a child of the cmdproc, so it is deleted along with it.
    QCOMPARE(p->process->parent(), p.get());
    QCOMPARE(p->process->openMode(), QIODevice::ReadWrite);
}

void tst_pinger::refusesHostsReadAsSwitches_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("empty") << QString();
    QTest::newRow("switch") << QStringLiteral("-t");
    QTest::newRow("switch with a value") << QStringLiteral("-w 1");
    QTest::newRow("long switch") << QStringLiteral("--help");
    QTest::newRow("Windows switch") << QStringLiteral("/t");
}

void tst_pinger::refusesHostsReadAsSwitches()
{
    QFETCH(QString, host);
    cmdproc p;
    // Each refused host leaves ping returning false, no process started and host still empty.
    QVERIFY(!p.ping(host));
    QCOMPARE(p.process->state(), QProcess::NotRunning);
    QVERIFY(p.host.isEmpty());
}

void tst_pinger::endsTheProgramWithItself()
{
    QList<QVariant> report;
    auto p = pinged(QStringLiteral("10.0.0.1"), "Request timed out.\r\n", &report);
    QVERIFY(p);
    const qint64 pid = p->process->processId();
    QVERIFY(pid > 0);
    // Signal 0 only tests whether the process exists. Resetting the cmdproc must delete the
    // QProcess, which the QPointer then shows as null.
    QCOMPARE(::kill(pid_t(pid), 0), 0);
    QPointer<QProcess> process = p->process;
    p.reset();
    QVERIFY(process.isNull());
    // Ended and reaped: the id names no process any more.
    QCOMPARE(::kill(pid_t(pid), 0), -1);
    QCOMPARE(errno, ESRCH);
}

QTEST_MAIN(tst_pinger)
#include "tst_pinger.moc"
