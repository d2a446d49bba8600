// The abstract page controller: a QObject that owns its window. Every page
// is such a controller with one window (widget_base) hosting its form.
#pragma once

#include <QObject>

class widget_base;
class pagecontext;
class QCloseEvent;
class QHideEvent;
class QResizeEvent;

class widget_class : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Deletes the window.
    ~widget_class() override;

    // Set by whoever creates the page; owned by the page from then on.
    widget_base *window = nullptr;

    // Builds the page: the window's context and form, the children the
    // page needs, the UI error check, connections, then retranslate().
    virtual void init(pagecontext *context) = 0;
    // Sets every visible text from the language table.
    virtual void retranslate() = 0;
    // Reached only when the window's matching custom switch is on.
    virtual void closeEvent(QCloseEvent *) {}
    virtual void hideEvent(QHideEvent *) {}
    virtual void resizeEvent(QResizeEvent *) {}
};
