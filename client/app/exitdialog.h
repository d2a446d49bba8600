// The small modal progress dialog of an orderly shutdown: while its bar runs
// it saves every page window's geometry to the window's state file and hides
// the window, then it closes itself.
#pragma once

#include <QList>
#include <QProgressDialog>
#include <QString>

class QTimer;
class pagecontext;
class widget_class;

class exitDialog : public QProgressDialog {
    Q_OBJECT
public:
    exitDialog();
    ~exitDialog() override;

    // The shutdown sound, "/sound/shutdown.wav" under the program folder.
    QString sound;
    // 22 ms; one step of the bar per timeout.
    QTimer *stepTimer;
    int step = 0;
    // The pages whose windows are still to be saved; not owned.
    QList<widget_class *> pages;

    void setLabel(pagecontext *context);
    void playSound();

    // The bar stops at this step and the dialog accepts itself.
    static constexpr int lastStep = 100;

public slots:
    // The windows are saved whatever the user presses: a shutdown that
    // stopped half-way would lose the state of the rest.
    void reject() override;

protected slots:
    void timeout();

protected:
    void closeEvent(QCloseEvent *event) override;
};
