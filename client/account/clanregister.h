// The clan founding window.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class clanregister : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;
};
