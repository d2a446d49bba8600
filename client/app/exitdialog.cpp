#include "exitdialog.h"

#include "pagecontext.h"
#include "platform.h"
#include "qmanager.h"
#include "widget_base.h"
#include "widget_class.h"

#include <QCloseEvent>
#include <QDebug>
#include <QTimer>

exitDialog::exitDialog() : QProgressDialog(nullptr)
{
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint &
                   ~Qt::WindowContextHelpButtonHint);

    sound = platform::programFolder() + QStringLiteral("/sound/shutdown.wav");
    stepTimer = new QTimer(this);
    stepTimer->setInterval(22);
    connect(stepTimer, &QTimer::timeout, this, &exitDialog::timeout);
    stepTimer->start();

    setCancelButton(nullptr);
    // Never resized by the user; setLabel fixes it again to fit its text.
    setFixedSize(sizeHint());
    setWindowTitle(QStringLiteral("Orvane"));
    // QProgressDialog would otherwise reset itself when the bar reaches its
    // maximum and pop up on its own after a delay; this dialog is shown by
    // exec() and closes itself.
    setAutoReset(false);
    setAutoClose(false);
    setRange(0, lastStep);
    setValue(0);
    step = 0;
}

exitDialog::~exitDialog() = default;

void exitDialog::setLabel(pagecontext *context)
{
    if (!context)
        return;
    setLabelText(context->translateText("UI_SHUTDOWN_THANKYOU"));
    // The size fixed before the text would cut the line on both sides.
    setFixedSize(sizeHint());
}

void exitDialog::playSound()
{
    qDebug() << "PLAY";
    platform::playSound(sound);
}

void exitDialog::timeout()
{
    if (step >= lastStep)
        return;
    setValue(step);
    ++step;
    if (step == lastStep) {
        stepTimer->stop();
        accept();
    }
    if (step % 2 != 0 || pages.isEmpty())
        return;
    widget_class *page = pages.takeFirst();
    widget_base *window = page ? page->window : nullptr;
    if (!window)
        return;
    // A file that cannot be written keeps the previous state; the window is
    // hidden all the same.
    qmanager::writeWindowState(window->objectName(), window->saveGeometry());
    window->setVisible(false);
}

void exitDialog::reject() {}

void exitDialog::closeEvent(QCloseEvent *event)
{
    // Only accept() ends the dialog.
    event->ignore();
}
