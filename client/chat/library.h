// The library page: a list of application blocks.
#pragma once

#include "widget_class.h"

class library : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;
};
