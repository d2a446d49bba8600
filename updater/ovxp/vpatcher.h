// The updater's progress window: status line, the current file's and the
// whole run's progress, files left, sizes, time left and the pause button.
#pragma once

#include "stopwatch.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class patcher;

struct Ui_vpatcher {
    QProgressBar *progressBar;
    QLabel *lblInfo;
    QProgressBar *totalProgressBar;
    QLabel *lblTime;
    QLabel *lblFiles;
    QLabel *lblSize;
    QPushButton *cmdPause;

    void setupUi(QWidget *window);
    void retranslateUi(QWidget *window);
};

class vpatcher : public QWidget {
    Q_OBJECT
public:
    vpatcher();
    ~vpatcher() override;

    quint32 totalFiles = 0;
    QList<qint64> sampleBytes;
    QList<qint64> sampleDelta;
    QList<Stopwatch> sampleClock;
    QList<int> sampleMs;
    QList<qint32> estimates;
    QTimer *timeLeftTimer;
    bool paused = false;
    patcher *engine = nullptr;
    Ui_vpatcher *ui;

public slots:
    void filesRemaining(uint size);
    void filesTotal(uint size);
    void updateDataReadProgress(qint64 done, qint64 total);
    void updateTotalReadProgress(qint64 done);
    void setTotalSize(qint64 value);
    void print(QString message);
    void closeEvent(QCloseEvent *e) override;
    void fInfo(QString value);
    void fError(QString value);
    void resizeEvent(QResizeEvent *e) override;
    void timeoutTimeLeft();

private slots:
    void on_cmdPause_clicked();

private:
    void centre();
};

// "1.5 KB": the byte count in the largest unit (B to TB) it reaches, at
// most two decimals; unit receives the unit's index.
QString formatSize(qint64 bytes, int *unit = nullptr);
// The byte count in the given unit (-1: chosen as formatSize does), no unit
// name.
QString formatSizeIn(qint64 bytes, int unit);
// The text cut after n decimals (no rounding).
QString cutDecimals(const QString &text, int n);
// Shows the text in the status line and keeps the window live until it is
// closed.
void haltWithMessage(vpatcher *window, const QString &text);
