/*
 * Loads the given form, then applies the skin to it.
 */
#include "defwidget.h"

void defwidget::init(const QByteArray &form)
{
    widget_base::init(form);
    widget_base::applySkin();
}
