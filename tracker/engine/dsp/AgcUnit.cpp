/*
 * Automatic gain control run one sample at a time. configure stores the settings, turns attack and
 * release times into per-sample coefficients and resets the running state. process then picks the
 * gain by the configured mode, using a slow follower of the input magnitude to decide whether a
 * signal is present. Every mode's output passes through one soft clipper that leaves magnitudes up
 * to 0.5 untouched.
 */
#include "tracker/engine/dsp/AgcUnit.h"

#include <algorithm>
#include <cmath>

AgcUnit::AgcUnit(const AgcConfig &initial)
    : Unit<double>(initial.sampleRate)
{
    configure(initial);
}

double AgcUnit::coefficient(double ms, double rate)
{
    // The time in samples is held to at least 1, so the coefficient never exceeds 1 - e^-1, about
    // 0.632; 1 ms at 44100 Hz is 44.1 samples, giving about 0.0224.
    return 1.0 - std::exp(-1.0 / std::max(1.0, ms * 0.001 * rate));
}

void AgcUnit::configure(const AgcConfig &newConfig)
{
    config = newConfig;
    sampleRate = config.sampleRate;
    attackCoef = coefficient(config.attackMs, sampleRate);
    releaseCoef = coefficient(config.releaseMs, sampleRate);
    resetState();
}

void AgcUnit::resetState()
{
    gain = 1.0;
    level = 0.0;
    blockSum = 0.0;
    blockCount = 0;
    primerState = 0;
    primerCountdown = 0;
    silenceCount = 0;
    meanSquare = 0.0;
    envelope = 0.01;
}

double AgcUnit::process(double x)
{
    const double a = std::fabs(x);
    level += (a - level) * 0.001;
    const bool signal = level > config.signalThreshold;
    double y = 0.0;

    switch (config.mode) {
    case AgcConfig::Normal:
    case AgcConfig::FreezeOnSignal: {
        if (signal)
            envelope += (a - envelope) * (a > envelope ? attackCoef : releaseCoef);
        envelope = std::max(envelope, 1e-6);
        const double desired = std::min(config.maxGain, config.target / envelope);
        // While a signal is present this mode only lets the gain fall; once the signal drops out,
        // the gain jumps to target / envelope.
        if (config.mode == AgcConfig::FreezeOnSignal && signal) {
            if (desired < gain)
                gain = desired;
        } else {
            gain = desired;
        }
        y = gain * x * config.outputGain;
        break;
    }
    case AgcConfig::BlockRms:
        blockSum += x * x;
        ++blockCount;
        y = gain * x * config.outputGain;
        if (blockCount >= config.blockSize) {
            const double rms = std::sqrt(blockSum / blockCount);
            if (rms > 1e-8) {
                // Never below 1, so this mode only amplifies: rms 0.1 with target 0.8 wants 8, and
                // smoothing 0.1 moves a gain of 1 to 1.7.
                const double wanted = std::max(1.0, std::min(config.maxGain, config.target / rms));
                gain = config.blockSmoothing * wanted + (1.0 - config.blockSmoothing) * gain;
            }
            blockSum = 0.0;
            blockCount = 0;
        }
        break;
    case AgcConfig::PrimerLocked: {
        meanSquare += (x * x - meanSquare) / 64.0;
        const double rms = std::sqrt(std::max(meanSquare, 1e-12));
        if (signal && primerState == 0) {
            primerState = 1;
            primerCountdown = config.primerSamples;
        }
        if (primerState == 1) {
            if (rms > 1e-6) {
                const double wanted =
                    std::max(1.0, std::min(config.maxGain, 0.707 * config.target / rms));
                gain += (wanted - gain) * attackCoef;
            }
            // The countdown starts at primerSamples, so priming lasts that many samples; the gain
            // then stays locked until holdSamples silent samples return the state to idle.
            if (--primerCountdown < 1)
                primerState = 2;
        }
        if (!signal && primerState != 0) {
            if (++silenceCount >= config.holdSamples) {
                primerState = 0;
                silenceCount = 0;
            }
        } else {
            silenceCount = 0;
        }
        y = gain * x * config.outputGain;
        break;
    }
    case AgcConfig::Off:
    default:
        y = config.outputGain * x;
        break;
    }

    const double m = std::fabs(y);
    if (m <= 0.5)
        return y;
    // Continuous with slope 1 at 0.5 and approaching 1: a magnitude of 1 comes out at about 0.881.
    const double clipped = 0.5 + 0.5 * std::tanh(2.0 * (m - 0.5));
    return y < 0.0 ? -clipped : clipped;
}
