// The plain page window with the system's frame.
#pragma once

#include "widget_base.h"

class defwidget : public widget_base {
    Q_OBJECT
public:
    using widget_base::widget_base;

public slots:
    void init(const QByteArray &form) override;
};
