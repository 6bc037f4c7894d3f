/*
 * Analyses audio without changing it. Each block is copied into lastBlock and counted. Every
 * sample is fed to the resonator bank, and every snapshotInterval samples the band powers are
 * copied into spectrum and spectrumCount is incremented.
 */
#include "tracker/engine/processors/ScopeProcessor.h"

#include "tracker/engine/processors/OutputProcessor.h"

#include <algorithm>

ScopeProcessor::ScopeProcessor(int sampleRate)
    : Processor(ProcessorCharacter(QStringLiteral("Scope"), true, false, false, false, false, false)),
      spectrum(bandCount, 0.0)
{
    // The bank gets 256 log-spaced bands from 20 Hz to 20 kHz at the given sample rate.
    ResonatorBankConfig config;
    config.bandCount = bandCount;
    config.sampleRate = sampleRate;
    config.minFrequency = 20.0;
    config.maxFrequency = 20000.0;
    config.logSpacing = true;
    bank.configure(config);
}

Schema::Ptr ScopeProcessor::schema() const
{
    return makeOutputSchema();
}

void ScopeProcessor::process(AudioContext &context)
{
    const qsizetype frames = qsizetype(context.frames);
    // With a null block, lastBlock still takes the frame count and blockCount still advances, but
    // the spectrum is not updated.
    lastBlock.resize(frames);
    if (context.data && frames > 0)
        std::copy(context.data, context.data + frames, lastBlock.begin());
    ++blockCount;
    if (!context.data)
        return;

    // The smaller of the two counts keeps every write inside spectrum's 256 entries.
    const quint64 bands = std::min<quint64>(quint64(bandCount), bank.bandCount());
    const double *in = context.data;
    for (qsizetype i = 0; i < frames; ++i) {
        bank.process(in[i]);
        // The sample counter carries over between blocks, so snapshots fall every 64 input samples
        // whatever the block size.
        if (++samplesSinceSnapshot < snapshotInterval)
            continue;
        samplesSinceSnapshot = 0;
        for (quint64 b = 0; b < bands; ++b)
            spectrum[qsizetype(b)] = bank.power(b);
        ++spectrumCount;
    }
}

std::shared_ptr<Processor> makeScopeProcessor(int sampleRate)
{
    return std::make_shared<ScopeProcessor>(sampleRate);
}
