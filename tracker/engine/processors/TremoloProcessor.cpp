/*
 * Multiplies each sample by a gain taken from a TremoloUnit LFO. Row bytes set the LFO's rate and
 * depth, and reset() rewinds its phase.
 */
#include "tracker/engine/processors/TremoloProcessor.h"

TremoloProcessor::TremoloProcessor(int sampleRate)
    : Processor(ProcessorCharacter(QStringLiteral("Tremolo"), true, true, true, true, false, false)),
      lfo(sampleRate)
{
}

void TremoloProcessor::process(AudioContext &context)
{
    // A null block does not advance the LFO.
    if (!context.data)
        return;
    double *samples = context.data;
    const uint64_t frames = context.frames;
    for (uint64_t i = 0; i < frames; ++i)
        samples[i] *= lfo.nextGain();
}

Schema::Ptr TremoloProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    // Values run 0..254 because 255 is the neutral value, which setTrackValues treats as "keep".
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Rate"),
        QStringLiteral("LFO speed (0.1-20 Hz)"), 0, 254, 255, 51));
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Depth"),
        QStringLiteral("Modulation depth (0-100%)"), 0, 254, 255, 128));
    return s;
}

void TremoloProcessor::reset()
{
    // Only the phase restarts; rate and depth keep their values.
    lfo.phase = 0.0;
}

void TremoloProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    // 0 gives 0.1 Hz and 254 gives 20 Hz; the default 51 gives about 4.1 Hz.
    if (count > 0 && (values[0] & 0xFF) != 0xFF)
        lfo.rateHz = (values[0] & 0xFF) / 254.0 * 19.9 + 0.1;
    // Depth maps 0..254 onto 0..1, so the default 128 gives about 0.504.
    if (count > 1 && (values[1] & 0xFF) != 0xFF)
        lfo.depth = (values[1] & 0xFF) / 254.0;
}

std::shared_ptr<Processor> makeTremoloProcessor(int sampleRate)
{
    return std::make_shared<TremoloProcessor>(sampleRate);
}
