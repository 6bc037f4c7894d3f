/*
 * Applies the final output gain. setTrackValues takes a new row's Volume word as the target.
 * process ramps the live gain linearly toward that target over about 5 ms while scaling the block,
 * and remembers the block's last sample. save and load carry only the target, and load keeps the
 * old target whenever a read fails.
 */
#include "tracker/engine/processors/OutputProcessor.h"

#include <QDataStream>
#include <QDebug>
#include <algorithm>
#include <cmath>

OutputProcessor::OutputProcessor(int sampleRate)
    : Processor(ProcessorCharacter(QStringLiteral("Output"), true, false, true, true, true, true)),
      sampleRate(sampleRate)
{
}

// Both Output and Input use this schema: BPM comes first, then Volume, where 65535 means no
// change.
Schema::Ptr makeOutputSchema()
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("BPM"),
                                                       QStringLiteral("Beats Per Minute"), 0, 255,
                                                       255, 128));
    s->nodeParameters.append(ParameterSchema::makeWord(QStringLiteral("Volume"),
                                                       QStringLiteral("Final output volume"), 0,
                                                       65535, 65535, 32767));
    return s;
}

Schema::Ptr OutputProcessor::schema() const
{
    return makeOutputSchema();
}

void OutputProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastRowSerial)
        return;
    lastRowSerial = serial;
    if (!values || count < 2)
        return;
    const quint32 volume = values[1] & 0xFFFFu;
    // 32767 is unity gain, and 65534 gives about 2.0.
    if (volume != 0xFFFFu)
        targetGain = double(volume) / 32767.0;
}

void OutputProcessor::process(AudioContext &context)
{
    if (!context.data)
        return;
    // Without a usable rate the gain jumps to its target.
    const double step = sampleRate > 0 ? 1.0 / (double(sampleRate) * 0.005) : 1.0;
    double *samples = context.data;
    const uint64_t frames = context.frames;
    double gain = currentGain;
    const double target = targetGain;
    double last = level;
    for (uint64_t i = 0; i < frames; ++i) {
        if (gain < target)
            gain = std::min(gain + step, target);
        else if (gain > target)
            gain = std::max(gain - step, target);
        last = samples[i] * gain;
        samples[i] = last;
    }
    currentGain = gain;
    // Only the block's last output sample is kept in level.
    level = last;
}

void OutputProcessor::save(QDataStream &out)
{
    // Only the target is written; the live gain and the level are not saved.
    out << targetGain;
}

void OutputProcessor::load(QDataStream &in)
{
    double gain = 0.0;
    in >> gain;
    if (in.status() != QDataStream::Ok) {
        qWarning() << "OutputProcessor::load: could not read the gain, skipping...";
        return;
    }
    // Values that are non-finite, negative or above maximumGain are refused, and the target stays
    // as it was.
    if (!std::isfinite(gain) || gain < 0.0 || gain > maximumGain) {
        qWarning() << "OutputProcessor::load: gain out of range" << gain << ", skipping...";
        return;
    }
    targetGain = gain;
}

void OutputProcessor::reset()
{
    // After a reset, the gain starts at its target with no ramp.
    currentGain = targetGain;
    level = 0.0;
}

void OutputProcessor::setSampleRate(int samplesPerSecond)
{
    sampleRate = samplesPerSecond;
}

std::shared_ptr<Processor> makeOutputProcessor(int sampleRate)
{
    return std::make_shared<OutputProcessor>(sampleRate);
}
