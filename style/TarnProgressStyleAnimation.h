#pragma once

#include "style/TarnStyleAnimation.h"

// The busy progress bar's animation: pulses once per step, `speed` steps a second.
class TarnProgressStyleAnimation : public TarnStyleAnimation {
    Q_OBJECT
public:
    TarnProgressStyleAnimation(int speed, QObject *target);

    int animationStep() const;

    int speed;
    mutable int step = -1;

protected:
    bool isUpdateNeeded() const override;
};
