/*
 * Builds and drives the updater's progress window. setupUi lays out the labels, bars and pause
 * button at fixed positions. The constructor then hides all but the status line until fInfo
 * receives "showProgressBar()", which enlarges the window and starts a 500 ms timer.
 * updateTotalReadProgress refreshes the size label and keeps up to 50 byte samples to derive a
 * rate and a time-left estimate. timeoutTimeLeft shows the most frequent estimate once more than
 * 299 have gathered. The free functions format byte counts in units from B to TB.
 */
#include "vpatcher.h"

#include "patcher.h"
#include "platform.h"
#include "updaterfiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <climits>

namespace {

const char *const unitNames[] = {"B", "KB", "MB", "GB", "TB"};
constexpr int lastUnit = 4;

int unitOf(qint64 bytes)
{
    int k = 0;
    qint64 power = 1024;
    // Example: 1536 bytes gives 1536/1024 = 1, so k becomes 1 and power 1048576; 1536/1048576 is 0
    // and the loop stops at KB. At TB power is no longer multiplied, and k < lastUnit ends the
    // loop.
    while (k < lastUnit && bytes / power >= 1) {
        ++k;
        if (k < lastUnit)
            power *= 1024;
    }
    return k;
}

QString valueIn(qint64 bytes, int unit)
{
    qint64 power = 1;
    for (int i = 0; i < unit; ++i)
        power *= 1024;
    // Six significant digits are formatted first and then cut to the decimals asked for, so 1536
    // bytes in KB gives "1.5".
    return cutDecimals(QString::number(double(bytes) / double(power), 'g', 6), 2);
}

QLabel *makeLabel(QWidget *parent, const char *name, const QRect &geometry)
{
    QLabel *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Status texts come from the engine and from outside: never markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QProgressBar *makeBar(QWidget *parent, const char *name, const QRect &geometry)
{
    QProgressBar *b = new QProgressBar(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    b->setValue(24);
    return b;
}

} // namespace

void Ui_vpatcher::setupUi(QWidget *window)
{
    // A name the window already has is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("vpatcher"));
    window->resize(288, 180);
    progressBar = makeBar(window, "progressBar", QRect(10, 30, 191, 23));
    lblInfo = makeLabel(window, "lblInfo", QRect(10, 10, 191, 16));
    totalProgressBar = makeBar(window, "totalProgressBar", QRect(10, 120, 191, 23));
    lblTime = makeLabel(window, "lblTime", QRect(10, 85, 271, 16));
    lblFiles = makeLabel(window, "lblFiles", QRect(10, 100, 271, 16));
    lblSize = makeLabel(window, "lblSize", QRect(10, 70, 271, 16));
    cmdPause = new QPushButton(window);
    cmdPause->setObjectName(QStringLiteral("cmdPause"));
    cmdPause->setGeometry(QRect(4, 150, 281, 23));
    retranslateUi(window);
    // This links cmdPause's clicked signal to on_cmdPause_clicked by object name, so it relies on
    // the name "cmdPause" set above.
    QMetaObject::connectSlotsByName(window);
}

void Ui_vpatcher::retranslateUi(QWidget *window)
{
    window->setWindowTitle(QApplication::translate("vpatcher", "Patcher"));
    lblInfo->setText(QApplication::translate("vpatcher", "Checking for Updates ..."));
    lblTime->setText(QApplication::translate("vpatcher", "Time Left: Calculating ..."));
    lblFiles->setText(QApplication::translate("vpatcher", "Files Remaining:"));
    lblSize->setText(QApplication::translate("vpatcher", "Size:"));
    cmdPause->setText(QApplication::translate("vpatcher", "Pause Download"));
}

vpatcher::vpatcher() : timeLeftTimer(new QTimer), ui(new Ui_vpatcher)
{
    ui->setupUi(this);
    ui->progressBar->hide();
    ui->lblFiles->hide();
    ui->lblSize->hide();
    ui->lblTime->hide();
    ui->totalProgressBar->hide();
    // The compact 60-pixel height shows only lblInfo; fInfo grows the window back to 180.
    resize(288, 60);
    centre();
    connect(timeLeftTimer, &QTimer::timeout, this, &vpatcher::timeoutTimeLeft);
}

vpatcher::~vpatcher()
{
    delete timeLeftTimer;
    delete ui;
}

void vpatcher::centre()
{
    if (QScreen *screen = QApplication::primaryScreen()) {
        // rect() is in local coordinates, so moving by this shift puts the window's centre on the
        // primary screen's centre.
        const QPoint shift = screen->geometry().center() - rect().center();
        move(shift);
    }
}

void vpatcher::fInfo(QString value)
{
    // This exact text is a command and is never shown; every other value becomes the status line.
    if (value == QLatin1String("showProgressBar()")) {
        ui->progressBar->show();
        ui->lblFiles->show();
        ui->lblSize->show();
        ui->lblTime->show();
        ui->totalProgressBar->show();
        resize(width(), 180);
        centre();
        timeLeftTimer->start(500);
        return;
    }
    ui->lblInfo->setText(value);
}

void vpatcher::print(QString message)
{
    ui->lblInfo->setText(message);
}

void vpatcher::fError(QString value)
{
    platform::prompts().information(nullptr, QStringLiteral("ovxp"), value);
}

void vpatcher::closeEvent(QCloseEvent *e)
{
    // 303 does not fit an exit status off Windows: there it is seen as 47.
    platform::exitProcess(303);
    e->accept();
}

void vpatcher::resizeEvent(QResizeEvent *e)
{
    // Each bar and label keeps a 10-pixel margin on both sides; the pause button keeps its width.
    const int w = e->size().width() - 20;
    for (QWidget *child : {static_cast<QWidget *>(ui->lblInfo), static_cast<QWidget *>(ui->progressBar),
                           static_cast<QWidget *>(ui->lblFiles), static_cast<QWidget *>(ui->lblSize),
                           static_cast<QWidget *>(ui->lblTime), static_cast<QWidget *>(ui->totalProgressBar)})
        child->resize(w, child->height());
}

void vpatcher::filesTotal(uint size)
{
    totalFiles = size;
}

void vpatcher::filesRemaining(uint size)
{
    // totalFiles is 0 until filesTotal has been called.
    ui->lblFiles->setText(QStringLiteral("Files Remaining: %1/%2").arg(size).arg(totalFiles));
}

void vpatcher::updateDataReadProgress(qint64 done, qint64 total)
{
    ui->progressBar->setValue(int(done));
    ui->progressBar->setMaximum(int(total));
}

void vpatcher::setTotalSize(qint64 value)
{
    // A new total also resets the current file's bar.
    ui->progressBar->setValue(0);
    ui->totalProgressBar->setMaximum(int(value));
}

void vpatcher::on_cmdPause_clicked()
{
    paused = !paused;
    if (paused) {
        ui->cmdPause->setText(QStringLiteral("Resume Download"));
        // Without an engine only the button text changes.
        if (engine)
            engine->pause();
    } else {
        ui->cmdPause->setText(QStringLiteral("Pause Download"));
        if (engine)
            engine->resume();
    }
}

void vpatcher::updateTotalReadProgress(qint64 done)
{
    ui->totalProgressBar->setValue(int(done));
    const int M = ui->totalProgressBar->maximum();
    int unit = 0;
    // done is written in the total's unit, so both read alike. For a total of 1572864 and done
    // 524288 the label is "Size: 0.5/1.5 MB".
    const QString total = formatSize(M, &unit);
    ui->lblSize->setText(QStringLiteral("Size: ") + formatSizeIn(done, unit) + QLatin1Char('/') + total);

    // The first sample counts all bytes so far over 1 ms.
    qint64 delta = done;
    int interval = 1;
    if (!sampleBytes.isEmpty()) {
        delta = done - sampleBytes.last();
        // The interval is the time since the previous sample was taken, capped at INT_MAX; 0
        // becomes 1 so the division below cannot be by zero.
        interval = int(qMin<quint32>(sampleClock.last().elapsedMs(), INT_MAX));
        if (interval == 0)
            interval = 1;
    }
    sampleBytes.append(done);
    sampleClock.append(Stopwatch());
    sampleDelta.append(delta);
    sampleMs.append(interval);
    // At 51 the oldest sample goes, keeping 50; with four samples or fewer no estimate is made.
    if (sampleBytes.size() == 51) {
        sampleBytes.removeFirst();
        sampleClock.removeFirst();
        sampleDelta.removeFirst();
        sampleMs.removeFirst();
    } else if (sampleBytes.size() <= 4) {
        return;
    }
    float sum = 0;
    // The rate is the mean of per-sample bytes per millisecond, times 1000. Deltas of 1000 bytes
    // over 100 ms each give 10 bytes/ms, which is 10000 bytes per second.
    for (int i = 0; i < sampleDelta.size(); ++i)
        sum += float(sampleDelta.at(i)) / float(sampleMs.at(i));
    const double rate = double(sum) / sampleDelta.size() * 1000.0;
    // No estimate from a standing or backward rate.
    if (!(rate > 0))
        return;
    // Seconds left, kept within 0 to INT_MAX.
    const double left = double(qint64(M) - done) / rate;
    qint32 estimate = 0;
    if (left >= double(INT_MAX))
        estimate = INT_MAX;
    else if (left > 0)
        estimate = qint32(left);
    estimates.append(estimate);
}

void vpatcher::timeoutTimeLeft()
{
    // Estimates come from progress calls, not from the timer, so a slow transfer can leave the
    // label unchanged for many ticks.
    if (estimates.size() <= 299)
        return;
    QMap<quint32, int> counts;
    for (qint32 e : estimates)
        ++counts[quint32(e)];
    quint32 best = 0;
    int bestCount = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        // The map runs in ascending order and the test is strict, so a tie goes to the smallest
        // estimate.
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    const auto two = [](quint32 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    // Example: 3725 seconds shows "01:02:05"; hours above 99 keep all their digits.
    ui->lblTime->setText(QStringLiteral("Time Left: ") + two(best / 3600) + QLatin1Char(':') + two(best % 3600 / 60) +
                         QLatin1Char(':') + two(best % 60));
    // Each display needs another 300 estimates.
    estimates.clear();
}

QString formatSize(qint64 bytes, int *unit)
{
    const int k = unitOf(bytes);
    if (unit)
        *unit = k;
    return valueIn(bytes, k) + QLatin1Char(' ') + QString::fromLatin1(unitNames[k]);
}

QString formatSizeIn(qint64 bytes, int unit)
{
    // An out-of-range unit, such as -1, is chosen as formatSize would choose it.
    if (unit < 0 || unit > lastUnit)
        unit = unitOf(bytes);
    return valueIn(bytes, unit);
}

QString cutDecimals(const QString &text, int n)
{
    int p = text.indexOf(QLatin1Char('.'));
    if (p < 0)
        p = text.indexOf(QLatin1Char(','));
    // Takes '.' or else ',' as the decimal mark; "1.23456" with n 2 gives "1.23", and shorter text
    // stays whole.
    return p < 0 ? text : text.left(p + n + 1);
}

void haltWithMessage(vpatcher *window, const QString &text)
{
    window->print(text);
    // This returns only when a halt handler is installed.
    haltForever();
}
