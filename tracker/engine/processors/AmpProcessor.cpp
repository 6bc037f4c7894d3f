/*
 * A smoothed gain stage: rows set a target gain, and process moves the applied gain toward it by
 * rampStep per sample, so a change never jumps.
 */
#include "tracker/engine/processors/AmpProcessor.h"

#include <algorithm>
#include <cmath>

AmpProcessor::AmpProcessor()
    : Processor(ProcessorCharacter(QStringLiteral("Amp"), true, true, true, true, false, false))
{
}

void AmpProcessor::process(AudioContext &context)
{
    if (!context.data)
        return;
    double *samples = context.data;
    const uint64_t frames = context.frames;
    for (uint64_t i = 0; i < frames; ++i) {
        if (gain < targetGain)
            gain = std::min(gain + rampStep, targetGain);
        else if (gain > targetGain)
            gain = std::max(gain - rampStep, targetGain);
        samples[i] *= gain;
    }
}

Schema::Ptr AmpProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeWord(QStringLiteral("Percentage"),
        QStringLiteral("Volume percentage (0-100%)"), 0, 65534, 65535, 65534));
    s->nodeParameters.append(ParameterSchema::makeWord(QStringLiteral("Decibel"),
        QStringLiteral("Gain boost (0 to +48 dB)"), 0, 65534, 65535, 0));
    return s;
}

void AmpProcessor::reset()
{
    // Jumps straight to the target, so the next block starts without a ramp.
    gain = targetGain;
}

void AmpProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    // Deduplicated by serial; 0xFFFF is the neutral that keeps a value as it is.
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    bool applied = false;
    if (count > 0 && (values[0] & 0xFFFF) != 0xFFFF) {
        percentage = (values[0] & 0xFFFF) / 65534.0;
        applied = true;
    }
    if (count > 1 && (values[1] & 0xFFFF) != 0xFFFF) {
        decibel = (values[1] & 0xFFFF) / 65534.0 * 48.0;
        applied = true;
    }
    // Recomputed only when a value changed; the other value keeps its last setting. For example,
    // 32767 and 65534 give 0.5 × 10^(48/20) ≈ 126, which is reached from 1.0 after about 27,500
    // samples.
    if (applied)
        targetGain = percentage * std::pow(10.0, decibel / 20.0);
}

std::shared_ptr<Processor> makeAmpProcessor(int)
{
    return std::make_shared<AmpProcessor>();
}
