/*
 * Generates gated white noise. setTrackValues sets a gate and a volume from a new row, and process
 * ramps the level toward the volume or toward zero before scaling each xorshift output. The
 * generator state carries over from one block to the next.
 */
#include "tracker/engine/processors/NoiseProcessor.h"

#include <algorithm>

NoiseProcessor::NoiseProcessor()
    : Processor(ProcessorCharacter(QStringLiteral("Noise"), false, true, true, true, false, false))
{
}

void NoiseProcessor::process(AudioContext &context)
{
    if (!context.data)
        return;
    const double target = gate ? volume : 0.0;
    // Reading the 32-bit state as signed and scaling it by 2^-31 gives samples in [-1, 1).
    constexpr double scale = 1.0 / 2147483648.0;
    double *samples = context.data;
    const uint64_t frames = context.frames;
    quint32 x = rngState;
    for (uint64_t i = 0; i < frames; ++i) {
        // The level moves on a linear ramp of 200 per second, so going from 0 to 1 takes 220.5
        // frames at 44100 Hz and gate changes do not click.
        if (level < target)
            level = std::min(level + rampStep, target);
        else if (level > target)
            level = std::max(level - rampStep, target);
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        samples[i] = level * double(qint32(x)) * scale;
    }
    rngState = x;
}

Schema::Ptr NoiseProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeNote(QStringLiteral("Note"),
        QStringLiteral("Trigger (any note=on, off=off)"), 0, 253, 255, 255));
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Volume"),
        QStringLiteral("Output volume"), 0, 254, 255, 128));
    return s;
}

void NoiseProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    if (count >= 1) {
        // 254 closes the gate, 255 keeps it as it is and any other value opens it.
        if (values[0] == 254)
            gate = false;
        else if (values[0] != 255)
            gate = true;
    }
    if (count >= 2 && (values[1] & 0xFF) < 255)
        volume = (values[1] & 0xFF) / 254.0;
}

std::shared_ptr<Processor> makeNoiseProcessor(int)
{
    return std::make_shared<NoiseProcessor>();
}
