/*
 * Renders the oscillator's voices. setTrackValues maps a row's Shape and each lane's Note and
 * Volume onto Voice records, growing the list as new lanes appear. process clears the block and
 * adds each audible voice through addVoice, using the waveform functor for that voice's shape.
 * Each voice's level follows its target through a one-pole smoother, and a sample-rate change
 * retunes every voice.
 */
#include "tracker/engine/processors/OscProcessor.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The level smoother's time constant.
constexpr double SmoothingSeconds = 0.005;
// Closer than this the level takes its target, so a note-off ends in true silence.
constexpr double LevelSnap = 1e-7;

// The correction that rounds off a unit step at phase 0 of a wave of dt cycles per frame.
inline double polyBlep(double t, double dt)
{
    // Just after the step, x goes from 0 to 1 and the correction rises from -1 to 0; just before
    // the step, it rises from 0 to 1.
    if (t < dt) {
        const double x = t / dt;
        return x + x - x * x - 1.0;
    }
    if (t > 1.0 - dt) {
        const double x = (t - 1.0) / dt;
        return x * x + x + x + 1.0;
    }
    return 0.0;
}

struct SineWave {
    double operator()(double t, double) const { return std::sin(2.0 * std::numbers::pi * t); }
};
struct SawWave {
    double operator()(double t, double dt) const { return 2.0 * t - 1.0 - polyBlep(t, dt); }
};
struct PulseWave {
    double operator()(double t, double dt) const
    {
        // The square rises at phase 0 and falls at phase 0.5, so a second correction, read at the
        // phase shifted by half a cycle, rounds the falling edge.
        const double half = t < 0.5 ? t + 0.5 : t - 0.5;
        return (t < 0.5 ? 1.0 : -1.0) + polyBlep(t, dt) - polyBlep(half, dt);
    }
};
// Rises through zero at phase 0 like the sine; its harmonics fall as 1/k^2, so it is left
// without correction.
struct TriangleWave {
    double operator()(double t, double) const
    {
        // Phase 0.25 gives the peak of 1, and phase 0.75 gives the trough of -1.
        const double shifted = t < 0.25 ? t + 0.75 : t - 0.25;
        return 2.0 * std::fabs(2.0 * shifted - 1.0) - 1.0;
    }
};

template <typename Wave>
void addVoice(OscProcessor::Voice &v, double *out, uint64_t frames, Wave wave)
{
    double level = v.level;
    double phase = v.phase;
    const double target = v.target;
    const double rate = v.rate;
    const double dt = v.increment;
    for (uint64_t k = 0; k < frames; ++k) {
        // Each frame closes the gap to the target by a fraction equal to rate, about 0.45 % at
        // 44100 Hz.
        level += rate * (target - level);
        if (std::fabs(target - level) < LevelSnap)
            level = target;
        out[k] += level * wave(phase, dt);
        phase += dt;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    v.level = level;
    v.phase = phase;
}

} // namespace

OscProcessor::OscProcessor(int rate)
    : Processor(ProcessorCharacter(QStringLiteral("Osc"), false, true, true, true, false, false)),
      sampleRate(rate > 0 ? rate : 44100)
{
    // Room for every lane is reserved up front, and the first voice is a sine with no note, so it
    // stays silent until a row plays it.
    voices.reserve(maxVoices);
    Voice voice = newVoice();
    voice.waveform = waveformCode(sine);
    voices.append(voice);
    qDebug() << "OSC NODE VOICE";
}

const QHash<QString, int> &OscProcessor::waveformByName()
{
    // The table is built once, on first use.
    static const QHash<QString, int> table{
        {sine, Sine}, {saw, Saw}, {pulse, Pulse}, {triangle, Triangle}};
    return table;
}

int OscProcessor::waveformCode(const QString &name)
{
    return waveformByName().value(name, 0);
}

OscProcessor::Voice OscProcessor::newVoice() const
{
    Voice voice;
    voice.waveform = shape;
    tune(voice);
    return voice;
}

void OscProcessor::tune(Voice &voice) const
{
    // At 44100 Hz, rate = 1 - exp(-1/(0.005 × sampleRate)) is about 0.004525. increment is the
    // note's frequency in cycles per frame, so note 69 gives 440/44100 ≈ 0.00998, and any note
    // above 253, such as the 255 of a voice that has never played, gives 0.
    voice.rate = 1.0 - std::exp(-1.0 / (SmoothingSeconds * sampleRate));
    voice.increment = voice.note <= highestNote
                          ? 440.0 * std::pow(2.0, (double(voice.note) - 69.0) / 12.0) / sampleRate
                          : 0.0;
}

void OscProcessor::setSampleRate(int samplesPerSecond)
{
    // A non-positive rate is ignored, and the voices keep their tuning.
    if (samplesPerSecond <= 0)
        return;
    sampleRate = samplesPerSecond;
    for (Voice &voice : voices)
        tune(voice);
}

void OscProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    if (!values || count < 1)
        return;
    const quint32 shapeValue = values[0] & 0xFF;
    // Shape values 0 ... 3 set every voice's waveform, while 4 and above keep the current one.
    if (shapeValue <= Triangle) {
        shape = int(shapeValue);
        for (Voice &voice : voices)
            voice.waveform = shape;
    }
    // After the Shape, each lane takes a Note and a Volume: count 5 gives two lanes reading
    // indices 1, 2 and 3, 4, and count 4 also gives two lanes, the second without a Volume. Voices
    // are only ever added, never removed.
    const int lanes = std::min(count / 2, maxVoices);
    while (voices.size() < lanes)
        voices.append(newVoice());
    for (int lane = 0; lane < lanes; ++lane) {
        Voice &voice = voices[lane];
        const int at = 1 + 2 * lane;
        const quint32 note = values[at];
        if (note == 254) {
            voice.gate = false;
        } else if (note != 255) {
            voice.note = std::min(note, highestNote);
            voice.gate = true;
            tune(voice);
        }
        if (at + 1 < count && (values[at + 1] & 0xFF) != 255)
            voice.volume = (values[at + 1] & 0xFF) / 255.0;
        // The target is set for every lane the row covers, so a volume change on a note that is
        // already sounding glides to the new level.
        voice.target = voice.gate ? voice.volume : 0.0;
    }
}

void OscProcessor::process(AudioContext &context)
{
    if (!context.data)
        return;
    double *out = context.data;
    const uint64_t frames = context.frames;
    std::fill(out, out + frames, 0.0);
    for (Voice &v : voices) {
        // A voice that is silent and at rest is skipped without advancing its phase.
        if (v.level == 0.0 && v.target == 0.0)
            continue;
        if (v.increment <= 0.0 || v.increment >= 0.5) {
            // No wave to play (no note yet, or above half the rate): only the level moves.
            v.level = v.target;
            continue;
        }
        switch (v.waveform) {
        case Saw:
            addVoice(v, out, frames, SawWave());
            break;
        case Pulse:
            addVoice(v, out, frames, PulseWave());
            break;
        case Triangle:
            addVoice(v, out, frames, TriangleWave());
            break;
        default:
            addVoice(v, out, frames, SineWave());
            break;
        }
    }
}

Schema::Ptr OscProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Shape"),
        QStringLiteral("Oscillator wave shape"), 0, 3, 4, 0));
    s->addTrackParameter(ParameterSchema::makeNote(QStringLiteral("Note"),
        QStringLiteral("Oscillator frequency"), 0, 255, 255, 255));
    s->addTrackParameter(ParameterSchema::makeByte(QStringLiteral("Volume"),
        QStringLiteral("Amplitude of signal"), 0, 255, 255, 128));
    return s;
}

std::shared_ptr<Processor> makeOscProcessor(int sampleRate)
{
    return std::make_shared<OscProcessor>(sampleRate);
}
