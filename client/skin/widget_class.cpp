#include "widget_class.h"

#include "widget_base.h"

#include <QDebug>

widget_class::~widget_class()
{
    qDebug() << "~widget_class :: Start";
    // The page owns its window.
    delete window;
    window = nullptr;
    qDebug() << "~widget_class :: End";
}
