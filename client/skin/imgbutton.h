// The skinned image button: one picture per state ("inactive", "hover",
// "pressed", "disabled", "deactivate") from the chosen skin, with the base
// skin as fallback. A button linked to a window shows a second, toggled look
// while that window is open.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTimer;

class imgbutton : public QWidget {
    Q_OBJECT
public:
    explicit imgbutton(QWidget *parent = nullptr);
    ~imgbutton() override;

    // Checks every 50 ms, while the pointer is over the button, whether it
    // left without a last move event.
    QTimer *timer;
    // Carries the button's size; nothing else uses it.
    QWidget *inner;
    QByteArray state;
    bool pressed = false;
    bool disabled = false;
    bool plain = false;
    bool toggled = false;
    bool windowButton = false;
    QByteArray skin;
    QByteArray dir;
    QByteArray name;
    QMap<QString, QByteArray> stateImages;

    // The five states' pictures "/" + folder + "/images/" + name + "_" +
    // state + ".png" of the skin; shows "inactive".
    void setImages(const QByteArray &skin, const QByteArray &folder, const QByteArray &name);
    void setStateImage(const QString &state, const QByteArray &path);
    // Shows a state; nothing happens when it is the one shown.
    void setState(const QByteArray &state);
    // Shows the current state again, after its picture changed.
    void refresh();
    void setActive(bool enabled);
    // Switches the toggled look; a button without a "deactivate" picture
    // never toggles.
    void toggle();

    // The windows this button opens (several may share it). Its toggled look
    // says whether one of them is visible; the windows call followWindows
    // whenever they are shown or hidden.
    void linkWindow(QWidget *window);
    void unlinkWindow(QWidget *window);
    void followWindows();

    // Public: an owner releases a window button by calling the release
    // handling without an event.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

signals:
    void triggered();

public slots:
    void checkCursor();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void display(const QByteArray &state);
    QImage loadImage(const QString &state) const;

    QList<QPointer<QWidget>> windows;
};
