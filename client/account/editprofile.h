// The editor of the user's own profile.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class editprofile : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    virtual void setData(const QByteArray &payload);

    // The login page's own account name.
    const QByteArray *accountName = nullptr;
};
