#include "ovxwidget.h"

#include "pagecontext.h"
#include "plugin_windowmanager.h"
#include "skinfiles.h"
#include "skinlayout.h"

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

ovxwidget::ovxwidget()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    border = new QLabel(this);
    border->setObjectName(QStringLiteral("border"));
    border->move(0, 0);
    border->setMouseTracking(true);
    // Beneath the form, so the form keeps its mouse and the border's
    // background shows through wherever the form draws nothing.
    border->lower();
    // Moves over the border and the bare form reach the grip's cursor.
    setMouseTracking(true);
    container->setMouseTracking(true);
}

ovxwidget::~ovxwidget()
{
    delete frame;
    frame = nullptr;
}

void ovxwidget::init(const QByteArray &form)
{
    widget_base::init(form);

    delete frame;
    frame = new plugin_windowmanager(this);
    frame->preferences = context ? context->settings : nullptr;
    frame->loadSkin(form);

    QPoint pos = frame->formRect.topLeft();
    const QString self = QStringLiteral("this");
    if (layout->positions.contains(self)) {
        // The page's own skin placed its form; the frame is built around
        // that place instead of the title bar's.
        pos = layout->position(self);
        frame->setFormOrigin(pos);
        pos = frame->formOrigin();
    }
    frame->setFormSize(QSize(layout->formWidth, layout->formHeight));
    layout->setPosition(self, pos);
    applySkin();
}

void ovxwidget::applySkin()
{
    layout->install(this, container);
    if (!frame)
        return;

    const QByteArray &skin = layout->skin;
    const QByteArray &form = layout->form;
    const QString url = QStringLiteral("url(");
    // The bar's own sheet, then the page's sheet for its bar; each names the
    // images of the skin folder it was found in.
    const QString css = skinStyleSheet(skin, "/windowmanager/dynamic.css",
                                       {{url, QByteArray("/windowmanager/images/")},
                                        {QStringLiteral("url~("), QByteArray("/images/")}}) +
                        skinStyleSheet(skin, "/" + form + "/windowmanager.css",
                                       {{url, "/" + form + "/images/"},
                                        {QStringLiteral("url~("), QByteArray("/images/")},
                                        {QStringLiteral("url~w("), QByteArray("/windowmanager/images/")}});
    // Replaces what the bar's own installation set, also with nothing.
    frame->setStyleSheet(css);

    frame->setParentSize(QSize(layout->formWidth, layout->formHeight));
    resize(frame->frameSize());
    centre();
}

void ovxwidget::resizeForm(const QSize &size)
{
    if (!frame)
        return;
    const int w = size.width(), h = size.height();
    const QSize edge = frame->borderSize();
    grip = QRect(QPoint(w - edge.width() - 5, h - edge.height() - 5), QPoint(w - 1, h - 1));

    const QRect screen = screenGeometry();
    if (!screen.isEmpty() && (w > screen.width() || h > screen.height())) {
        setCursor(Qt::ArrowCursor);
        // Only a bar that may maximise and has not done so yet: a fixed-size
        // window would otherwise start a drag with no button held, and a
        // maximised one would be restored.
        plugin_windowmanager *bar = frame;
        QTimer::singleShot(0, bar, [bar] {
            if (!bar->maximized && bar->maximizeEnabled())
                bar->maximize();
        });
        return;
    }

    layout->maximized = frame->maximized;
    frame->layout->maximized = frame->maximized;
    frame->layout->formWidth = w;
    frame->layout->formHeight = frame->barHeight();
    frame->layout->applyLayout();
    frame->updateFormRect(size);
    frame->resize(w, frame->barHeight());
    if (!frame->maximized) {
        border->resize(w, h);
        border->show();
    } else {
        border->hide();
    }
    const QRect area = frame->formRect;
    container->resize(area.size());
    container->move(area.topLeft());
    layout->formWidth = area.width();
    layout->formHeight = area.height();
    layout->applyLayout();
}

void ovxwidget::fixSize()
{
    if (!frame) {
        widget_base::fixSize();
        fixed = true;
        return;
    }
    if (frame->maximized)
        frame->maximize();
    layout->resizable = false;
    // The frame around the form, not the form alone: fixing the window to
    // the form's size would cut the form by the bar and the border.
    setFixedSize(frame->frameSize());
    frame->disableMaximize();
    fixed = true;
}

void ovxwidget::setTitle(const QString &text)
{
    widget_base::setTitle(text);
    if (frame && frame->title) {
        frame->title->setText(text);
        frame->title->resize(frame->title->sizeHint());
    }
}

bool ovxwidget::gripUsable() const
{
    return !fixed && frame && !frame->maximized;
}

void ovxwidget::updateCursor(const QPoint &windowPos)
{
    const Qt::CursorShape shape = gripUsable() && grip.contains(windowPos) ? Qt::SizeFDiagCursor : Qt::ArrowCursor;
    if (!testAttribute(Qt::WA_SetCursor) || cursor().shape() != shape)
        setCursor(shape);
}

void ovxwidget::checkCursor()
{
    updateCursor(mapFromGlobal(QCursor::pos()));
}

void ovxwidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && gripUsable() && grip.contains(event->pos())) {
        pressPos = event->globalPos();
        pressW = width();
        pressH = height();
        resizing = true;
        return;
    }
    widget_base::mousePressEvent(event);
}

void ovxwidget::mouseMoveEvent(QMouseEvent *event)
{
    // A window that became maximised or fixed mid-drag stops following.
    if (resizing && !gripUsable())
        resizing = false;
    updateCursor(event->pos());
    if (!resizing)
        return;
    const QPoint delta = event->globalPos() - pressPos;
    // Never smaller than the bar over a one-pixel form, so the grip stays
    // within reach.
    const QPoint origin = frame->formOrigin();
    const QSize edge = frame->borderSize();
    resize(std::max(pressW + delta.x(), origin.x() + edge.width() + 1),
           std::max(pressH + delta.y(), origin.y() + edge.height() + 1));
}

void ovxwidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Any left release ends the drag, also one in a state where a press
    // would not have started it.
    if (event->button() == Qt::LeftButton)
        resizing = false;
    widget_base::mouseReleaseEvent(event);
}
