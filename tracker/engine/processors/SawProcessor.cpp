/*
 * Produces a sawtooth-like tone from seven oscillator phases spread 0.3 Hz apart, averaged into
 * one signal. setTrackValues turns a row into a pending note-on or note-off plus a target level.
 * process consumes the pending flag at the start of the next block. It then moves the level toward
 * the target by rampStep each frame and advances all seven phases. Level starts at 0 and silent
 * starts true, so nothing sounds before the first note.
 */
#include "tracker/engine/processors/SawProcessor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

SawProcessor::SawProcessor()
    : Processor(ProcessorCharacter(QStringLiteral("Saw"), false, true, true, true, false, false))
{
}

void SawProcessor::process(AudioContext &context)
{
    // The seven phases are created on the first block, all starting at 0.
    if (phases.isEmpty())
        phases = QList<double>(7, 0.0);
    // The flags are consumed even when the block has no data, so a row's note event never spills
    // into a later block.
    if (noteOffPending) {
        noteOffPending = false;
        silent = true;
    } else if (noteOnPending) {
        noteOnPending = false;
        silent = false;
    }
    if (!context.data)
        return;

    // A released note keeps its pitch while its level ramps down.
    float noteHz = 0.0f;
    // Note 255 means no note has been played yet. After a note-off the pitch is still computed
    // while the level is above 0.0001, so the ramp-down keeps its frequency.
    if (note != 255 && (!silent || level > 0.0001)) {
        // Equal-tempered pitch with note 69 at 440 Hz. For example, note 81 gives offset 12 and
        // 880 Hz, and note 57 gives 220 Hz.
        const int offset = int(std::min(note, highestNote)) - 69;
        noteHz = 440.0f * std::pow(2.0f, float(offset) / 12.0f);
    }
    const double f = noteHz;
    const double target = silent ? 0.0 : targetLevel;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    double *phase = phases.data();
    double *samples = context.data;
    const uint64_t frames = context.frames;
    for (uint64_t i = 0; i < frames; ++i) {
        // rampStep is 200/44100, so going from 0 to the default 0.8 takes about 176 frames (4 ms).
        if (level < target)
            level = std::min(level + rampStep, target);
        else if (level > target)
            level = std::max(level - rampStep, target);
        if (level > 0.0001) {
            double s = 0.0;
            for (int k = 0; k < 7; ++k) {
                // Voice k is offset by (k-3)*0.3 Hz. Its phase advances by frequency*2π/44100 per
                // frame, at a fixed 44100 Hz, and fmod wraps it by 2π.
                phase[k] = std::fmod(((k - 3) * 0.3 + f) * twoPi / 44100.0 + phase[k], twoPi);
                // Maps the phase from 0..2π onto -1..1, which gives the rising ramp of a sawtooth.
                s += 2.0 * phase[k] / twoPi - 1.0;
            }
            // Dividing by 7 keeps the average of the seven ramps within -1..1 before the level is
            // applied.
            samples[i] = s / 7.0 * level;
        } else {
            samples[i] = 0.0;
        }
    }
}

Schema::Ptr SawProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeNote(QStringLiteral("Note"),
        QStringLiteral("Oscillator frequency"), 0, 255, 255, 255));
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Volume"),
        QStringLiteral("Amplitude of signal"), 0, 255, 255, 128));
    return s;
}

void SawProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    // A row delivered again with the same serial is ignored, so it cannot retrigger the note.
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    // Both flags are cleared first, so only the newest row's note event can be pending.
    noteOnPending = false;
    noteOffPending = false;
    if (count >= 1) {
        if (values[0] == 254) {
            noteOffPending = true;
        } else if (values[0] != 255) {
            note = std::min(values[0], highestNote);
            noteOnPending = true;
        }
    }
    // A low byte of 255 keeps the current level; 0..254 maps to 0..0.996, for example 128 gives
    // about 0.502.
    if (count >= 2 && (values[1] & 0xFF) < 255)
        targetLevel = (values[1] & 0xFF) / 255.0;
}

// The sample rate argument is ignored; SawProcessor always runs at 44100 Hz.
std::shared_ptr<Processor> makeSawProcessor(int)
{
    return std::make_shared<SawProcessor>();
}
