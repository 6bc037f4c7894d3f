/*
 * DC blocker with a zero at DC and a pole at r, so a constant input decays to zero; it needs no
 * sample rate.
 */
#pragma once

#include "tracker/engine/dsp/Unit.h"

// One-pole DC blocker: y = r * y1 + (x - x1).
class DcBlockerUnit : public Unit<double> {
public:
    explicit DcBlockerUnit(double pole = 0.995) : Unit<double>(0.0), r(pole) {}

    double process(double x)
    {
        const double y = r * y1 + (x - x1);
        x1 = x;
        y1 = y;
        return y;
    }
    double tick() override { return process(0.0); }
    void clearState() { x1 = y1 = 0.0; }

    double x1 = 0.0;
    double y1 = 0.0;
    double r = 0.995;
};
