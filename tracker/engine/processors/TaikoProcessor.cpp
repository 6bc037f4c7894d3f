/*
 * Models a struck drum. Each membrane sample passes through a bank of body modes and a 200 Hz
 * low-pass. It is then mixed with the raw membrane and a decaying noise burst, scaled by gain,
 * DC-blocked and limited to ±1. setTrackValues maps row bytes onto membrane and body settings and
 * strikes the head. process renders in chunks cut at a 256-frame rest check counted across blocks.
 * settle() zeroes state once it falls below restLevel, so a dying drum first stops stepping the
 * membrane and then renders plain silence. reset() puts everything at rest at once.
 */
#include "tracker/engine/processors/TaikoProcessor.h"

#include <algorithm>
#include <cmath>

namespace {

// The rate is fixed; makeTaikoProcessor ignores its sample rate argument.
constexpr double Rate = 44100.0;

struct BodyMode {
    double frequency;
    double ringTime;
    double gain;
};

// Each entry holds a frequency in Hz, a ring time that rebuildBody scales by bodyDecay, and a
// gain.
constexpr BodyMode BodyModes[] = {
    {85, 0.25, 0.4}, {170, 0.18, 0.25}, {260, 0.12, 0.15}, {380, 0.08, 0.08}, {520, 0.05, 0.04},
};

} // namespace

TaikoProcessor::TaikoProcessor()
    : Processor(ProcessorCharacter(QStringLiteral("Taiko"), false, true, true, true, false, false)),
      membrane(Rate, 12, 0.8, 0.9994, 8.0, 0.45), body(Rate),
      bodyFilter(Rate, Biquad::LowPass, 200.0 / Rate, 0.8, 0.0),
      strikeDecay(std::pow(0.001, 125.0 / Rate)), dcBlocker(0.995)
{
    rebuildBody();
}

TaikoProcessor::~TaikoProcessor() = default;

std::shared_ptr<Processor> makeTaikoProcessor(int)
{
    return std::make_shared<TaikoProcessor>();
}

Schema::Ptr TaikoProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    auto byte = [](const char *name, const char *description, quint8 neutral, quint8 def) {
        return ParameterSchema::makeByte(QString::fromLatin1(name), QString::fromLatin1(description),
                                         0, 255, neutral, def);
    };
    // Most parameters use 128 as their neutral value, matching setTrackValues, where 128 leaves a
    // setting unchanged. Velocity uses 255, which strike() treats as the default 0.5.
    s->nodeParameters.append(byte("Tension", "Membrane tension (pitch)", 128, 128));
    s->nodeParameters.append(byte("Size", "Drum size / body resonance", 128, 160));
    s->nodeParameters.append(byte("Damping", "Head damping (low=short, high=long)", 128, 96));
    s->nodeParameters.append(byte("Gain", "Output gain", 128, 64));
    s->nodeParameters.append(byte("BodyDecay", "Body resonance ring time", 128, 88));
    s->nodeParameters.append(byte("Nonlinear", "Pitch drop on hard hits", 128, 128));
    s->addTrackParameter(ParameterSchema::makeNote(QStringLiteral("Note"),
                                                   QStringLiteral("Trigger note"), 0, 255, 255, 255));
    s->addTrackParameter(byte("Velocity", "Strike velocity", 255, 128));
    s->addTrackParameter(byte("Position", "Strike position (centre to edge)", 128, 64));
    return s;
}

void TaikoProcessor::rebuildBody()
{
    body.clearModes();
    // Clears the modes first, so repeated rebuilds do not pile up. A bodyDecay of 2.0 doubles
    // every ring time.
    for (const BodyMode &m : BodyModes)
        body.addMode(m.frequency, m.ringTime * bodyDecay, m.gain);
}

void TaikoProcessor::strike(quint32 velocityByte, quint32 positionByte)
{
    // Byte 255 gives velocity 0.5 and byte 128 gives position 0.3; other bytes scale over 0..1,
    // for example velocity 200 gives about 0.78.
    const double velocity = velocityByte == 255 ? 0.5 : velocityByte / 255.0;
    const double position = positionByte == 128 ? 0.3 : positionByte / 255.0;
    membrane.strike(velocity, position);
    strikeLevel = velocity;
    // Clearing both rest flags sends render back to the full path on the next frame.
    headResting = false;
    drumResting = false;
}

void TaikoProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    // A row with fewer than 9 values changes nothing, but its serial is still recorded.
    if (!values || count < 9)
        return;
    quint32 v[9];
    for (int i = 0; i < 9; ++i)
        v[i] = values[i] & 0xFFu;

    // Tension maps 0..255 onto 0.2..1.8.
    if (v[0] != 128) {
        membrane.tension = v[0] / 255.0 * 1.6 + 0.2;
        membrane.updateWaveCoefficient();
    }
    if (v[1] != 128) {
        // Size maps onto 0.15..0.75, which changes the membrane's wave coefficient, and the body
        // is rebuilt.
        membrane.size = v[1] / 255.0 * 0.6 + 0.15;
        membrane.updateWaveCoefficient();
        rebuildBody();
    }
    if (v[2] != 128)
        membrane.damping = v[2] / 255.0 * 0.0499 + 0.95;
    if (v[3] != 128)
        gain = v[3] / 255.0 * 0.02;
    if (v[4] != 128) {
        // Body decay maps onto 0.1..3.0; the default 88 gives about 1.10.
        bodyDecay = v[4] / 255.0 * 2.9 + 0.1;
        rebuildBody();
    }
    if (v[5] != 128)
        membrane.nonlinear = v[5] / 255.0 * 16.0;

    // Only the first lane is played.
    if (v[6] == 254) {
        // A note-off sets the damping to 0.9, below the 0.95..0.9999 range the Damping byte gives.
        // It stays there until the next Damping value.
        membrane.damping = 0.9;
        return;
    }
    if (v[6] == 255)
        return;
    strike(v[7], v[8]);
}

void TaikoProcessor::process(AudioContext &context)
{
    double *samples = context.data;
    if (!samples)
        return;
    // Rest is looked at every restCheckFrames frames counted across blocks, so the output does
    // not depend on how the frames are cut into blocks.
    for (uint64_t done = 0; done < context.frames;) {
        // A chunk never passes the next rest check. For example, with 100-frame blocks the third
        // block renders 56 frames, checks for rest, then renders 44.
        const uint64_t n = std::min<uint64_t>(context.frames - done, untilRestCheck);
        render(samples + done, n);
        done += n;
        untilRestCheck -= int(n);
        if (untilRestCheck == 0) {
            settle();
            untilRestCheck = restCheckFrames;
        }
    }
}

void TaikoProcessor::render(double *samples, uint64_t frames)
{
    // At full rest the noise generator still advances one step per frame, so its sequence depends
    // only on the number of frames rendered.
    if (headResting && drumResting) {
        // Silence; the noise generator runs on so that the next strike sounds the same.
        for (uint64_t k = 0; k < frames; ++k)
            nextNoise();
        std::fill(samples, samples + frames, 0.0);
        return;
    }
    // With the head at rest but the body still ringing, the body is fed zeros and rings out.
    const bool stepHead = !headResting;
    for (uint64_t k = 0; k < frames; ++k) {
        double s = stepHead ? membrane.tick() : 0.0;
        // Non-finite values are replaced and the signal is clamped to ±2, so a runaway membrane
        // cannot poison the body or filter state.
        if (!std::isfinite(s))
            s = 0.0;
        s = std::clamp(s, -2.0, 2.0);
        const double b = body.process(s);
        double f = bodyFilter.process(b);
        if (!std::isfinite(f))
            f = 0.0;

        // u lies in 0..1, so 2u-1 below spans -1..1.
        const double u = nextNoise() / 4294967295.0;
        // The level is read before it decays, so a strike's first sample carries the full
        // velocity.
        const double level = strikeLevel;
        strikeLevel *= strikeDecay;

        // The mix weights are 0.35 for the filtered body, 0.6 for the raw membrane and 0.05 for
        // noise, all scaled by gain.
        const double x = (f * bodyMix + membraneMix * s + (2.0 * u - 1.0) * level * noiseMix) * gain;
        const double y = dcBlocker.process(x);
        samples[k] = std::isfinite(y) ? std::clamp(y, -1.0, 1.0) : 0.0;
    }
}

void TaikoProcessor::settle()
{
    if (strikeLevel < restLevel)
        strikeLevel = 0.0; // keeps the burst's tail out of subnormal numbers
    // The membrane is cleared once its largest displacement falls below 1e-15, and from then on it
    // is no longer stepped.
    if (!headResting && membrane.largestDisplacement() < restLevel) {
        membrane.clear();
        headResting = true;
    }
    // The body is checked only after the head is at rest and the noise burst has reached exactly
    // zero, since either can still feed the output.
    if (!headResting || drumResting || strikeLevel != 0.0)
        return;
    // Takes the largest magnitude over the filter's two state values, the DC blocker's last input
    // and output, and each mode's two past outputs.
    double largest = std::max({std::fabs(bodyFilter.s1), std::fabs(bodyFilter.s2),
                               std::fabs(dcBlocker.x1), std::fabs(dcBlocker.y1)});
    for (const ModalResonator::Mode &m : body.modes)
        largest = std::max({largest, std::fabs(m.y1), std::fabs(m.y2)});
    // Clearing these states sets them to exact zeros, so a later strike starts the body from
    // silence.
    if (largest < restLevel) {
        body.clearState();
        bodyFilter.clearState();
        dcBlocker.clearState();
        drumResting = true;
    }
}

void TaikoProcessor::reset()
{
    // Only the signal state is cleared; the parameters, rngState and the rest-check count are left
    // unchanged.
    membrane.clear();
    body.clearState();
    strikeLevel = 0.0;
    bodyFilter.clearState();
    dcBlocker.clearState();
    headResting = true;
    drumResting = true;
}
