#pragma once

#include <QtGlobal>

class GranularityProvider;
class QDebug;

// A point in time held in samples; its provider (not owned, may be null) converts
// it to ticks and steps. Without a provider both numbers are 64. Conversions with a
// provider reporting 0 (or less) give 0.
class Point {
public:
    Point() = default;
    Point(qint64 sample, const GranularityProvider *provider) : sample(sample), provider(provider) {}

    int ticksPerStep() const;
    int samplesPerTick() const;
    qint64 samplesPerStep() const;

    qint64 tick() const;
    qint64 step() const;
    // Moves by whole steps; true when the tick changed.
    bool addSteps(int steps);

    qint64 sample = 0;
    const GranularityProvider *provider = nullptr;
};

QDebug operator<<(QDebug debug, const Point &point);
