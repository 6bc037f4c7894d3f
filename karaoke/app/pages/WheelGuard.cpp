#include "karaoke/app/pages/WheelGuard.h"

#include <QEvent>
#include <QWidget>

void WheelGuard::guard(QWidget *widget)
{
    if (!widget || widget->findChild<WheelGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // Lists take the keyboard from the wheel by default, and keys change them after that.
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->installEventFilter(new WheelGuard(widget));
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        // Ignored and not delivered: the application hands it on to the parent, up to the
        // scroll area.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
