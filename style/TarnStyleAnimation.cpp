/*
 * Drives the style animation: on each pulse past its delay it re-sends hover-enter to its target,
 * and stops once the target widget is hidden or minimised.
 */
#include "style/TarnStyleAnimation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

TarnStyleAnimation::TarnStyleAnimation(QObject *target)
    : startTime(QTime::currentTime())
{
    if (target) {
        // Moving to the target's thread first lets setParent succeed, since Qt requires a parent
        // and child to live in one thread.
        moveToThread(target->thread());
        setParent(target);
    }
    connect(this, &QAbstractAnimation::finished, this, &QObject::deleteLater);
}

void TarnStyleAnimation::updateCurrentTime(int)
{
    QObject *target = parent();
    if (!target)
        return;
    if (auto *widget = qobject_cast<QWidget *>(target)) {
        if (widget->window()->isMinimized() || !widget->isVisible()) {
            stop();
            return;
        }
    }
    if (isUpdateNeeded()) {
        QEvent event(QEvent::HoverEnter);
        QCoreApplication::sendEvent(target, &event);
    }
}

bool TarnStyleAnimation::isUpdateNeeded() const
{
    // Pulses at or before delay milliseconds send nothing.
    return currentTime() > delay;
}
