// The clans window of a user without a clan.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class widget_base;

class clans : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    // The clan founding window, which the create button brings up.
    widget_base *registerWindow = nullptr;
};
