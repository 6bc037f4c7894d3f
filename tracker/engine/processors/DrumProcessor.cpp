/*
 * Plays a Drum voice on note rows. setTrackValues reads a new row's Note, Volume, Attack, Decay
 * and Pitch bytes into the voice and a trigger flag. process fires the hit at the start of the
 * next block and scales every frame by volume.
 */
#include "tracker/engine/processors/DrumProcessor.h"

#include <algorithm>

DrumProcessor::DrumProcessor(int sampleRate)
    : Processor(ProcessorCharacter(QStringLiteral("Drum"), false, true, true, true, false, false)),
      voice(sampleRate)
{
}

DrumProcessor::~DrumProcessor() = default;

std::shared_ptr<Processor> makeDrumProcessor(int sampleRate)
{
    return std::make_shared<DrumProcessor>(sampleRate);
}

Schema::Ptr DrumProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeNote(
        QStringLiteral("Note"), QStringLiteral("Trigger drum hit"), 0, 255, 255, 255));
    s->nodeParameters.append(ParameterSchema::makeByte(
        QStringLiteral("Volume"), QStringLiteral("Amplitude of signal"), 0, 255, 255, 128));
    s->nodeParameters.append(ParameterSchema::makeByte(
        QStringLiteral("Attack"), QStringLiteral("Attack time"), 0, 254, 255, 46));
    s->nodeParameters.append(ParameterSchema::makeByte(
        QStringLiteral("Decay"), QStringLiteral("Decay time"), 0, 254, 255, 92));
    s->nodeParameters.append(ParameterSchema::makeByte(
        QStringLiteral("Pitch"), QStringLiteral("Pitch sweep (low to high)"), 0, 254, 255, 128));
    return s;
}

void DrumProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    // The flag is cleared on each new row, so a hit sounds once per row that has a note, and 254
    // and 255 leave it off.
    trigger = false;
    if (!values)
        return;
    if (count >= 1) {
        const quint32 note = values[0] & 0xFFu;
        trigger = note != 254 && note != 255;
    }
    if (count >= 2) {
        const quint32 v = values[1] & 0xFFu;
        if (v < 255)
            volume = v / 128.0;
    }
    if (count >= 3) {
        const quint32 v = values[2] & 0xFFu;
        if (v < 255) {
            // An Attack byte of 46 gives about 98.7. length stays the sum of attack and decay, so
            // it is recomputed whenever either of them changes.
            voice.attack = std::max(0.0001, v / 254.0 * 490.0 + 10.0);
            voice.length = voice.attack + voice.decay;
        }
    }
    if (count >= 4) {
        const quint32 v = values[3] & 0xFFu;
        if (v < 255) {
            // A Decay byte of 92 gives about 3025.2, and because attack is read first in the same
            // row, length ends up with both new values.
            voice.decay = v / 254.0 * 7800.0 + 200.0;
            voice.length = voice.attack + voice.decay;
        }
    }
    if (count >= 5) {
        const quint32 v = values[4] & 0xFFu;
        if (v < 255) {
            const double s = v / 254.0;
            // Both steps rise with Pitch: byte 128 gives a start step of about 0.705 and an end
            // step of about 0.060.
            voice.startStep = 1.2 * s + 0.1;
            voice.endStep = 0.08 * s + 0.02;
        }
    }
}

void DrumProcessor::process(AudioContext &context)
{
    double *samples = context.data;
    if (!samples)
        return;
    if (trigger) {
        voice.hit();
        trigger = false;
    }
    const uint64_t frames = context.frames;
    for (uint64_t k = 0; k < frames; ++k)
        samples[k] = voice.tick() * volume;
}
