/*
 * Drives one Tb303 voice from tracker rows. setTrackValues stores the note event as a pending flag
 * and writes waveform, cutoff, resonance, envelope depth and glide straight into the voice.
 * process consumes the pending note at the start of the next block, retriggering the envelopes
 * with the accent and slide collected since the previous note. It then renders each sample through
 * tick(), multiplied by a one-pole smoothed volume factor.
 */
#include "tracker/engine/processors/TB303Processor.h"

#include <algorithm>
#include <cmath>

TB303Processor::TB303Processor(int sampleRate)
    : Processor(ProcessorCharacter(QStringLiteral("TB-303"), false, true, true, true, false, false)),
      voice(sampleRate)
{
}

void TB303Processor::process(AudioContext &context)
{
    // A note-off retriggers only the decay, shortened to 0.05 s. The attack is left alone and the
    // pitch target stays where it was.
    if (noteOffPending) {
        noteOffPending = false;
        voice.decay.duration = 0.05;
        voice.decay.trigger();
    } else if (noteOnPending) {
        voice.attack.trigger();
        noteOnPending = false;
        // Accent and slide are copied and then cleared, so they shape this note only; the next
        // note needs its own Accent or Slide value.
        const bool accented = accent;
        const bool sliding = slide;
        accent = false;
        slide = false;
        // Accented notes decay faster, 0.18 s instead of 0.3 s, and get 1.5 times the gain.
        voice.decay.duration = accented ? 0.18 : 0.3;
        voice.accentGain = accented ? 1.5 : 1.0;
        voice.noteTarget = double(note);
        voice.glideTime = sliding ? 0.08 : 0.01;
        voice.decay.trigger();
    }
    if (!context.data)
        return;
    double *samples = context.data;
    const uint64_t frames = context.frames;
    // When no smoothing is in progress and the factor is exactly 1.0, samples are written
    // unscaled.
    if (volume == volumeTarget && volume == 1.0) {
        for (uint64_t i = 0; i < frames; ++i)
            samples[i] = voice.tick();
        return;
    }
    // One-pole coefficient for a 5 ms time constant: at 44100 Hz, 0.005*44100 = 220.5 and step = 1
    // - e^(-1/220.5) ≈ 0.00452 per sample.
    const double step = 1.0 - std::exp(-1.0 / (0.005 * voice.sampleRate));
    for (uint64_t i = 0; i < frames; ++i) {
        volume += step * (volumeTarget - volume);
        // Snapping to the target makes volume == volumeTarget exact, which lets a later block take
        // the unscaled path when the target is 1.0.
        if (std::fabs(volumeTarget - volume) < 1e-7)
            volume = volumeTarget;
        samples[i] = voice.tick() * volume;
    }
}

Schema::Ptr TB303Processor::schema() const
{
    auto s = std::make_shared<Schema>();
    auto &p = s->nodeParameters;
    p.append(ParameterSchema::makeNote(QStringLiteral("Note"),
        QStringLiteral("Oscillator frequency"), 0, 255, 255, 255));
    p.append(ParameterSchema::makeByte(QStringLiteral("Volume"),
        QStringLiteral("Amplitude of signal"), 0, 255, 255, 128));
    p.append(ParameterSchema::makeSwitch(QStringLiteral("Accent"),
        QStringLiteral("Emphasis on this note"), 0, 1, 2, 0, true));
    p.append(ParameterSchema::makeSwitch(QStringLiteral("Slide"),
        QStringLiteral("Slide this note"), 0, 1, 2, 0, true));
    p.append(ParameterSchema::makeSwitch(QStringLiteral("Waveform"),
        QStringLiteral("Saw or Pulse"), 0, 1, 2, 0, false));
    p.append(ParameterSchema::makeByte(QStringLiteral("Cutoff"),
        QStringLiteral("Filter cutoff frequency"), 0, 255, 255, 96));
    p.append(ParameterSchema::makeByte(QStringLiteral("Resonance"),
        QStringLiteral("Filter resonance (Q)"), 0, 255, 255, 46));
    p.append(ParameterSchema::makeByte(QStringLiteral("EnvMod"),
        QStringLiteral("Filter envelope modulation"), 0, 255, 255, 255));
    return s;
}

void TB303Processor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    noteOnPending = false;
    noteOffPending = false;
    if (count > 0) {
        if (values[0] == 254) {
            noteOffPending = true;
        } else if (values[0] != 255) {
            note = std::min(values[0], highestNote);
            noteOnPending = true;
        }
    }
    // 255 keeps the volume; otherwise the byte is divided by 128, so 128 gives 1.0, 0 gives
    // silence and 254 gives about 1.98.
    if (count > 1 && (values[1] & 0xFF) != 255)
        volumeTarget = (values[1] & 0xFF) / 128.0;
    // A switch value of 2 leaves the setting unchanged; otherwise any non-zero low byte turns it
    // on.
    if (count > 2 && values[2] != 2)
        accent = (values[2] & 0xFF) != 0;
    if (count > 3 && values[3] != 2) {
        slide = (values[3] & 0xFF) != 0;
        // The glide time is set at once as well, and process sets it again when the next note
        // starts.
        voice.glideTime = slide ? 0.08 : 0.01;
    }
    if (count > 4 && values[4] != 2)
        voice.waveform = (values[4] & 0xFF) != 0;
    if (count > 5 && (values[5] & 0xFF) < 255)
        voice.cutoff = (values[5] & 0xFF) / 255.0 * 15.5 + 0.5;
    if (count > 6 && (values[6] & 0xFF) < 255)
        voice.resonance = (values[6] & 0xFF) / 255.0 * 19.5 + 0.5;
    if (count > 7 && (values[7] & 0xFF) < 255)
        voice.envMod = (values[7] & 0xFF) / 255.0;
}

std::shared_ptr<Processor> makeTB303Processor(int sampleRate)
{
    return std::make_shared<TB303Processor>(sampleRate);
}
