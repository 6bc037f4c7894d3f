/*
 * Wraps an AgcUnit as a per-sample processor. setTrackValues maps the byte parameters of a row
 * into the unit's configuration, and process runs each sample through the unit.
 */
#include "tracker/engine/processors/AGCProcessor.h"

#include <algorithm>
#include <cmath>

AGCProcessor::AGCProcessor(int sampleRate)
    : Processor(ProcessorCharacter(QStringLiteral("AGC"), true, true, true, true, false, false))
{
    AgcConfig config;
    config.sampleRate = 44100.0;
    agc.configure(config);
    config.sampleRate = sampleRate;
    agc.configure(config);
}

void AGCProcessor::process(AudioContext &context)
{
    if (!context.data)
        return;
    double *samples = context.data;
    const uint64_t frames = context.frames;
    for (uint64_t i = 0; i < frames; ++i)
        samples[i] = agc.process(samples[i]);
}

Schema::Ptr AGCProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    auto &p = s->nodeParameters;
    p.append(ParameterSchema::makeByte(QStringLiteral("Mode"),
        QStringLiteral("0=Off 1=Normal 2=FreezeOnSignal 3=BlockRms 4=PrimerLocked"), 0, 255, 128, 128));
    p.append(ParameterSchema::makeByte(QStringLiteral("Target"),
        QStringLiteral("Target peak amplitude (0.0–1.0)"), 0, 255, 128, 204));
    p.append(ParameterSchema::makeByte(QStringLiteral("Max Gain"),
        QStringLiteral("Ceiling on AGC amplification (log mapped, 1–500)"), 0, 255, 128, 160));
    p.append(ParameterSchema::makeByte(QStringLiteral("Attack"),
        QStringLiteral("Attack time (log mapped, 0.1–50 ms)"), 0, 255, 128, 64));
    p.append(ParameterSchema::makeByte(QStringLiteral("Release"),
        QStringLiteral("Release time (log mapped, 10–2000 ms)"), 0, 255, 128, 150));
    return s;
}

void AGCProcessor::reset()
{
    agc.resetState();
}

void AGCProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    // A repeated serial means this row was applied already, so nothing is read again.
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    AgcConfig &c = agc.config;
    // 128 is each parameter's neutral and leaves that setting as it is. Mode splits 0..255 into
    // five equal bands: 200 gives floor(3.9) = 3.
    if (count > 0 && (values[0] & 0xFF) != 128)
        c.mode = std::clamp(int(std::floor(5.0 * (values[0] & 0xFF) / 256.0)), 0, 4);
    if (count > 1 && (values[1] & 0xFF) != 128)
        c.target = (values[1] & 0xFF) / 255.0;
    if (count > 2 && (values[2] & 0xFF) != 128)
        c.maxGain = std::pow(500.0, (values[2] & 0xFF) / 255.0);
    if (count > 3 && (values[3] & 0xFF) != 128) {
        // 0.1 ms times 500^(v/255), so the default 64 gives about 0.48 ms. The unit's coefficient
        // is recomputed from it at agc.sampleRate.
        c.attackMs = 0.1 * std::pow(500.0, (values[3] & 0xFF) / 255.0);
        agc.attackCoef = AgcUnit::coefficient(c.attackMs, agc.sampleRate);
    }
    if (count > 4 && (values[4] & 0xFF) != 128) {
        // 10 ms times 200^(v/255): the default 150 gives about 226 ms.
        c.releaseMs = 10.0 * std::pow(200.0, (values[4] & 0xFF) / 255.0);
        agc.releaseCoef = AgcUnit::coefficient(c.releaseMs, agc.sampleRate);
    }
}

std::shared_ptr<Processor> makeAGCProcessor(int sampleRate)
{
    return std::make_shared<AGCProcessor>(sampleRate);
}
