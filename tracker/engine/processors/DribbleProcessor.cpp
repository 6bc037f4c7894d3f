/*
 * Drives a DribbleUnit that sounds from construction on. process fills each frame from it, and
 * setTrackValues maps a new row's bytes to the unit's frequency range and to the periods and
 * smoothing of its pitch and level motion.
 */
#include "tracker/engine/processors/DribbleProcessor.h"

#include <cmath>

DribbleProcessor::DribbleProcessor(int sampleRate)
    : Processor(ProcessorCharacter(QStringLiteral("Dribble"), false, true, true, true, false,
                                   false)),
      voice(sampleRate)
{
}

DribbleProcessor::~DribbleProcessor() = default;

std::shared_ptr<Processor> makeDribbleProcessor(int sampleRate)
{
    return std::make_shared<DribbleProcessor>(sampleRate);
}

Schema::Ptr DribbleProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeByte(
        QStringLiteral("MinFreq"), QStringLiteral("Minimum frequency"), 0, 254, 255, 20));
    s->nodeParameters.append(ParameterSchema::makeByte(
        QStringLiteral("MaxFreq"), QStringLiteral("Maximum frequency"), 0, 254, 255, 160));
    s->nodeParameters.append(ParameterSchema::makeByte(
        QStringLiteral("Speed"), QStringLiteral("Modulation speed"), 0, 254, 255, 64));
    return s;
}

void DribbleProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    if (!values)
        return;
    if (count >= 1 && (values[0] & 0xFFu) < 255) {
        const double minimum = (values[0] & 0xFFu) / 254.0 * 4980.0 + 20.0;
        voice.minFrequency = minimum;
        // When the same row carries no MaxFreq, the range spans 500 Hz above the minimum; a
        // MaxFreq is only read together with a MinFreq.
        voice.maxFrequency = minimum + 500.0;
        if (count >= 2 && (values[1] & 0xFFu) < 255)
            voice.maxFrequency = (values[1] & 0xFFu) / 254.0 * (20000.0 - minimum) + minimum;
    }
    if (count >= 3 && (values[2] & 0xFFu) < 255) {
        const double s = (values[2] & 0xFFu) / 254.0;
        // A higher Speed gives a shorter period: byte 64 at 44100 Hz gives about 6819 frames for
        // pitch, 10911 for level and a pitch smoothing of 0.00176.
        const double period = ((1.0 - s) * 0.18 + 0.02) * voice.sampleRate;
        voice.pitchPeriod = int(std::floor(period));
        voice.levelPeriod = int(std::floor(1.6 * period));
        voice.pitchSmoothing = 0.005 * s + 0.0005;
        voice.levelSmoothing = 2.0 * voice.pitchSmoothing;
    }
}

void DribbleProcessor::process(AudioContext &context)
{
    double *samples = context.data;
    if (!samples)
        return;
    const uint64_t frames = context.frames;
    for (uint64_t k = 0; k < frames; ++k)
        samples[k] = voice.tick();
}
