/*
 * Builds and runs the title bar of a frameless window. loadSkin makes a skinlayout for the
 * "windowmanager" form, falls back to a built-in key table when that form fails to load, installs
 * the layout into the bar and creates three imgbuttons wired to close, maximize and minimize the
 * frame window. The geometry getters read the layout's stored sizes and positions and clamp every
 * value against fixed ceilings. The mouse handlers move the frame window by the cursor's delta
 * while a button is held, and maximize switches between the screen's available area and the saved
 * normal position and size. loadSkin must run before setParentSize and placeElements do any work,
 * since both return early while layout is null.
 */
#include "plugin_windowmanager.h"

#include "imgbutton.h"
#include "skinlayout.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>

#include <algorithm>

namespace {

// Skin files are not trusted with the frame's geometry: whatever they say,
// the frame keeps to sizes a screen can show.
const int maxBarHeight = 256;
const int maxBorder = 64;
const int maxOrigin = 1024;
const int maxFrameExtent = 8192;

// Clamps v into [low, high]: bounded(300, 0, 256) gives 256 and bounded(-5, 0, 64) gives 0; if low
// exceeds high, low wins because max is applied last.
int bounded(int v, int low, int high)
{
    return std::max(low, std::min(v, high));
}

// The keys that stand in when the title-bar form itself is missing.
const QList<QList<QByteArray>> builtInKeys = {
    {"this.X", "this.Y", "height", "this.height", "border.width", "border.height", "buttonExit.X", "buttonExit.Y",
     "buttonMaximize.X", "buttonMaximize.Y", "buttonMinimize.X", "buttonMinimize.Y"},
    {"0", "0", "30", "30", "5", "5", "~formwidth - ~width - 7", "7", "$buttonExit.X - ~width - 2", "$buttonExit.Y",
     "$buttonMaximize.X - ~width - 2", "$buttonMaximize.Y"},
};

} // namespace

// Mouse tracking makes move events arrive even with no button held, which mouseMoveEvent relies on
// to end a drag whose release the bar never received.
plugin_windowmanager::plugin_windowmanager(QWidget *window) : QWidget(window), frameWindow(window)
{
    setMouseTracking(true);
}

plugin_windowmanager::~plugin_windowmanager()
{
    delete exitButton;
    delete maximizeButton;
    delete minimizeButton;
    delete layout;
}

void plugin_windowmanager::loadSkin(const QByteArray &pageForm)
{
    // Built once; a second call starts from scratch rather than leaking.
    delete exitButton;
    delete maximizeButton;
    delete minimizeButton;
    delete layout;

    layout = new skinlayout;
    layout->preferences = preferences;
    layout->loadWindowManager(pageForm);
    // With the form missing, "this" is pinned at (0, 0) and the built-in keys give a 30-pixel bar,
    // a 5 by 5 border and buttons lined up leftwards from the right edge.
    if (layout->formFailed) {
        layout->setPosition(QStringLiteral("this"), QPoint(0, 0));
        layout->setConfig(builtInKeys);
    }
    layout->install(this, this);

    // Without a skin "parent", the form area starts right of the border and below the bar: with
    // the built-in keys, border width 5 and this.height 30 give (5, 30).
    if (!layout->positions.contains(QStringLiteral("parent"))) {
        layout->setPosition(QStringLiteral("parent"), QPoint(layout->size(QStringLiteral("border")).width(),
                                                             layout->size(QStringLiteral("this")).height()));
    }
    formRect.setTopLeft(formOrigin());
    normalOrigin = formRect.topLeft();

    // A plain widget stands in when the form has no "bg", so setParentSize and placeElements
    // always have one to resize.
    bg = findChild<QWidget *>(QStringLiteral("bg"));
    if (!bg)
        bg = new QWidget(this);

    exitButton = new imgbutton(this);
    exitButton->setImages(layout->skin, "windowmanager", "buttonExit");
    // Exit and minimise act on the frame window directly; maximise goes through maximize so the
    // saved normal geometry and button pictures stay in step.
    connect(exitButton, &imgbutton::triggered, frameWindow, &QWidget::close);
    maximizeButton = new imgbutton(this);
    maximizeButton->setImages(layout->skin, "windowmanager", "buttonMaximize");
    connect(maximizeButton, &imgbutton::triggered, this, &plugin_windowmanager::maximize);
    minimizeButton = new imgbutton(this);
    minimizeButton->setImages(layout->skin, "windowmanager", "buttonMinimize");
    connect(minimizeButton, &imgbutton::triggered, frameWindow, &QWidget::showMinimized);

    title = findChild<QLabel *>(QStringLiteral("title"));
    // Titles can carry names from the server; they are shown as they are,
    // never as markup.
    if (title)
        title->setTextFormat(Qt::PlainText);
}

void plugin_windowmanager::setFormSize(const QSize &size)
{
    formRect.setSize(size);
}

int plugin_windowmanager::barHeight() const
{
    // The skin's "height" key, clamped to 0..256; 0 before loadSkin.
    return layout ? bounded(layout->formHeight, 0, maxBarHeight) : 0;
}

// Passes the window form's size to the layout as the parent values, reruns the layout pass, then
// fixes the bar's height and, when the skin gives a positive width, its width.
void plugin_windowmanager::setParentSize(const QSize &size)
{
    if (!layout)
        return;
    layout->parentWidth = size.width();
    layout->parentHeight = size.height();
    layout->applyLayout();
    setFixedHeight(barHeight());
    if (layout->formWidth > 0)
        setFixedWidth(std::min(layout->formWidth, maxFrameExtent));
    bg->resize(bounded(layout->formWidth, 0, maxFrameExtent), barHeight());
}

// maximizeEnabled then depends only on the button's disabled flag, and the layout's resizable
// special reads 0 in expressions.
void plugin_windowmanager::disableMaximize()
{
    if (layout)
        layout->resizable = false;
    if (maximizeButton)
        maximizeButton->setActive(false);
}

bool plugin_windowmanager::maximizeEnabled() const
{
    return maximizeButton && !maximizeButton->disabled;
}

QSize plugin_windowmanager::borderSize() const
{
    if (!layout)
        return QSize(0, 0);
    // A border the layout cannot size comes back as (-1, -1), which the clamp turns into (0, 0).
    QSize s = layout->size(QStringLiteral("border"));
    return QSize(bounded(s.width(), 0, maxBorder), bounded(s.height(), 0, maxBorder));
}

void plugin_windowmanager::setFormOrigin(const QPoint &p)
{
    // While maximised only the stored origin changes; formRect and normalOrigin are updated here
    // only in the normal state.
    origin = QPoint(bounded(p.x(), 0, maxOrigin), bounded(p.y(), 0, maxOrigin));
    originSet = true;
    if (!maximized) {
        formRect.moveTopLeft(origin);
        normalOrigin = origin;
    }
}

QPoint plugin_windowmanager::formOrigin() const
{
    if (originSet)
        return origin;
    QPoint p = layout ? layout->position(QStringLiteral("parent")) : QPoint(0, 0);
    return QPoint(bounded(p.x(), 0, maxOrigin), bounded(p.y(), 0, maxOrigin));
}

QSize plugin_windowmanager::frameSize() const
{
    // With origin (5, 30), a 400x300 form and a 5x5 border, the frame is 410x335.
    const QPoint o = formOrigin();
    const QSize border = borderSize();
    return QSize(bounded(o.x() + formRect.width() + border.width(), 0, maxFrameExtent),
                 bounded(o.y() + formRect.height() + border.height(), 0, maxFrameExtent));
}

void plugin_windowmanager::updateFormRect(const QSize &frame)
{
    const QSize border = borderSize();
    if (!maximized) {
        normalOrigin = formOrigin();
        // QRect's bottom-right corner is inclusive, hence the -1: frame 410x335, origin (5, 30),
        // border 5x5 gives (5, 30) to (404, 329), a 400x300 form.
        formRect =
            QRect(normalOrigin, QPoint(frame.width() - border.width() - 1, frame.height() - border.height() - 1));
        return;
    }
    const int bar = layout ? bounded(layout->size(QStringLiteral("this")).height(), 0, maxBarHeight) : 0;
    // Frame 1920x1040, normalOrigin (5, 30), border 5x5 and bar 30 give (0, 30) to (1919, 1039), a
    // 1920x1010 form spanning the full width.
    formRect = QRect(QPoint(0, bar), QPoint(frame.width() + normalOrigin.x() - border.width() - 1,
                                            frame.height() + normalOrigin.y() - bar - 1));
}

void plugin_windowmanager::maximize()
{
    if (!maximizeEnabled()) {
        // A fixed-size window's bar treats a double click as a press; with
        // no button held there is nothing to drag.
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            beginDrag();
        return;
    }
    maximized = !maximized;
    if (maximized) {
        maximizeButton->setImages(layout->skin, "windowmanager", "buttonNormal");
        // The normal geometry is saved before the window is resized so restoring returns exactly
        // there.
        normalPos = frameWindow->pos();
        normalSize = frameWindow->size();
        // The screen under the bar's centre is tried first, then the window's own, then the
        // primary; with none found the state still flips but the geometry stays.
        QScreen *screen = QGuiApplication::screenAt(mapToGlobal(rect().center()));
        if (!screen)
            screen = frameWindow->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            frameWindow->setGeometry(screen->availableGeometry());
    } else {
        maximizeButton->setImages(layout->skin, "windowmanager", "buttonMaximize");
        frameWindow->setGeometry(QRect(normalPos, normalSize));
    }
    // New pictures replace every state's path: a toggled look left over from
    // the click would rotate them into the wrong states.
    maximizeButton->toggled = false;
    maximizeButton->refresh();
}

void plugin_windowmanager::beginDrag()
{
    beginDrag(QCursor::pos());
}

void plugin_windowmanager::beginDrag(const QPoint &globalPos)
{
    dragPos = globalPos;
    dragging = true;
    dragMove(globalPos);
}

void plugin_windowmanager::dragMove()
{
    dragMove(QCursor::pos());
}

// Moves the window by the cursor's movement since the last step: window at (100, 100), last (500,
// 300), now (510, 295) puts it at (110, 95).
void plugin_windowmanager::dragMove(const QPoint &globalPos)
{
    if (maximized || !dragging)
        return;
    frameWindow->move(frameWindow->pos() + globalPos - dragPos);
    dragPos = globalPos;
}

void plugin_windowmanager::mousePressEvent(QMouseEvent *event)
{
    beginDrag(event->globalPos());
}

void plugin_windowmanager::mouseReleaseEvent(QMouseEvent *)
{
    dragging = false;
}

// On a fixed-size window a double click starts a drag instead of toggling the state.
void plugin_windowmanager::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (maximizeEnabled())
        maximize();
    else
        beginDrag(event->globalPos());
}

void plugin_windowmanager::mouseMoveEvent(QMouseEvent *event)
{
    // A drag lasts while a button is held: a release the bar never saw
    // must not leave the window following the pointer.
    if (event->buttons() == Qt::NoButton) {
        dragging = false;
        return;
    }
    dragMove(event->globalPos());
}

void plugin_windowmanager::resizeEvent(QResizeEvent *)
{
    placeElements();
}

void plugin_windowmanager::placeElements()
{
    if (!layout)
        return;
    // Placed from the last layout pass, which setParentSize and the
    // window's resize run before the bar is resized.
    const struct {
        imgbutton *button;
        const char *name;
    } buttons[] = {{exitButton, "buttonExit"}, {maximizeButton, "buttonMaximize"}, {minimizeButton, "buttonMinimize"}};
    for (const auto &b : buttons) {
        if (!b.button)
            continue;
        const QString name = QString::fromLatin1(b.name);
        b.button->move(layout->position(name));
        b.button->resize(layout->size(name));
    }
    if (title) {
        title->move(layout->position(QStringLiteral("title")));
        title->resize(title->sizeHint());
    }
    layout->applyLayout();
    if (bg)
        bg->resize(size());
}

void plugin_windowmanager::paintEvent(QPaintEvent *)
{
    // A QWidget subclass draws its style-sheet background only when asked.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
