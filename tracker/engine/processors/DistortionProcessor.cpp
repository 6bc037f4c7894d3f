/*
 * Applies soft tanh saturation in place. setTrackValues maps a new row's Drive and Mix bytes to a
 * drive of 1x to 20x and a wet share. process then blends each dry sample with its saturated copy.
 */
#include "tracker/engine/processors/DistortionProcessor.h"

#include <cmath>

DistortionProcessor::DistortionProcessor()
    : Processor(ProcessorCharacter(QStringLiteral("Distortion"), true, true, true, true, false, false))
{
}

void DistortionProcessor::process(AudioContext &context)
{
    if (!context.data)
        return;
    double *samples = context.data;
    const uint64_t frames = context.frames;
    // Scaling by 1/sqrt(drive) holds loud input near ±1/sqrt(drive) while quiet input gains
    // sqrt(drive); at drive 4, a small x comes out as 2x.
    const double k = 1.0 / std::sqrt(drive);
    const double d = drive;
    const double wet = mix;
    const double dry = 1.0 - mix;
    for (uint64_t i = 0; i < frames; ++i) {
        const double x = samples[i];
        samples[i] = dry * x + wet * k * std::tanh(d * x);
    }
}

Schema::Ptr DistortionProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Drive"),
        QStringLiteral("Distortion drive (1x-20x)"), 0, 254, 255, 26));
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Mix"),
        QStringLiteral("Dry/wet mix (0=clean, max=distorted)"), 0, 254, 255, 254));
    return s;
}

void DistortionProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    if (count > 0 && (values[0] & 0xFF) != 0xFF)
        drive = (values[0] & 0xFF) / 254.0 * 19.0 + 1.0;
    if (count > 1 && (values[1] & 0xFF) != 0xFF)
        mix = (values[1] & 0xFF) / 254.0;
}

std::shared_ptr<Processor> makeDistortionProcessor(int)
{
    return std::make_shared<DistortionProcessor>();
}
