// The clan founding window: name, tag and the prefix and suffix that
// decorate the members' names; sends the founding request (3202).
#pragma once

#include "widget_class.h"

#include <QByteArray>

class QLineEdit;
class QPushButton;

class clanregister : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    QPushButton *cmdCreate = nullptr;
    QLineEdit *txtName = nullptr;
    QLineEdit *txtTag = nullptr;
    QLineEdit *txtPrefix = nullptr;
    QLineEdit *txtSuffix = nullptr;

public slots:
    void cmdCreate_clicked();
};
