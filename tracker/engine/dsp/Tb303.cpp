/*
 * Renders one sample of the bass voice per tick. Both envelope lines advance, and the glided note
 * becomes a frequency for the pulse and saw. The smoothed cutoff, resonance and envelope amount
 * then set the low-pass. The chosen oscillator, scaled by both envelopes and the accent, goes
 * through the filter and a tanh stage. Pitch and filter coefficients are recomputed only when
 * their inputs change.
 */
#include "tracker/engine/dsp/Tb303.h"

#include <cmath>

namespace {
// Smoothing time passed to the cutoff, resonance and envelope-amount lags in tick().
constexpr double controlLagTime = 0.005;
}

Tb303::Tb303(double rate)
    : Unit<double>(rate), pulse(rate), saw(rate, 440.0 / rate), decay(rate, 1.0, 0.0, 0.3),
      attack(rate, 0.0, 1.0, 0.01), filter(rate, Biquad::LowPass, 440.0 / rate, 4.0, 0.0),
      noteLag(rate), cutoffLag(rate), resonanceLag(rate), envModLag(rate)
{
}

double Tb303::tick()
{
    const double d = decay.tick();
    const double a = attack.tick();

    const double note = noteLag.follow(noteTarget, glideTime);
    if (!noteFrequencyValid || note != noteForFrequency) {
        // Equal temperament with note 69 at 440 Hz: note 81 gives 440 * 2^(12/12) = 880 Hz. A
        // gliding note can be fractional and lands between.
        noteFrequency = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
        noteForFrequency = note;
        noteFrequencyValid = true;
    }
    const double f = noteFrequency;
    pulse.frequency = f;
    saw.increment = f / saw.sampleRate;

    const double C = cutoffLag.follow(cutoff, controlLagTime);
    const double R = resonanceLag.follow(resonance, controlLagTime);
    const double E = envModLag.follow(envMod, controlLagTime);

    // Only the last of the two coefficient computations (new q, then new frequency) shows.
    const double frequencyInput = (E * d * a * C * f * accentGain + 20.0) / sampleRate;
    if (frequencyInput != filterFrequencyInput || R != filterQInput) {
        filter.q = R;
        filter.frequency = frequencyInput;
        filter.computeCoefficients();
        filterFrequencyInput = frequencyInput;
        filterQInput = R;
    }

    const double x = (waveform ? pulse.tick() : saw.tick()) * d * a * accentGain;
    const double y = filter.process(x);
    return std::tanh(4.0 * y);
}
