/*
 * A running mean over a circular window. Each sample replaces the oldest value in the window, and
 * sum is updated by subtracting what leaves and adding what enters. Each sample therefore costs
 * constant time whatever the window's length.
 */
#include "tracker/engine/processors/AverageProcessor.h"

#include <QDataStream>
#include <QDebug>

#include <algorithm>

AverageProcessor::AverageProcessor()
    : Processor(ProcessorCharacter(QStringLiteral("Average"), true, true, true, true, false, false))
{
}

void AverageProcessor::process(AudioContext &context)
{
    const qint64 n = qint64(window.size());
    if (!context.data || n < 1)
        return;
    double *samples = context.data;
    const uint64_t frames = context.frames;
    double *w = window.data();
    const double count = double(n);
    for (uint64_t i = 0; i < frames; ++i) {
        // position advances before the write, so it points at the slot that holds the oldest
        // sample, which is then overwritten.
        if (++position >= n)
            position = 0;
        const double x = samples[i];
        sum = sum - w[position] + x;
        w[position] = x;
        // With the 100-sample window starting from reset, a constant 1.0 input gives 0.01, 0.02
        // and so on, reaching 1.0 on the 100th sample as the zeros leave.
        samples[i] = sum / count;
    }
}

Schema::Ptr AverageProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeWord(QStringLiteral("Dry Gain"),
        QStringLiteral("Gain of dry signal"), 0, 65535, 65535, 32767));
    s->nodeParameters.append(ParameterSchema::makeWord(QStringLiteral("Wet Gain"),
        QStringLiteral("Gain of wet signal"), 0, 65535, 65535, 32767));
    s->nodeParameters.append(ParameterSchema::makeWord(QStringLiteral("Size"),
        QStringLiteral("Number of samples"), 0, 65535, 65535, 32767));
    return s;
}

void AverageProcessor::save(QDataStream &out)
{
    // Only the window's length is stored, not its contents or the running sum.
    out << dryGain << wetGain << qint64(window.size());
}

void AverageProcessor::load(QDataStream &in)
{
    double dry = 0.0;
    double wet = 0.0;
    qint64 n = 0;
    in >> dry >> wet >> n;
    // A truncated stream leaves every field unchanged.
    if (in.status() != QDataStream::Ok) {
        qWarning() << "AverageProcessor::load: truncated state, skipping...";
        return;
    }
    dryGain = dry;
    wetGain = wet;
    if (n > maximumWindow) {
        qWarning() << "AverageProcessor::load: window of" << n << "samples limited to"
                   << maximumWindow;
        n = maximumWindow;
    }
    // The window grows, never shrinks; the new entries are zero so sum stays valid.
    if (n > qint64(window.size()))
        window.resize(size_t(n), 0.0);
}

void AverageProcessor::reset()
{
    // Zeroing the window, sum and position together keeps sum equal to the window's total.
    std::fill(window.begin(), window.end(), 0.0);
    sum = 0.0;
    position = 0;
}

std::shared_ptr<Processor> makeAverageProcessor(int)
{
    return std::make_shared<AverageProcessor>();
}
