// The title bar of a frameless skinned window: shows the skin's title-bar
// form "windowmanager" with the exit, maximise and minimise buttons, moves
// the window when dragged, maximises and restores it, and works out the
// frame's geometry (where the window's form sits, the border, the bar
// height) from the skin.
//
// Layout names of the bar's own engine: "this" is the bar ("this.height"
// its height), "parent" the top-left corner of the window's form, "border"
// the size of the frame's right and bottom edge.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

class QLabel;
class imgbutton;
class preferences;
class skinlayout;

class plugin_windowmanager : public QWidget {
    Q_OBJECT
public:
    explicit plugin_windowmanager(QWidget *window);
    ~plugin_windowmanager() override;

    bool maximized = false;
    // The skinned window the bar belongs to; also its parent.
    QWidget *frameWindow;
    // Where the window's own form sits inside the frame.
    QRect formRect;
    bool dragging = false;
    // Global cursor position at the last drag step.
    QPoint dragPos;
    ::preferences *preferences = nullptr;
    QWidget *bg = nullptr;
    QLabel *title = nullptr;
    QPoint normalPos;
    QSize normalSize = QSize(-1, -1);
    imgbutton *exitButton = nullptr;
    imgbutton *maximizeButton = nullptr;
    imgbutton *minimizeButton = nullptr;
    skinlayout *layout = nullptr;

    // Builds the bar for the page whose form is named.
    void loadSkin(const QByteArray &pageForm);
    // The form area keeps its top-left corner and takes this size.
    void setFormSize(const QSize &size);
    int barHeight() const;
    // Lays the bar out for a window form of this size.
    void setParentSize(const QSize &size);
    void disableMaximize();
    // False for fixed-size windows.
    bool maximizeEnabled() const;
    QSize borderSize() const;
    // The whole window around the form area: "parent" offset, form, border.
    QSize frameSize() const;
    // Recomputes the form area for a frame of this size.
    void updateFormRect(const QSize &frame);
    // A window that places its own form overrides the skin's "parent".
    void setFormOrigin(const QPoint &origin);
    // The top-left corner of the form area while not maximised.
    QPoint formOrigin() const;

    // A drag from the global position given (the cursor's by default).
    void beginDrag();
    void beginDrag(const QPoint &globalPos);
    void dragMove();
    void dragMove(const QPoint &globalPos);

public slots:
    // Maximises or restores the window.
    void maximize();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    // Re-places the buttons, the title and the background.
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeElements();

    bool originSet = false;
    QPoint origin;
    // The form area's corner in the normal state: the maximised area is
    // worked out from it, so laying out a maximised frame twice gives the
    // same area.
    QPoint normalOrigin;
};
