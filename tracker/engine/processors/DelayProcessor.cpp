/*
 * Drives a delay line one sample at a time from four Word parameters: dry, wet and feedback as
 * fractions of 65534, and a time in milliseconds converted to samples at a fixed 44100 Hz. Rows
 * with a repeated serial are skipped, and reset clears the line.
 */
#include "tracker/engine/processors/DelayProcessor.h"

DelayProcessor::DelayProcessor()
    : Processor(ProcessorCharacter(QStringLiteral("Delay"), true, true, true, true, false, false))
{
}

void DelayProcessor::process(AudioContext &context)
{
    if (!context.data)
        return;
    double *samples = context.data;
    const uint64_t frames = context.frames;
    for (uint64_t i = 0; i < frames; ++i)
        samples[i] = line.process(samples[i]);
}

Schema::Ptr DelayProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeWord(QStringLiteral("Dry"),
        QStringLiteral("Dry signal level"), 0, 65534, 65535, 65534));
    s->nodeParameters.append(ParameterSchema::makeWord(QStringLiteral("Wet"),
        QStringLiteral("Wet (delayed) signal level"), 0, 65534, 65535, 32767));
    s->nodeParameters.append(ParameterSchema::makeWord(QStringLiteral("Feedback"),
        QStringLiteral("Feedback amount"), 0, 65534, 65535, 6554));
    s->nodeParameters.append(ParameterSchema::makeWord(QStringLiteral("Time"),
        QStringLiteral("Delay time in milliseconds (1-2000)"), 0, 65534, 65535, 13107));
    return s;
}

void DelayProcessor::reset()
{
    line.clear();
}

void DelayProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    if (count > 0 && (values[0] & 0xFFFF) != 0xFFFF)
        line.dry = (values[0] & 0xFFFF) / 65534.0;
    if (count > 1 && (values[1] & 0xFFFF) != 0xFFFF)
        line.wet = (values[1] & 0xFFFF) / 65534.0;
    if (count > 2 && (values[2] & 0xFFFF) != 0xFFFF) {
        // Default raw 6554 gives feedback ≈ 0.099 and inputMix ≈ 0.901; the 0.99 factor keeps
        // feedback below 1.
        line.feedback = (values[2] & 0xFFFF) / 65534.0 * 0.99;
        line.inputMix = 1.0 - line.feedback;
    }
    // A missing or neutral time returns early, leaving the length as it was.
    if (count < 4 || (values[3] & 0xFFFF) == 0xFFFF)
        return;
    // Default raw 13107 maps to about 400.8 ms, which becomes 17675 samples.
    const double ms = (values[3] & 0xFFFF) / 65534.0 * 1999.0 + 1.0;
    int samples = int(ms * 44100.0 / 1000.0);
    if (samples < 1)
        samples = 1;
    // setLength is only called when the computed length differs from the current one.
    if (samples == line.length)
        return;
    line.setLength(samples);
}

std::shared_ptr<Processor> makeDelayProcessor(int)
{
    return std::make_shared<DelayProcessor>();
}
