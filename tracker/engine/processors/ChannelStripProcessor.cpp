/*
 * Runs six impairment records in one node from a single row whose eight slots map onto those
 * records. Unlike the single-impairment processors, it skips a row whose serial matches the last
 * one applied.
 */
#include "tracker/engine/processors/ChannelStripProcessor.h"

#include "tracker/engine/processors/ChannelProcessors.h"
#include "tracker/engine/processors/ChannelValues.h"

using namespace ChannelValues;

// Only noise and tone are built with the rate (noise also takes 42); the other four records use
// their defaults.
ChannelStripProcessor::ChannelStripProcessor(int sampleRate)
    : Processor(ProcessorCharacter(QStringLiteral("ChannelStrip"), true, true, true, true, false,
                                   false)),
      noise(sampleRate, 42), tone(sampleRate)
{
}

Schema::Ptr ChannelStripProcessor::schema() const
{
    auto schema = std::make_shared<Schema>();
    // This slot order is the contract for setTrackValues: slot 0 noise, 1 and 2 echo, 3
    // distortion, 4 attenuation, 5 clipping, 6 and 7 tone.
    schema->nodeParameters = {
        byteParameter("Noise SNR", "White noise level (0=off, dB)", 0),
        wordParameter("Echo Delay", "Echo delay (samples)", 0),
        byteParameter("Echo Gain", "Echo reflection gain", 51),
        byteParameter("Distortion", "Speaker distortion (0=off)", 0),
        byteParameter("Attenuation", "Volume loss dB (0=off)", 0),
        byteParameter("Clipping", "Clip threshold (0=off)", 0),
        wordParameter("Tone Freq", "Interference tone Hz (0=off)", 0),
        byteParameter("Tone Ampl", "Tone amplitude", 0),
    };
    return schema;
}

void ChannelStripProcessor::setTrackValues(const quint32 *values, int count, int serial)
{
    // lastSerial starts at -1, so the first row is applied unless its serial is -1; a repeated
    // serial is ignored even if its values differ.
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    quint32 v = 0;
    if (byteAt(values, count, 0, v))
        noise.setSnr(v);
    if (wordAt(values, count, 1, v))
        echo.setDelay(v);
    if (byteAt(values, count, 2, v))
        echo.setGain(v);
    if (byteAt(values, count, 3, v))
        distortion.setDrive(v);
    if (byteAt(values, count, 4, v))
        attenuation.setGainDb(v);
    if (byteAt(values, count, 5, v))
        clipping.setThreshold(v);
    if (wordAt(values, count, 6, v))
        tone.setFrequency(v);
    if (byteAt(values, count, 7, v))
        tone.setAmplitude(v);
}

void ChannelStripProcessor::process(AudioContext &context)
{
    double *samples = context.data;
    if (!samples)
        return;
    const uint64_t frames = context.frames;
    // Processing order differs from slot order; clipping comes last, so it also bounds the added
    // noise and tone, and reordering these calls changes the output.
    for (uint64_t i = 0; i < frames; ++i) {
        double x = samples[i];
        x = attenuation.process(x);
        x = distortion.process(x);
        x = echo.process(x);
        x = noise.process(x);
        x = tone.process(x);
        x = clipping.process(x);
        samples[i] = x;
    }
}

void ChannelStripProcessor::reset()
{
    // lastSerial is left as it is, so a row with the same serial arriving after a reset is still
    // skipped.
    echo.reset();
}

std::shared_ptr<Processor> makeChannelStripProcessor(int sampleRate)
{
    return std::make_shared<ChannelStripProcessor>(sampleRate);
}
