#pragma once

#include <QtGlobal>

// Frames painted by a view since its last frame-rate report. Main thread only.
class FrameRateCounter {
public:
    FrameRateCounter();
    // For a clock other than the wall clock: the counter starts at nowMs.
    explicit FrameRateCounter(qint64 nowMs);

    qint64 lastReportMs = 0; // milliseconds since the epoch
    qint32 frames = 0;
};

// Counts one painted frame; after more than 5 s logs "FPS: <rate>, frame ms <ms>" and starts
// over. The second form takes the current time, for other clocks.
void logFrameRate(FrameRateCounter &counter);
void logFrameRate(FrameRateCounter &counter, qint64 nowMs);
