/*
 * Throttles a progress animation to whole steps. At speed 25 a step lasts 40 ms, so at 130 ms the
 * step is 3, and updates pass only when the step changes.
 */
#include "style/TarnProgressStyleAnimation.h"

TarnProgressStyleAnimation::TarnProgressStyleAnimation(int speed, QObject *target)
    : TarnStyleAnimation(target)
    , speed(speed)
{
}

int TarnProgressStyleAnimation::animationStep() const
{
    return int(currentTime() / (1000.0 / speed));
}

bool TarnProgressStyleAnimation::isUpdateNeeded() const
{
    if (!TarnStyleAnimation::isUpdateNeeded())
        return false;
    const int current = animationStep();
    if (step != -1 && current == step)
        return false;
    step = current;
    return true;
}
