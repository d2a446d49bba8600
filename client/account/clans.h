// The clans window of a user without a clan: one button that opens the
// clan founding window.
#pragma once

#include "widget_class.h"

#include <QByteArray>
#include <QString>

class QPushButton;
class widget_base;

class clans : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    // The clan founding window, which the create button brings up.
    widget_base *registerWindow = nullptr;
    QPushButton *cmdCreate = nullptr;

public slots:
    void cmdCreate_clicked();
};

