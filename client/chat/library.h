// The library page: a filter bar and, stacked below it, three application
// rows. Its content is static; the page only lays the rows out whenever its
// window is resized.
#pragma once

#include "widget_class.h"

#include <QList>

class defwidget;

class library : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

    // Children of the window's container, owned through it.
    QList<defwidget *> rows;
};
