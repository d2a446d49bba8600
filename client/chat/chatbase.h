// One chat view: the chat text, the input line and the users present.
#pragma once

#include "widget_class.h"

#include <QByteArray>
#include <QString>

class chatbase : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    virtual void addUser(int listed, const QByteArray &name, const QByteArray &address, int level,
                         const QByteArray &colour, int inClan, const QByteArray &tagBefore,
                         const QByteArray &tagBeforeColor, const QByteArray &tagAfter, const QByteArray &tagAfterColor);
    virtual int userCount();
    virtual QString tabTitle(int count);

    QByteArray id;
    QByteArray name;
    int kind = 0;
    bool serverCount = false;
};
