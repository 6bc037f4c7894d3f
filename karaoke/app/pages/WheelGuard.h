#pragma once

#include <QObject>

class QWidget;

// Keeps the mouse wheel from changing a choice on a page that scrolls: a guarded list or slider
// hands every wheel event on to what holds it, so the page scrolls also while the control
// passes under the pointer. The control takes the keyboard only from a click or Tab, never from
// the wheel, and still changes by a click or a key. Main thread only.
class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Guards the widget; the guard goes with it.
    static void guard(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
