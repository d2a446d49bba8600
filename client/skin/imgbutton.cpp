/*
 * Shows a skinned button whose look is an image picked by state name. setState loads the state's
 * image from the skin, shows it as the style-sheet background and sizes the widget to it. Mouse
 * events move the button between inactive, hover and pressed. While it hovers, a timer polls the
 * cursor and returns the button to inactive once the cursor has left. toggle swaps the state
 * images so that one look stands for an on state; window buttons take that state from the
 * visibility of their linked windows.
 */
#include "imgbutton.h"

#include "platform.h"
#include "skinlayout.h"

#include <QCursor>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

imgbutton::imgbutton(QWidget *parent) : QWidget(parent)
{
    timer = new QTimer(this);
    // Polls the cursor every 50 ms while the button hovers.
    timer->setInterval(50);
    connect(timer, &QTimer::timeout, this, &imgbutton::checkCursor);
    // inner is resized to each image along with the button.
    inner = new QWidget(this);
    // The button itself takes every mouse event, also over inner.
    inner->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMouseTracking(true);
    inner->setMouseTracking(true);
}

imgbutton::~imgbutton()
{
    delete inner;
}

void imgbutton::setImages(const QByteArray &skinName, const QByteArray &folder, const QByteArray &imageName)
{
    skin = skinName;
    dir = folder;
    name = imageName;
    for (const char *s : {"inactive", "hover", "pressed", "disabled", "deactivate"}) {
        // For folder "main" and image "close", the hover path is "/main/images/close_hover.png",
        // looked up in the skin.
        stateImages.insert(QString::fromLatin1(s), "/" + folder + "/images/" + imageName + "_" + s + ".png");
    }
    setState("inactive");
}

void imgbutton::setStateImage(const QString &stateName, const QByteArray &path)
{
    stateImages.insert(stateName, path);
}

QImage imgbutton::loadImage(const QString &stateName) const
{
    QString file = findSkinFile(skin, stateImages.value(stateName));
    if (file.isEmpty())
        return QImage();
    return QImage(platform::programFolder() + QLatin1Char('/') + file);
}

void imgbutton::display(const QByteArray &stateName)
{
    QString file = findSkinFile(skin, stateImages.value(QString::fromUtf8(stateName)));
    QImage image;
    if (!file.isEmpty())
        image.load(platform::programFolder() + QLatin1Char('/') + file);
    // With no file found, the image is null and the button is sized to 0 by 0.
    setStyleSheet(QStringLiteral("background-image: url(") + file + QStringLiteral(");"));
    setFixedSize(image.size());
    inner->setFixedSize(image.size());
}

void imgbutton::setState(const QByteArray &stateName)
{
    // refresh bypasses this check to redisplay the current state.
    if (stateName == state)
        return;
    display(stateName);
    state = stateName;
}

void imgbutton::refresh()
{
    display(state);
}

void imgbutton::setActive(bool enabled)
{
    disabled = !enabled;
    setState(enabled ? "inactive" : "disabled");
}

void imgbutton::toggle()
{
    const QString hover = QStringLiteral("hover"), inactive = QStringLiteral("inactive"),
                  deactivate = QStringLiteral("deactivate"), pressedState = QStringLiteral("pressed");
    QByteArray h = stateImages.value(hover), i = stateImages.value(inactive), d = stateImages.value(deactivate),
               p = stateImages.value(pressedState);
    QImage look = loadImage(deactivate);
    // Without a usable deactivate image, nothing is swapped and toggled keeps its value.
    if (look.width() < 1 || look.height() < 1)
        return;
    toggled = !toggled;
    // Toggling on shows the old inactive image for deactivate, hover for inactive, pressed for
    // hover and deactivate for pressed. Toggling off undoes that mapping exactly.
    if (toggled) {
        stateImages.insert(deactivate, i);
        stateImages.insert(inactive, h);
        stateImages.insert(hover, p);
        stateImages.insert(pressedState, d);
    } else {
        stateImages.insert(deactivate, p);
        stateImages.insert(inactive, d);
        stateImages.insert(hover, i);
        stateImages.insert(pressedState, h);
    }
    refresh();
}

void imgbutton::linkWindow(QWidget *window)
{
    if (window && !windows.contains(window))
        windows.append(window);
}

void imgbutton::unlinkWindow(QWidget *window)
{
    windows.removeAll(window);
}

void imgbutton::followWindows()
{
    bool open = false;
    for (const QPointer<QWidget> &w : qAsConst(windows))
        open = open || (w && w->isVisible());
    // Set, never flipped: a window shown or hidden by any path leaves the
    // look right.
    if (open != toggled)
        toggle();
}

void imgbutton::mousePressEvent(QMouseEvent *event)
{
    if (disabled)
        return;
    pressed = true;
    // Shows the pressed state through the same checks as a move.
    mouseMoveEvent(event);
}

void imgbutton::mouseMoveEvent(QMouseEvent *event)
{
    if (disabled || !event)
        return;
    if (!QRect(0, 0, width(), height()).contains(event->pos())) {
        // The timer keeps running here; checkCursor stops it on its next tick.
        setState("inactive");
    } else if (pressed) {
        timer->stop();
        setState("pressed");
    } else {
        timer->start();
        setState("hover");
    }
}

void imgbutton::mouseReleaseEvent(QMouseEvent *event)
{
    if (disabled)
        return;
    // pressed stays set until the owner calls this with a null event.
    if (windowButton && !plain && event) {
        // The owner releases the button itself once it has shown or hidden
        // the window.
        emit triggered();
        return;
    }
    pressed = false;
    if (plain) {
        setState("inactive");
        emit triggered();
    } else if (!event) {
        setState("inactive");
        if (windowButton)
            followWindows();
        else
            toggle();
    } else {
        mouseMoveEvent(event);
        // A click counts only when released inside the button; the move call has already set hover
        // or inactive.
        if (QRect(0, 0, width(), height()).contains(event->pos())) {
            toggle();
            emit triggered();
        }
    }
}

void imgbutton::checkCursor()
{
    if (disabled) {
        timer->stop();
        return;
    }
    if (!QRect(0, 0, width(), height()).contains(mapFromGlobal(QCursor::pos()))) {
        timer->stop();
        setState("inactive");
    }
}

void imgbutton::paintEvent(QPaintEvent *)
{
    // A plain QWidget subclass draws its style-sheet background only when
    // asked to.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
