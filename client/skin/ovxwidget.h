// The frameless skinned page window: hosts the page's form like defwidget
// and draws its own frame around it, a title bar along the top, a border
// label named "border" for the style sheets and a resize grip in the
// bottom-right corner. It never reads its window-state file: it always
// starts at its skin size, centred.
#pragma once

#include "widget_base.h"

#include <QPoint>
#include <QRect>

class QLabel;
class plugin_windowmanager;

class ovxwidget : public widget_base {
    Q_OBJECT
public:
    ovxwidget();
    ~ovxwidget() override;

    // Covers the whole window while it is not maximised.
    QLabel *border;
    // The resize grip, in window coordinates.
    QRect grip;
    bool resizing = false;
    bool fixed = false;
    // Global cursor position and window size when the grip drag began.
    QPoint pressPos;
    int pressW = -1;
    int pressH = -1;
    plugin_windowmanager *frame = nullptr;

public slots:
    void init(const QByteArray &form) override;
    void applySkin() override;
    void resizeForm(const QSize &size) override;
    void fixSize() override;
    void setTitle(const QString &text) override;

    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Sets the cursor for where the pointer is now: the resize cursor over
    // a usable grip, the arrow elsewhere.
    void checkCursor();

private:
    bool gripUsable() const;
    void updateCursor(const QPoint &windowPos);
};
