/*
 * Generates the configuration window's test sine into planar buffers: channel 0 is computed frame
 * by frame with a gain that glides linearly toward the atomic amplitude, then copied to every
 * further channel. Phase and level persist between calls, so consecutive buffers join without a
 * jump.
 */
#include "tracker/app/KeltConfigEditorTestTone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

KeltConfigEditorTestTone::KeltConfigEditorTestTone(int rate, float hz)
    : sampleRate(rate), frequency(hz),
      toneCharacter(QStringLiteral("kelt.configeditor.test-tone"), false, true, true, true, false, false)
{
}

void KeltConfigEditorTestTone::process(AudioContext &context)
{
    if (!context.data || context.frames == 0 || context.channels == 0)
        return;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    // Phase advance per frame; for example, 440 Hz at 48000 Hz gives about 0.0576 radians.
    const double step = sampleRate > 0 ? twoPi * double(frequency) / double(sampleRate) : 0.0;
    const double target = amplitude.load(std::memory_order_relaxed);
    if (target != rampTarget) {
        // Every change takes rampSeconds, whatever its size.
        rampTarget = target;
        // Going from 0 to testLevel at 48000 Hz takes 240 frames, so the step is 0.25118864 / 240,
        // about 0.00105 per frame.
        rampStep = std::abs(target - level) / std::max(1.0, double(sampleRate > 0 ? sampleRate : 44100) * rampSeconds);
    }
    const double glide = rampStep;
    double gain = level;
    double *out = context.data;
    for (uint64_t i = 0; i < context.frames; ++i) {
        if (gain < target)
            gain = std::min(gain + glide, target);
        else if (gain > target)
            gain = std::max(gain - glide, target);
        out[i] = std::sin(phase) * gain;
        phase += step;
    }
    level = gain;
    if (phase > twoPi)
        phase = std::fmod(phase, twoPi);
    for (uint64_t c = 1; c < context.channels; ++c)
        std::copy(out, out + context.frames, out + c * context.frames);
}
