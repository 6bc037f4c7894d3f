#pragma once

#include "tracker/engine/dsp/Unit.h"

// Settings of an AgcUnit.
struct AgcConfig {
    enum Mode {
        Off = 0,
        Normal = 1,
        FreezeOnSignal = 2,
        BlockRms = 3,
        PrimerLocked = 4,
    };

    double sampleRate = 44100.0;
    double target = 0.8;          // peak level the gain aims at
    double attackMs = 1.0;
    double releaseMs = 300.0;
    double maxGain = 50.0;
    double signalThreshold = 0.005; // slow level above which a signal counts as present
    double outputGain = 1.0;
    int mode = FreezeOnSignal;
    int blockSize = 1024;
    double blockSmoothing = 0.1;
    int primerSamples = 4410;
    int holdSamples = 8820;
};

// Automatic gain control with five modes and a soft clipper above 0.5.
class AgcUnit : public Unit<double> {
public:
    explicit AgcUnit(const AgcConfig &config = AgcConfig());

    // Takes the whole configuration and restarts the running state.
    void configure(const AgcConfig &newConfig);
    // Clears the running state; the settings stay.
    void resetState();
    // 1 - exp(-1 / max(1, ms * rate / 1000)).
    static double coefficient(double ms, double rate);

    double process(double x);
    double tick() override { return process(0.0); }

    AgcConfig config;
    double envelope = 0.01;
    double level = 0.0;
    double gain = 1.0;
    double attackCoef = 0.0;
    double releaseCoef = 0.0;
    double blockSum = 0.0;
    int blockCount = 0;
    int primerState = 0; // 0 idle, 1 priming, 2 locked
    int primerCountdown = 0;
    int silenceCount = 0;
    double meanSquare = 0.0;
};
