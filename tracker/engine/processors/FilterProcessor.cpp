/*
 * Runs a biquad over the block in place. setTrackValues turns a new row's Type, Frequency and
 * Resonance into filter settings and recomputes the coefficients only when one of them changed,
 * keeping the filter's state. reset clears that state, and switching off clears it too and then
 * rebuilds the coefficients from the stored settings.
 */
#include "tracker/engine/processors/FilterProcessor.h"

#include <algorithm>
#include <cmath>

FilterProcessor::FilterProcessor()
    : Processor(ProcessorCharacter(QStringLiteral("Filter"), true, true, true, true, false, false))
{
}

void FilterProcessor::process(AudioContext &context)
{
    if (!context.data)
        return;
    double *samples = context.data;
    const uint64_t frames = context.frames;
    for (uint64_t i = 0; i < frames; ++i)
        samples[i] = filter.process(samples[i]);
}

bool FilterProcessor::setActive(bool on)
{
    // Turning off drops the filter's memory and rebuilds its coefficients from the stored type,
    // cutoff and Q, so it resumes from rest.
    if (!on) {
        filter.b0 = 1.0;
        filter.b1 = filter.b2 = filter.a1 = filter.a2 = 0.0;
        filter.clearState();
        filter.setup(rate, int(filterType), cutoffHz / rate, q, gainDb);
    }
    return Processor::setActive(on);
}

Schema::Ptr FilterProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Type"),
        QStringLiteral("Filter type (0=LP 1=HP 2=BP 3=Notch 4=Peak 5=LS 6=HS)"), 0, 6, 255, 0));
    s->nodeParameters.append(ParameterSchema::makeWord(QStringLiteral("Frequency"),
        QStringLiteral("Filter cutoff frequency (20-20000 Hz)"), 0, 65534, 65535, 32767));
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Resonance"),
        QStringLiteral("Filter resonance / Q factor"), 0, 254, 255, 9));
    return s;
}

void FilterProcessor::reset()
{
    filter.clearState();
}

void FilterProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    bool changed = false;
    if (count > 0 && (values[0] & 0xFF) != 0xFF) {
        // Types above 6 are held at 6, the last entry in the schema's list.
        const quint32 t = std::min<quint32>(values[0] & 0xFF, 6);
        if (t != filterType) {
            filterType = t;
            changed = true;
        }
    }
    if (count > 1 && (values[1] & 0xFFFF) != 0xFFFF) {
        // The cutoff spans three decades on a log scale: 0 gives 20 Hz, 65534 gives 20 kHz and the
        // default of 32767 gives about 632 Hz.
        cutoffHz = 20.0 * std::pow(10.0, 3.0 * (values[1] & 0xFFFF) / 65534.0);
        changed = true;
    }
    if (count > 2 && (values[2] & 0xFF) != 0xFF) {
        // Resonance bytes 0 ... 254 map to a Q of 0.1 ... 20, so byte 9 gives about 0.805.
        q = (values[2] & 0xFF) / 254.0 * 19.9 + 0.1;
        changed = true;
    }
    // The state is kept so a sweep does not click.
    if (changed)
        filter.setup(filter.sampleRate, int(filterType), cutoffHz / filter.sampleRate, q, gainDb);
}

std::shared_ptr<Processor> makeFilterProcessor(int)
{
    return std::make_shared<FilterProcessor>();
}
