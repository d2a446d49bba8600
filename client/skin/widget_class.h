// The abstract page controller: a QObject that owns its window.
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
    ~widget_class() override;

    widget_base *window = nullptr;

    virtual void init(pagecontext *context) = 0;
    virtual void retranslate() = 0;
    virtual void closeEvent(QCloseEvent *) {}
    virtual void hideEvent(QHideEvent *) {}
    virtual void resizeEvent(QResizeEvent *) {}
};
