/*
 * Plays one sample on several voices that are mixed into the output block. setTrackValues reads a
 * note byte and an optional volume byte and starts a voice. trigger takes the first inactive
 * voice. process adds each active voice's sound from its position onward, and the voice stops or
 * loops at the end of the sound. A voice plays its own sound if it was given one, and otherwise
 * the processor's sample.
 */
#include "tracker/engine/processors/SampleProcessor.h"

#include <algorithm>

SampleProcessor::SampleProcessor(int)
    : Processor(ProcessorCharacter(QStringLiteral("Sample"), false, true, true, true, false, false)),
      voices(voiceCount)
{
}

Schema::Ptr SampleProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeNote(QStringLiteral("Note"),
                                                       QStringLiteral("Trigger sample playback"),
                                                       0, 255, 255, 255));
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Volume"),
                                                       QStringLiteral("Playback volume"), 0, 255,
                                                       255, 128));
    return s;
}

int SampleProcessor::trigger(bool loop, float gain)
{
    // With an empty list the voice falls back to the sample member when it is rendered.
    return trigger(loop, gain, QList<float>());
}

int SampleProcessor::trigger(bool loop, float gain, const QList<float> &sound)
{
    for (int i = 0; i < voices.size(); ++i) {
        SampleVoice &v = voices[i];
        if (v.active)
            continue;
        v.position = 0;
        v.active = true;
        v.loop = loop;
        v.gain = gain;
        // Shared, not copied; the previous sound is released here, never while rendering.
        v.own = sound;
        return i;
    }
    // Returns -1 when every voice is busy, and the trigger is then lost.
    return -1;
}

void SampleProcessor::stopAll()
{
    for (SampleVoice &v : voices) {
        v.active = false;
        v.position = 0;
    }
}

void SampleProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastRowSerial)
        return;
    lastRowSerial = serial;
    if (!values || count < 1)
        return;
    const quint32 note = values[0];
    // Note 254 silences every voice and 255 is the neutral no-note value. Any other value starts
    // the sample, and the pitch is not used.
    if (note == 254) {
        stopAll();
        return;
    }
    if (note == 255)
        return;
    float gain = 1.0f;
    // Example: a volume byte of 128 gives a gain of 128 / 255 ≈ 0.502; a missing volume or 0xFF
    // keeps the gain at 1.0.
    if (count >= 2 && (values[1] & 0xFFu) != 0xFFu)
        gain = float(values[1] & 0xFFu) / 255.0f;
    trigger(false, gain);
}

void SampleProcessor::process(AudioContext &context)
{
    if (!context.data)
        return;
    double *out = context.data;
    const qint64 frames = qint64(context.frames);
    // The output is cleared first, so the block's input is discarded and the voices are summed
    // onto silence.
    std::fill(out, out + frames, 0.0);
    for (SampleVoice &v : voices) {
        if (!v.active)
            continue;
        const QList<float> &sound = v.own.isEmpty() ? sample : v.own;
        const qint64 length = sound.size();
        if (length == 0)
            continue;
        const float *data = sound.constData();
        const double gain = v.gain;
        qint64 i = 0;
        while (i < frames) {
            // The owner may have swapped in a shorter sound: reached or passed the end.
            if (v.position >= length) {
                if (!v.loop) {
                    v.active = false;
                    break;
                }
                v.position = 0;
            }
            // Play the run up to the end of the block or of the sound.
            const qint64 run = std::min(frames - i, length - v.position);
            const float *from = data + v.position;
            double *to = out + i;
            for (qint64 k = 0; k < run; ++k)
                to[k] += double(from[k]) * gain;
            i += run;
            v.position += run;
        }
    }
}

std::shared_ptr<Processor> makeSampleProcessor(int sampleRate)
{
    return std::make_shared<SampleProcessor>(sampleRate);
}
