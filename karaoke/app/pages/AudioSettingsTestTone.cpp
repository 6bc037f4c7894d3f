/*
 * Renders the test tone one block at a time: the first channel gets a sine whose gain ramps toward
 * amplitude, and the other channels copy it, each channel laid out after the previous one in the
 * buffer.
 */
#include "karaoke/app/pages/AudioSettingsTestTone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

AudioSettingsTestTone::AudioSettingsTestTone(int rate, float hz)
    : sampleRate(rate)
    , frequency(hz)
{
}

AudioSettingsTestTone::~AudioSettingsTestTone() = default;

void AudioSettingsTestTone::process(AudioContext &context)
{
    if (!context.data || context.frames == 0 || context.channels == 0)
        return;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    const double step = sampleRate > 0 ? double(frequency) / double(sampleRate) : 0.0;
    // A new amplitude restarts the ramp from the current gain. For example, going from 0 to
    // buttonLevel adds about 0.00114 per frame and arrives in 220 frames.
    if (double(amplitude) != rampTarget) {
        rampTarget = amplitude;
        rampStep = (rampTarget - gain) / rampFrames;
    }
    double *first = context.data;
    for (uint64_t f = 0; f < context.frames; ++f) {
        if (gain != rampTarget) {
            gain += rampStep;
            // An overshoot, or a zero step, snaps gain to the target so the ramp ends exactly on
            // it.
            if ((rampStep > 0.0 && gain > rampTarget) || (rampStep < 0.0 && gain < rampTarget) || rampStep == 0.0)
                gain = rampTarget;
        }
        first[f] = std::sin(phase) * gain;
        phase += twoPi * step;
    }
    // Kept within one turn, so the sine stays exact however long the page lives.
    if (phase > twoPi)
        phase = std::fmod(phase, twoPi);
    for (uint64_t c = 1; c < context.channels; ++c)
        std::copy(first, first + context.frames, first + c * context.frames);
}
