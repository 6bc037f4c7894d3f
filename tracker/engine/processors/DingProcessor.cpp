/*
 * Builds the Ding processor. Its schema offers Note, Volume and Decay. setTrackValues turns a new
 * row into a pending frequency and retunes the DingUnit. process starts the pending note at the
 * head of the next block and then fills every frame from the voice. Each row is taken only once,
 * by its serial.
 */
#include "tracker/engine/processors/DingProcessor.h"

#include <cmath>

DingProcessor::DingProcessor(int sampleRate)
    : Processor(ProcessorCharacter(QStringLiteral("Ding"), false, true, true, true, false, false)),
      voice(sampleRate)
{
}

DingProcessor::~DingProcessor() = default;

std::shared_ptr<Processor> makeDingProcessor(int sampleRate)
{
    return std::make_shared<DingProcessor>(sampleRate);
}

Schema::Ptr DingProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeNote(
        QStringLiteral("Note"), QStringLiteral("Trigger ding sound"), 0, 255, 255, 255));
    s->nodeParameters.append(ParameterSchema::makeByte(
        QStringLiteral("Volume"), QStringLiteral("Amplitude of signal"), 0, 254, 255, 204));
    s->nodeParameters.append(ParameterSchema::makeByte(
        QStringLiteral("Decay"), QStringLiteral("Ring decay time"), 0, 254, 255, 224));
    return s;
}

void DingProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    // A trigger belongs to one row, so it is cleared first and a row without a note does not
    // restart the sound.
    trigger = false;
    if (!values)
        return;
    if (count >= 1) {
        const quint32 note = values[0] & 0xFFu;
        if (note != 254 && note != 255) {
            // The pitch is equal-tempered around A4: note 69 gives 440 Hz and note 81 gives 880
            // Hz, while 254 and 255 never trigger.
            pendingFrequency = 440.0f * std::pow(2.0f, (float(note) - 69.0f) / 12.0f);
            trigger = true;
        }
    }
    if (count >= 2) {
        const quint32 v = values[1] & 0xFFu;
        if (v < 255) {
            voice.level = v / 255.0;
            voice.tuneFilter();
        }
    }
    if (count >= 3) {
        const quint32 v = values[2] & 0xFFu;
        if (v < 255) {
            // Decay bytes 0 ... 254 map onto 0.999 ... 0.99999, and the default of 224 gives about
            // 0.99987.
            voice.decay = v / 254.0 * 0.00099 + 0.999;
            voice.tuneFilter();
        }
    }
}

void DingProcessor::process(AudioContext &context)
{
    double *samples = context.data;
    if (!samples)
        return;
    if (trigger) {
        // The pending note starts at the first frame of the block, never partway through it.
        voice.start(pendingFrequency);
        trigger = false;
    }
    const uint64_t frames = context.frames;
    for (uint64_t k = 0; k < frames; ++k)
        samples[k] = voice.tick();
}
