#pragma once

#include <QPointF>

// One point of a cable: where it is, the push it gathered in the current relaxation pass and
// how freely it moves (0 at the cable's ends, 1 in its middle).
struct CablePoint {
    QPointF position;
    QPointF force;
    double weight = 0.0;
};
