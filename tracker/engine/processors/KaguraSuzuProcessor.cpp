/*
 * Simulates a cluster of bells that is either shaken or struck, all at the fixed 44100 Hz rate.
 * setTrackValues reads seven row bytes: four node settings that retune the BeadCluster and the
 * presence filter, and three track values that trigger it. process feeds shake energy frame by
 * frame, then passes the cluster's output through the high-pass and the presence peak.
 */
#include "tracker/engine/processors/KaguraSuzuProcessor.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Rate = 44100.0;
constexpr quint32 BellsNeutral = 12;

} // namespace

KaguraSuzuProcessor::KaguraSuzuProcessor()
    : Processor(ProcessorCharacter(QStringLiteral("Kagura Suzu"), false, true, true, true, false,
                                   false)),
      cluster(Rate), highPass(Rate, Biquad::HighPass, 800.0 / Rate, 0.707, 0.0),
      presence(Rate, Biquad::Peak, 3500.0 / Rate, 1.5, 3.0),
      shakeDecay(std::pow(0.001, 1.0 / (Rate * 0.3)))
{
}

KaguraSuzuProcessor::~KaguraSuzuProcessor() = default;

std::shared_ptr<Processor> makeKaguraSuzuProcessor(int)
{
    return std::make_shared<KaguraSuzuProcessor>();
}

Schema::Ptr KaguraSuzuProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    auto byte = [](const char *name, const char *description, quint8 min, quint8 max,
                   quint8 neutral, quint8 def) {
        return ParameterSchema::makeByte(QString::fromLatin1(name), QString::fromLatin1(description),
                                         min, max, neutral, def);
    };
    s->nodeParameters.append(byte("Bells", "Number of bells in cluster", 3, 24, 12, 12));
    s->nodeParameters.append(byte("Brightness", "Bell brightness / high partial mix", 0, 255, 128,
                                  128));
    s->nodeParameters.append(byte("Decay", "Ring-out decay time", 0, 255, 128, 160));
    s->nodeParameters.append(byte("BellSize", "Bell size (low=large/deep, high=tiny/bright)", 0,
                                  255, 128, 128));
    s->addTrackParameter(ParameterSchema::makeNote(
        QStringLiteral("Note"), QStringLiteral("Trigger note"), 0, 255, 255, 255));
    s->addTrackParameter(byte("Velocity", "Shake/strike intensity", 0, 255, 255, 128));
    s->addTrackParameter(ParameterSchema::makeSwitch(
        QStringLiteral("Mode"), QStringLiteral("Shake (0) vs Strike (1)"), 0, 1, 2, 0, false));
    return s;
}

void KaguraSuzuProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    // A row with fewer than seven values changes nothing, node settings included.
    if (!values || count < 7)
        return;
    quint32 v[7];
    for (int i = 0; i < 7; ++i)
        v[i] = values[i] & 0xFFu;

    // The bead count follows the declared parameter: its neutral keeps the count, any other
    // value is the count itself, limited to 3 ... 24.
    if (v[0] != BellsNeutral)
        cluster.beads = int(std::clamp<quint32>(v[0], 3, 24));
    if (v[1] != 128) {
        // Brightness boosts the 3.5 kHz peak by 0 to 6 dB, and 128 leaves the peak as it is.
        presence.gainDb = v[1] / 255.0 * 6.0;
        presence.computeCoefficients();
    }
    if (v[2] != 128) {
        // Decay 0 rings for about 3.3 s and 255 for about 0.3 s, while the default of 160 gives
        // about 1.42 s, over which the energy falls to a thousandth.
        const double seconds = (1.0 - v[2] / 255.0) * 3.0 + 0.3;
        cluster.energyDecay = std::pow(0.001, 1.0 / (cluster.sampleRate * seconds));
    }
    if (v[3] != 128)
        cluster.buildBells(v[3] / 255.0 * 3.75 + 0.25);

    // A note-off stops the shake feed but lets the bells ring out; the note's pitch is never used,
    // and any note other than 254 and 255 simply triggers.
    if (v[4] == 254) {
        shakeLevel = 0.0;
        return;
    }
    if (v[4] == 255)
        return;
    const double velocity = v[5] == 255 ? 0.5 : v[5] / 255.0;
    // Mode 0 shakes and any other value strikes: with 12 bells and velocity 128, a strike adds
    // about 12 × 0.502² ≈ 3.0 energy.
    if (v[6] == 0)
        shakeLevel = velocity;
    else
        cluster.energy += cluster.beads * velocity * velocity;
}

void KaguraSuzuProcessor::process(AudioContext &context)
{
    double *samples = context.data;
    if (!samples)
        return;
    const uint64_t frames = context.frames;
    for (uint64_t k = 0; k < frames; ++k) {
        // Below 0.0001 the shake counts as over and feeds no more energy.
        if (shakeLevel > 0.0001) {
            const double feed = shakeLevel * 0.01;
            cluster.energy += feed * feed;
            shakeLevel *= shakeDecay;
        }
        const double b = cluster.tick();
        samples[k] = presence.process(highPass.process(b));
    }
}
