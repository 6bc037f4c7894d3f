/*
 * Gathers one scope channel's state: its sample ring, an optional resonator bank, its colour, and
 * its level, peak and hold values with two timers.
 */
#pragma once

#include "appkit/ResonatorBank.h"
#include "appkit/ScopeSampleRing.h"

#include <QColor>
#include <QElapsedTimer>
#include <memory>

// Per-channel state of the audio scope.
struct ScopeChannel {
    std::unique_ptr<ScopeSampleRing> ring;
    // Present only in Spectrum mode.
    std::unique_ptr<ResonatorBank> bank;
    QColor colour;
    int lastY = -1;
    int spectrogramColumn = 0;
    quint64 spectrogramColumnsWritten = 0;
    float rms = 0.0f;
    float peakBase = 0.0f;
    float hold = 0.0f;
    float peak = 0.0f;
    QElapsedTimer peakTimer;
    QElapsedTimer holdTimer;
    float holdDecay = 1.002f;
};
