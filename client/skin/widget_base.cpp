/*
 * Builds and runs a page's top-level window. The constructor makes the skin layout engine and the
 * container; init names the window after its form, loads the form and sets the layout size;
 * applySkin installs the layout into the window and restores the saved geometry or centres the
 * window. Each resize re-runs the layout. Close, hide and resize go to the controller only when
 * the page asked for them. Text setters look children up by name, translate keys through the page
 * context and skip missing children with a warning.
 */
#include "widget_base.h"

#include "imgbutton.h"
#include "pagecontext.h"
#include "platform.h"
#include "qmanager.h"
#include "skinlayout.h"
#include "widget_class.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

widget_base::widget_base() : QWidget(nullptr)
{
    // Created before anything can reach the layout engine, so every later method may dereference
    // it without a check.
    layout = new skinlayout;
    container = new QWidget(this);
    container->setObjectName(QStringLiteral("containerwidget"));
    container->move(0, 0);
}

widget_base::~widget_base()
{
    // Gone without a hide event that would reach this class.
    if (button) {
        button->unlinkWindow(this);
        button->followWindows();
    }
    qDebug() << "~widget_base 1";
    // The container, with the elements the layout engine moved into it, is deleted while the
    // engine still exists; the engine goes last.
    delete container;
    qDebug() << "~widget_base 2";
    delete layout;
}

void widget_base::setContext(pagecontext *pageContext)
{
    context = pageContext;
}

void widget_base::init(const QByteArray &form)
{
    qDebug().noquote() << QStringLiteral("Init :: \"%1\"").arg(QString::fromUtf8(form));
    // The object name is the form name, and applySkin uses it to find this window's saved state,
    // so init must run before applySkin.
    setObjectName(QString::fromUtf8(form.constData()));
    layout->preferences = context ? context->settings : nullptr;
    layout->maximized = false;
    layout->loadForm(form);
    // A side of -1 in the skin's "this" size means it was not set; for example, a skin of (-1,
    // 300) on a 640×480 form gives 640×300. When the form failed and "this" is absent, formWidth
    // and formHeight stay unchanged.
    if (layout->sizes.contains(QStringLiteral("this"))) {
        QSize s = layout->size(QStringLiteral("this"));
        // A skin that sets one side only keeps the form's other side, rather
        // than a window of no height or width.
        if (!layout->formFailed && layout->formRoot) {
            if (s.width() == -1)
                s.setWidth(layout->formRoot->width());
            if (s.height() == -1)
                s.setHeight(layout->formRoot->height());
        }
        layout->formWidth = s.width();
        layout->formHeight = s.height();
    } else if (!layout->formFailed && layout->formRoot) {
        layout->formWidth = layout->formRoot->width();
        layout->formHeight = layout->formRoot->height();
    }
    layout->applyLayout();
}

QRect widget_base::screenGeometry() const
{
    QScreen *s = screen();
    // A window not yet shown may have no screen; with no screen at all the result is an empty
    // rectangle.
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect();
}

void widget_base::centre()
{
    QRect screen = screenGeometry();
    // Uses inclusive right and bottom edges; for example, screen 0..1919 and width 800 give
    // (1919)/2 - 799/2 = 959 - 399 = 560, leaving 560 pixels on each side.
    move((screen.left() + screen.right()) / 2 - (width() - 1) / 2,
         (screen.top() + screen.bottom()) / 2 - (height() - 1) / 2);
}

void widget_base::applySkin()
{
    layout->install(this, container);
    qmanager state;
    state.load(qmanager::windowStatePath(objectName()));
    // "G" holds the hex of a saved geometry for this window's object name; with it, the form size
    // and centring are skipped.
    if (state.contains("G")) {
        // An unusable geometry leaves the window as it is.
        restoreGeometry(QByteArray::fromHex(state.value("G", QByteArray())));
        return;
    }
    resize(layout->formWidth, layout->formHeight);
    centre();
}

void widget_base::resizeForm(const QSize &size)
{
    qDebug() << "Resize: " << size;
    QRect screen = screenGeometry();
    // A size larger than the screen on either side is not laid out at all; the window is maximized
    // instead.
    if (size.width() <= screen.width() && size.height() <= screen.height()) {
        layout->formWidth = size.width();
        layout->formHeight = size.height();
        layout->applyLayout();
        container->resize(size);
        container->move(0, 0);
        // Again, now that the container has its size: expressions may read
        // the live geometry of elements inside it.
        layout->formWidth = size.width();
        layout->formHeight = size.height();
        layout->applyLayout();
    } else {
        qDebug() << "RESIZE WTF";
        setCursor(Qt::ArrowCursor);
        showMaximized();
    }
}

void widget_base::fixSize()
{
    // Tells the layout engine the window no longer resizes, then pins the window to the current
    // form size.
    layout->resizable = false;
    setFixedSize(layout->formWidth, layout->formHeight);
}

void widget_base::setTitle(const QString &text)
{
    setWindowTitle(text);
}

void widget_base::setButton(imgbutton *b)
{
    // The old button is unlinked before the new one is linked; a null button only unlinks.
    if (button)
        button->unlinkWindow(this);
    button = b;
    if (!b)
        return;
    b->windowButton = true;
    b->linkWindow(this);
    b->followWindows();
}

void widget_base::setButtonEnabled(bool enabled)
{
    if (button)
        button->setEnabled(enabled);
}

namespace {

bool hasController(const widget_base *w, const char *operation)
{
    // Each custom-event setter takes effect only once a controller is set; otherwise its flag
    // keeps its value and an error line is logged.
    if (w->controller)
        return true;
    qDebug().noquote() << QStringLiteral(
                              "[ERROR] [WIDGET_BASE] No callback set. Attempt to %1() with no callback initialized.")
                              .arg(QLatin1String(operation));
    return false;
}

} // namespace

void widget_base::setCustomCloseEvent(bool on)
{
    if (hasController(this, "setCustomCloseEvent"))
        customClose = on;
}

void widget_base::setCustomHideEvent(bool on)
{
    if (hasController(this, "setCustomHideEvent"))
        customHide = on;
}

void widget_base::setCustomResizeEvent(bool on)
{
    if (hasController(this, "setCustomResizeEvent"))
        customResize = on;
}

void widget_base::checkUiError()
{
    // uiError is set only by findElement, so misses reported through elementExists never end the
    // process.
    if (!uiError)
        return;
    platform::prompts().information(nullptr, QStringLiteral("Error"),
                                    QStringLiteral("UI Load Error :: ") + uiErrorText);
    // A client that cannot build its pages has failed to start; its exit
    // code must say so.
    platform::exitProcess(2);
}

bool widget_base::elementExists(QWidget *w, const QString &name)
{
    if (w)
        return true;
    // Only warns; unlike findElement, this records nothing for checkUiError.
    qDebug().noquote() << QStringLiteral("\u00b0WARNING\u00b0 - NON-EXISTANT UI ELEMENT: \"%1\"").arg(name);
    return false;
}

namespace {

template <typename T> T *textTarget(widget_base *window, const QString &child)
{
    // findChild searches all descendants, so a child of the right name but another type counts as
    // missing.
    T *w = window->findChild<T *>(child);
    return window->elementExists(w, child) ? w : nullptr;
}

QString translated(const pagecontext *context, const QByteArray &key)
{
    // Without a page context the key's bytes are shown as UTF-8 text, untranslated.
    return context ? context->translateText(key) : QString::fromUtf8(key);
}

} // namespace

void widget_base::setChildWindowTitle(const QString &child, const QByteArray &key)
{
    if (QWidget *w = textTarget<QWidget>(this, child))
        w->setWindowTitle(translated(context, key));
}

void widget_base::setGroupBoxTitle(const QString &child, const QByteArray &key)
{
    if (QGroupBox *w = textTarget<QGroupBox>(this, child))
        w->setTitle(translated(context, key));
}

void widget_base::setLabelText(const QString &child, const QByteArray &key)
{
    if (QLabel *w = textTarget<QLabel>(this, child))
        w->setText(translated(context, key));
}

void widget_base::setCheckBoxText(const QString &child, const QByteArray &key)
{
    if (QCheckBox *w = textTarget<QCheckBox>(this, child))
        w->setText(translated(context, key));
}

void widget_base::setButtonText(const QString &child, const QByteArray &key)
{
    if (QPushButton *w = textTarget<QPushButton>(this, child))
        w->setText(translated(context, key));
}

void widget_base::closeEvent(QCloseEvent *event)
{
    // The button's look follows from the hide that an accepted close brings.
    if (customClose && controller)
        controller->closeEvent(event);
}

void widget_base::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (button)
        button->followWindows();
}

void widget_base::hideEvent(QHideEvent *event)
{
    // The button is told before the controller sees the hide, so its look follows even when the
    // controller acts on the event.
    if (button)
        button->followWindows();
    if (customHide && controller)
        controller->hideEvent(event);
}

void widget_base::resizeEvent(QResizeEvent *event)
{
    // The layout is redone before the controller's handler runs, so the controller sees elements
    // at their new geometry.
    resizeForm(event->size());
    if (customResize && controller)
        controller->resizeEvent(event);
}
