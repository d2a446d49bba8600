// The connect window: the server box and the connect button.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class fconnect : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    virtual void chatReady();
};
