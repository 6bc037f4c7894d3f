#pragma once

#include <QString>
#include <QtGlobal>

class Point;

// A point split into step, tick within the step and sample within the tick, in 64-bit
// arithmetic. Not valid when the point's provider reports 0 (or fewer) ticks per step or
// samples per tick.
struct StepTick {
    bool valid = false;
    qint64 step = 0;
    qint64 tick = 0;
    qint64 sample = 0;

    static StepTick of(const Point &point);

    // "SSSS:TT", or "----:--" when not valid.
    QString text() const;
};
