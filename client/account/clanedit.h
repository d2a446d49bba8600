// The clan leader's window.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class MainWindow;

class clanedit : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    virtual void setData(const QByteArray &payload);
    virtual void removePlayer(const QByteArray &name);

    // The login page's own account name.
    const QByteArray *accountName = nullptr;
    MainWindow *mainWindow = nullptr;
};
