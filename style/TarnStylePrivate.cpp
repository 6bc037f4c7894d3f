/*
 * Owns the style's animations and keeps at most one entry per target object. Starting an animation
 * stops any earlier one for that target, and a destroyed animation removes itself from the map.
 */
#include "style/TarnStylePrivate.h"

#include "style/TarnStyleAnimation.h"

TarnStylePrivate::TarnStylePrivate(TarnStyle *owner)
    : owner(owner)
{
}

TarnStylePrivate::~TarnStylePrivate()
{
    // Disconnecting first stops the destroyed signal from reaching _removeAnimation while
    // qDeleteAll runs.
    for (TarnStyleAnimation *running : std::as_const(animations))
        running->disconnect(this);
    qDeleteAll(animations);
}

TarnStyleAnimation *TarnStylePrivate::animation(const QObject *target) const
{
    return animations.value(target);
}

void TarnStylePrivate::startAnimation(TarnStyleAnimation *animation)
{
    // Any older animation on this target is stopped and leaves the map before the new one replaces
    // it.
    stopAnimation(animation->target());
    connect(animation, &QObject::destroyed, this, &TarnStylePrivate::_removeAnimation, Qt::UniqueConnection);
    animations.insert(animation->target(), animation);
    animation->start();
}

void TarnStylePrivate::stopAnimation(const QObject *target)
{
    TarnStyleAnimation *running = animations.take(target);
    if (running && running->state() != QAbstractAnimation::Stopped)
        running->stop();
}

void TarnStylePrivate::_removeAnimation()
{
    QObject *animation = sender();
    if (!animation)
        return;
    // The search goes by value because only the sender object is known here.
    for (auto it = animations.begin(); it != animations.end(); ++it) {
        if (it.value() == animation) {
            animations.erase(it);
            return;
        }
    }
}
