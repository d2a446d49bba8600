// The clans window of a user without a clan.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class clans : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;
};
