// The LAN games table: every hosted or relayed game the client knows.
#pragma once

#include "widget_class.h"

#include <QString>

struct gameentry;

class servers : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    virtual void applyGameEntry(const gameentry &entry, const QString &text, int value);
};
