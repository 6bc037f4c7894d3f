/*
 * Implements a mono reverb whose lines are sized lazily: initialize() runs on the first
 * setActive(true) or process() and never again, while reset() only zeroes the existing lines. Rows
 * set decay, wet and damping as fractions of 254, then the comb feedback is recomputed from decay.
 */
#include "tracker/engine/processors/CheapReverbProcessor.h"

#include "tracker/engine/dsp/SanitizeBlock.h"

#include <algorithm>

CheapReverbProcessor::CheapReverbProcessor()
    : Processor(ProcessorCharacter(QStringLiteral("CheapReverb"), true, true, true, true, false,
                                   false))
{
}

CheapReverbProcessor::~CheapReverbProcessor() = default;

std::shared_ptr<Processor> makeCheapReverbProcessor(int)
{
    return std::make_shared<CheapReverbProcessor>();
}

Schema::Ptr CheapReverbProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeByte(
        QStringLiteral("Decay"), QStringLiteral("Reverb decay time"), 0, 254, 255, 128));
    s->nodeParameters.append(ParameterSchema::makeByte(
        QStringLiteral("DryWet"), QStringLiteral("Dry/wet mix (0=dry, max=wet)"), 0, 254, 255, 77));
    s->nodeParameters.append(ParameterSchema::makeByte(
        QStringLiteral("Damping"), QStringLiteral("High-frequency damping"), 0, 254, 255, 128));
    return s;
}

void CheapReverbProcessor::initialize()
{
    // The guard keeps the reverb tail across later activations; initialized is never cleared, so
    // the lines keep their sizes.
    if (initialized)
        return;
    for (int i = 0; i < 4; ++i) {
        combLines[i].assign(CombLengths[i], 0.0);
        combIndex[i] = 0;
        combFilter[i] = 0.0;
        // Feedback runs from 0.5 at decay 0 to 0.95 at decay 1; the member default of 0.5 gives
        // 0.725.
        combFeedback[i] = 0.5 + 0.45 * decay;
    }
    for (int j = 0; j < 2; ++j) {
        allpassLines[j].assign(AllpassLengths[j], 0.0);
        allpassIndex[j] = 0;
    }
    initialized = true;
}

bool CheapReverbProcessor::setActive(bool on)
{
    active = on;
    if (on)
        initialize();
    return active;
}

void CheapReverbProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    // lastSerial is updated before the null check, so a null row still uses up its serial.
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    if (!values)
        return;
    bool given = false;
    auto read = [&](int index, double &target) {
        if (count <= index)
            return;
        const quint32 v = values[index] & 0xFFu;
        if (v == 255)
            return;
        // Raw 128 gives 128/254 ≈ 0.504 and 254 gives exactly 1.0; 255 is the neutral and keeps
        // the current value.
        target = v / 254.0;
        given = true;
    };
    read(0, decay);
    read(1, wet);
    read(2, damping);
    // Feedback is recomputed whenever any slot was given, even if only wet or damping changed.
    if (!given)
        return;
    for (double &feedback : combFeedback)
        feedback = 0.5 + 0.45 * decay;
}

void CheapReverbProcessor::process(AudioContext &context)
{
    // Called on every block so processing works even if setActive was never called.
    initialize();
    double *samples = context.data;
    if (!samples)
        return;
    const std::size_t frames = context.frames;
    sanitizeBlock(samples, frames, 1.0);
    for (std::size_t k = 0; k < frames; ++k) {
        const double x = samples[k];
        double s = 0.0;
        for (int i = 0; i < 4; ++i) {
            double *line = combLines[i].data();
            int &index = combIndex[i];
            const double o = line[index];
            // One-pole low-pass in the feedback path: damping 0 passes o straight through, while
            // values near 1 lean on the previous filter state and dull the tail.
            combFilter[i] = combFilter[i] * damping + o * (1.0 - damping);
            line[index] = combFeedback[i] * combFilter[i] + x;
            if (++index >= CombLengths[i])
                index = 0;
            // The value summed is the one read before the write, so the dry input reaches the comb
            // output only after each line's full length.
            s += o;
        }
        // Averaging the four combs keeps their sum near the input's scale.
        s *= 0.25;
        for (int j = 0; j < 2; ++j) {
            double *line = allpassLines[j].data();
            int &index = allpassIndex[j];
            const double b = line[index];
            // All-pass with coefficient 0.5: the line stores w = s − 0.5·b, and the output 0.5·w +
            // b passes all frequencies at equal gain while smearing them in time.
            const double w = s - 0.5 * b;
            line[index] = w;
            s = 0.5 * w + b;
            if (++index >= AllpassLengths[j])
                index = 0;
        }
        // wet 0 returns the dry input unchanged, and wet 1 returns only the reverb.
        samples[k] = s * wet + x * (1.0 - wet);
    }
}

void CheapReverbProcessor::reset()
{
    for (int i = 0; i < 4; ++i) {
        std::fill(combLines[i].begin(), combLines[i].end(), 0.0);
        combIndex[i] = 0;
        combFilter[i] = 0.0;
    }
    for (int j = 0; j < 2; ++j) {
        std::fill(allpassLines[j].begin(), allpassLines[j].end(), 0.0);
        allpassIndex[j] = 0;
    }
}
