/*
 * Builds the library window from its form, adds three rows made from the library/application form
 * to its container, and keeps them stacked under the appWidgets position on every resize.
 */
#include "library.h"

#include "defwidget.h"
#include "pagecontext.h"
#include "skinlayout.h"
#include "widget_base.h"

#include <QComboBox>
#include <QResizeEvent>

void library::init(pagecontext *context)
{
    window->setContext(context);
    window->init("library");
    window->findElement<QComboBox>(QStringLiteral("comboShow"));
    window->checkUiError();
    for (int i = 0; i < 3; ++i) {
        auto *row = new defwidget;
        row->setParent(window->container);
        row->setContext(context);
        row->init("library/application");
        row->show();
        rows.append(row);
    }
    // A window without a title until the first language change would look
    // unfinished.
    retranslate();
}

void library::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_LIBRARY"));
}

void library::resizeEvent(QResizeEvent *event)
{
    window->resizeForm(event->size());
    QPoint at = window->layout->position(QStringLiteral("appWidgets"));
    // Each row spans the new width, keeps its own height and sits below the previous one. Starting
    // at (0, 40) with 30-pixel rows, they land at y 40, 70 and 100.
    for (defwidget *row : qAsConst(rows)) {
        row->resize(event->size().width(), row->height());
        row->move(at);
        at.ry() += row->height();
    }
}
