// The top-level window of one page: hosts the page's Designer form in its
// container, applies the skin through its layout engine and hands close,
// hide and resize events back to the page when the page asks for them.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

class imgbutton;
class pagecontext;
class skinlayout;
class widget_class;

class widget_base : public QWidget {
    Q_OBJECT
public:
    widget_base();
    ~widget_base() override;

    bool uiError = false;
    // The last miss: the window's object name, " :: " and the child name.
    QString uiErrorText;
    QPointer<widget_class> controller;
    bool customClose = false;
    bool customHide = false;
    bool customResize = false;
    // Holds the form's elements; object name "containerwidget".
    QWidget *container;
    pagecontext *context = nullptr;
    // The main window's toolbar button that opens this window.
    QPointer<imgbutton> button;
    skinlayout *layout;

    // Must come before init, which hands the context's settings to the
    // layout engine.
    void setContext(pagecontext *pageContext);
    void setButton(imgbutton *b);
    void setButtonEnabled(bool enabled);
    void setCustomCloseEvent(bool on);
    void setCustomHideEvent(bool on);
    void setCustomResizeEvent(bool on);

    // A child of that type and name anywhere below the window; a miss is
    // recorded for checkUiError.
    template <typename T> T *findElement(const QString &name)
    {
        T *child = findChild<T *>(name);
        if (!child) {
            uiError = true;
            uiErrorText = objectName() + QStringLiteral(" :: ") + name;
        }
        return child;
    }
    // After a miss: tells the user which element the form lacks and ends
    // the process.
    void checkUiError();
    // False, with a warning line, for a missing child.
    bool elementExists(QWidget *w, const QString &name);

    void setChildWindowTitle(const QString &child, const QByteArray &key);
    void setGroupBoxTitle(const QString &child, const QByteArray &key);
    void setLabelText(const QString &child, const QByteArray &key);
    void setCheckBoxText(const QString &child, const QByteArray &key);
    void setButtonText(const QString &child, const QByteArray &key);

public slots:
    // Loads the form and lays it out; frames add their skin steps.
    virtual void init(const QByteArray &form);
    virtual void applySkin();
    virtual void resizeForm(const QSize &size);
    virtual void fixSize();
    virtual void setTitle(const QString &text);

    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

protected:
    void showEvent(QShowEvent *event) override;

    // The geometry of the screen the window is on (or will be on).
    QRect screenGeometry() const;
    // Centres the window on that screen.
    void centre();
};
