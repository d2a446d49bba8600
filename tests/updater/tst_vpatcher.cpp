/*
 * Tests of the vpatcher progress window and its helpers. Pure functions format byte sizes and trim
 * decimals. The window derives a time-left label from a list of estimates that it fills from
 * progress updates under a controllable test clock. It also switches layout and labels on engine
 * messages and toggles the engine's paused flag from its button. Platform hooks such as the test
 * clock and exit handler are global, so cleanup resets them after every test.
 */
#include "patcher.h"
#include "platform.h"
#include "prompts.h"
#include "vpatcher.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

class tst_vpatcher : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { platform::resetAll(); }
    void formatSize_data();
    void formatSize();
    void cutDecimals_data();
    void cutDecimals();
    void timeLeftShowsTheCommonestEstimate_data();
    void timeLeftShowsTheCommonestEstimate();
    void estimatesFromProgress_data();
    void estimatesFromProgress();
    void statesAndLabels();
    void pauseAndResume();
};

void tst_vpatcher::formatSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("unit");
    QTest::newRow("zero") << qint64(0) << "0 B" << 0;
    QTest::newRow("1023") << qint64(1023) << "1023 B" << 0;
    // The unit index k counts 1024-steps: 0 is B, up to 4 for TB.
    QTest::newRow("1024") << qint64(1024) << "1 KB" << 1;
    QTest::newRow("1536") << qint64(1536) << "1.5 KB" << 1;
    // 1048575 bytes is 1023.999 KB. The unit stays KB and the value rounds up to 1024.
    QTest::newRow("rounds before the cut") << qint64(1048575) << "1024 KB" << 1;
    // The value is 1048576 + 10485 × 99 = 2086591 bytes, about 1.98995 MB. The cut gives 1.98
    // where rounding would give 1.99.
    QTest::newRow("cut, not rounded") << qint64(1024 * 1024 + 1024 * 1024 / 100 * 99) << "1.98 MB" << 2;
    QTest::newRow("GB") << qint64(1024) * 1024 * 1024 << "1 GB" << 3;
    QTest::newRow("TB") << qint64(1024) * 1024 * 1024 * 1024 * 3 << "3 TB" << 4;
    // TB is the largest unit, so larger values keep growing the number.
    QTest::newRow("past the table") << qint64(1024) * 1024 * 1024 * 1024 * 2048 << "2048 TB" << 4;
}

void tst_vpatcher::formatSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QFETCH(int, unit);
    int k = -1;
    QCOMPARE(::formatSize(bytes, &k), text);
    QCOMPARE(k, unit);
    // With -1, formatSizeIn gives just the number part, the text before the space.
    QCOMPARE(formatSizeIn(bytes, -1), text.section(QLatin1Char(' '), 0, 0));
}

void tst_vpatcher::cutDecimals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("result");
    QTest::newRow("two") << "3.14159" << 2 << "3.14";
    QTest::newRow("whole") << "12" << 2 << "12";
    QTest::newRow("comma") << "3,14159" << 1 << "3,1";
    QTest::newRow("short") << "0.5" << 2 << "0.5";
    // Digits after '.' or ',' are truncated to n. With n = 0 the separator itself is kept.
    QTest::newRow("none kept") << "7.9" << 0 << "7.";
}

void tst_vpatcher::cutDecimals()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, result);
    QCOMPARE(::cutDecimals(text, n), result);
}

void tst_vpatcher::timeLeftShowsTheCommonestEstimate_data()
{
    QTest::addColumn<QList<qint32>>("estimates");
    QTest::addColumn<QString>("label");
    auto fill = [](QList<qint32> head, int count, qint32 rest) {
        while (head.size() < count)
            head << rest;
        return head;
    };
    QList<qint32> tie;
    for (int i = 0; i < 100; ++i)
        tie << 120 << 119 << qint32(i + 1000);
    // Fewer than 300 estimates leave the label at "Calculating".
    QTest::newRow("too few") << fill({}, 299, 59) << "Time Left: Calculating ...";
    // Estimates 120 and 119 each appear 100 times, and the others appear once. The tie picks 119
    // s, shown as 00:01:59.
    QTest::newRow("tie goes to the smaller") << tie << "Time Left: 00:01:59";
    // 3725 s = 1 h 2 min 5 s.
    QTest::newRow("hours") << fill({}, 300, 3725) << "Time Left: 01:02:05";
    QTest::newRow("seconds") << fill({1, 2}, 300, 59) << "Time Left: 00:00:59";
    // 360000 s is 100 hours; the hour field is not limited to two digits.
    QTest::newRow("many hours") << fill({}, 300, 360000) << "Time Left: 100:00:00";
}

void tst_vpatcher::timeLeftShowsTheCommonestEstimate()
{
    QFETCH(QList<qint32>, estimates);
    QFETCH(QString, label);
    vpatcher w;
    w.estimates = estimates;
    w.timeoutTimeLeft();
    QCOMPARE(w.ui->lblTime->text(), label);
    // Once at least 300 estimates were used, the list is cleared for the next round.
    QCOMPARE(w.estimates.isEmpty(), estimates.size() >= 300);
}

void tst_vpatcher::estimatesFromProgress_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QList<qint64>>("progress"); // done at each update
    QTest::addColumn<int>("stepMs");             // clock time between updates
    QTest::addColumn<int>("estimates");
    QTest::addColumn<qint32>("last"); // checked when not 0
    QTest::newRow("four updates") << qint64(1000000) << QList<qint64>{1000, 2000, 3000, 4000} << 10 << 0 << 0;
    // Four updates give no estimate and six give two, so estimates begin with the fifth update.
    QTest::newRow("steady") << qint64(1000000) << QList<qint64>{1000, 2000, 3000, 4000, 5000, 6000} << 10 << 2 << 0;
    QTest::newRow("standing still") << qint64(1000000) << QList<qint64>{0, 0, 0, 0, 0, 0} << 10 << 0 << 0;
    QTest::newRow("backwards") << qint64(1000000) << QList<qint64>{0, 0, 0, 0, 0, -50000} << 10 << 0 << 0;
    // One byte after 4 × 10^6 ms of a 2147483647-byte total gives a remaining time that is clamped
    // to the qint32 maximum.
    QTest::newRow("a crawl saturates") << qint64(2147483647) << QList<qint64>{0, 0, 0, 0, 1} << 1000000 << 1
                                       << qint32(2147483647);
}

void tst_vpatcher::estimatesFromProgress()
{
    QFETCH(qint64, total);
    QFETCH(QList<qint64>, progress);
    QFETCH(int, stepMs);
    QFETCH(int, estimates);
    QFETCH(qint32, last);
    // With the test clock on, each update sees exactly stepMs more time than the last.
    platform::setTestClock(true);
    vpatcher w;
    w.setTotalSize(total);
    for (qint64 done : progress) {
        platform::advanceTestClock(stepMs);
        w.updateTotalReadProgress(done);
    }
    QCOMPARE(w.estimates.size(), estimates);
    for (qint32 e : w.estimates)
        QVERIFY(e >= 0);
    if (last)
        QCOMPARE(w.estimates.last(), last);
}

void tst_vpatcher::statesAndLabels()
{
    testenv::ScriptedPrompts prompts;
    QList<int> exits;
    platform::setExitHandler([&](int code) { exits << code; });
    vpatcher w;
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("Patcher"));
    QCOMPARE(w.size(), QSize(288, 60));
    QCOMPARE(w.ui->lblInfo->text(), QStringLiteral("Checking for Updates ..."));
    QVERIFY(!w.ui->progressBar->isVisible());
    QVERIFY(!w.ui->totalProgressBar->isVisible());

    // The label is set to plain text, so markup in messages is shown literally.
    w.fInfo(QStringLiteral("<b>Scanned</b> 1/2"));
    QCOMPARE(w.ui->lblInfo->textFormat(), Qt::PlainText);
    QCOMPARE(w.ui->lblInfo->text(), QStringLiteral("<b>Scanned</b> 1/2"));
    // Only the exact text, with no trailing space, counts as the command.
    w.fInfo(QStringLiteral("showProgressBar() "));
    QVERIFY(!w.ui->progressBar->isVisible());
    QCOMPARE(w.ui->lblInfo->text(), QStringLiteral("showProgressBar() "));

    // filesTotal comes first, and the exact command then grows the window to 288×180, shows the
    // bars and time label, and starts the time-left timer.
    w.filesTotal(3);
    w.fInfo(QStringLiteral("showProgressBar()"));
    QCOMPARE(w.size(), QSize(288, 180));
    QVERIFY(w.ui->progressBar->isVisible());
    QVERIFY(w.ui->lblTime->isVisible());
    QVERIFY(w.timeLeftTimer->isActive());
    QCOMPARE(w.ui->lblInfo->width(), 268);
    w.filesRemaining(2);
    QCOMPARE(w.ui->lblFiles->text(), QStringLiteral("Files Remaining: 2/3"));
    w.setTotalSize(2 * 1024 * 1024);
    w.updateTotalReadProgress(512 * 1024);
    // 512 KB of 2 MB is shown as 0.5/2 in the unit of the total.
    QCOMPARE(w.ui->lblSize->text(), QStringLiteral("Size: 0.5/2 MB"));
    w.updateDataReadProgress(10, 40);
    QCOMPARE(w.ui->progressBar->maximum(), 40);
    QCOMPARE(w.ui->progressBar->value(), 10);

    // ScriptedPrompts records the box, with title "ovxp", instead of showing it. Closing the
    // window then calls the exit handler, which logs the code rather than exiting.
    w.fError(QStringLiteral("broken"));
    QCOMPARE(prompts.boxes(), (QList<QPair<QString, QString>>{{"ovxp", "broken"}}));
    w.close();
    QCOMPARE(exits, QList<int>{303});
}

void tst_vpatcher::pauseAndResume()
{
    vpatcher w;
    patcher engine;
    // The engine is plain stack storage. The button writes its paused flag directly, and each
    // click flips both the flag and the button text.
    w.engine = &engine;
    QTest::mouseClick(w.ui->cmdPause, Qt::LeftButton);
    QVERIFY(engine.paused);
    QCOMPARE(w.ui->cmdPause->text(), QStringLiteral("Resume Download"));
    QTest::mouseClick(w.ui->cmdPause, Qt::LeftButton);
    QVERIFY(!engine.paused);
    QCOMPARE(w.ui->cmdPause->text(), QStringLiteral("Pause Download"));
}

QTEST_MAIN(tst_vpatcher)
#include "tst_vpatcher.moc"
