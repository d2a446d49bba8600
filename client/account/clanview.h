// The view of a clan.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class MainWindow;

class clanview : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    virtual void setData(const QByteArray &payload);

    MainWindow *mainWindow = nullptr;
};
