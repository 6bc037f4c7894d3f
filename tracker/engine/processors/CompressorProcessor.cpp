/*
 * Wraps a CompressorUnit, applying it to each sample and mapping row bytes to its threshold and
 * ratio, with 128 as the neutral. A repeated serial is skipped, and reset only clears the
 * envelope.
 */
#include "tracker/engine/processors/CompressorProcessor.h"

#include <algorithm>

CompressorProcessor::CompressorProcessor(int sampleRate)
    : Processor(ProcessorCharacter(QStringLiteral("Compressor"), true, true, true, true, false, false)),
      compressor(sampleRate)
{
}

void CompressorProcessor::process(AudioContext &context)
{
    if (!context.data)
        return;
    double *samples = context.data;
    const uint64_t frames = context.frames;
    for (uint64_t i = 0; i < frames; ++i)
        samples[i] = compressor.process(samples[i]);
}

Schema::Ptr CompressorProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Threshold"),
        QStringLiteral("Compression threshold (0.0-1.0)"), 0, 255, 128, 179));
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Ratio"),
        QStringLiteral("Compression ratio (1:1 to 20:1)"), 0, 255, 128, 64));
    return s;
}

void CompressorProcessor::reset()
{
    // Threshold and ratio stay as they are; only the envelope returns to zero.
    compressor.envelope = 0.0;
}

void CompressorProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    // Raw 179 gives 179/255 ≈ 0.70; raw 0 is raised to 0.001.
    if (count > 0 && (values[0] & 0xFF) != 128)
        compressor.threshold = std::max(0.001, (values[0] & 0xFF) / 255.0);
    // Raw 64 gives 64/255 × 19 + 1 ≈ 5.77, and raw 255 reaches 20.
    if (count > 1 && (values[1] & 0xFF) != 128)
        compressor.ratio = std::max(1.0, (values[1] & 0xFF) / 255.0 * 19.0 + 1.0);
}

std::shared_ptr<Processor> makeCompressorProcessor(int sampleRate)
{
    return std::make_shared<CompressorProcessor>(sampleRate);
}
