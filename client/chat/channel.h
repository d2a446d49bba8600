// One channel tab: the channel's games panel beside its chat view.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class channel : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    virtual void setRights(const QByteArray &rights);
    // The tab's channel name.
    virtual QByteArray channelName() const { return name; }

    QByteArray name;

    bool joined = false;
    bool historyShown = false;
};
