/*
 * Maps raw parameter values into the amount of each impairment record. In most setters a value of
 * 0 disables the record. The second setters (tone amplitude, burst, echo gain and release) only
 * change an amount, and the band-limit setters enable the record for any value.
 */
#include "tracker/engine/processors/ChannelImpairments.h"

namespace {

double decibelsToGain(double db)
{
    // For example, -20 dB gives 0.1.
    return std::pow(10.0, db / 20.0);
}

double noiseSnrDb(uint32_t value)
{
    // 1..254 spread linearly over 1..60 dB: 127 gives 30.5 dB.
    return value / 254.0 * 59.0 + 1.0;
}

} // namespace

void ChannelNoise::setSnr(uint32_t value)
{
    if (value == 0) {
        enabled = false;
        return;
    }
    snrDb = noiseSnrDb(value);
    // The noise amplitude is the negative SNR taken as a gain, so 60 dB gives 0.001.
    amplitude = decibelsToGain(-snrDb);
    enabled = true;
}

void ChannelPinkNoise::setSnr(uint32_t value)
{
    if (value == 0) {
        enabled = false;
        return;
    }
    snrDb = noiseSnrDb(value);
    amplitude = decibelsToGain(-snrDb);
    enabled = true;
}

void ChannelTone::setFrequency(uint32_t value)
{
    if (value == 0) {
        enabled = false;
        return;
    }
    // 1 gives about 20.3 Hz and 65534 gives 20000 Hz.
    freqHz = value / 65534.0 * 19980.0 + 20.0;
    enabled = true;
}

void ChannelTone::setAmplitude(uint32_t value)
{
    amplitude = value / 254.0;
}

void ChannelDropout::setRate(uint32_t value)
{
    if (value == 0) {
        enabled = false;
        return;
    }
    // 254 gives a chance of 0.1 that a burst starts on any given sample.
    probability = value / 254.0 * 0.1;
    enabled = true;
}

void ChannelDropout::setBurst(uint32_t value)
{
    burstLength = int32_t(value) + 1;
}

void ChannelDistortion::setDrive(uint32_t value)
{
    if (value == 0) {
        enabled = false;
        return;
    }
    drive = value / 254.0;
    enabled = true;
}

void ChannelAttenuation::setGainDb(uint32_t value)
{
    if (value == 0) {
        enabled = false;
        return;
    }
    gainDb = -(value / 254.0 * 40.0);
    // 127 gives -20 dB, a gain of 0.1.
    gain = decibelsToGain(gainDb);
    enabled = true;
}

void ChannelClipping::setThreshold(uint32_t value)
{
    if (value == 0) {
        enabled = false;
        return;
    }
    // 1 gives about 0.054 and 254 gives 1.0.
    threshold = std::max(0.01, value / 254.0 * 0.95 + 0.05);
    enabled = true;
}

void ChannelDCOffset::setOffset(uint32_t value)
{
    if (value == 0) {
        enabled = false;
        return;
    }
    offset = value / 254.0 * 0.2;
    enabled = true;
}

void ChannelEcho::setDelay(uint32_t value)
{
    if (value == 0) {
        enabled = false;
        return;
    }
    // Integer division truncates: 1 gives 1 sample and 65534 gives 4410. The result is capped at
    // the buffer size.
    const int64_t samples = 1 + int64_t(value) * 4409 / 65534;
    delay = int32_t(std::min<int64_t>(size, samples));
    enabled = true;
}

void ChannelEcho::setGain(uint32_t value)
{
    gain = value / 254.0;
}

void ChannelEcho::reset()
{
    std::fill(buffer.begin(), buffer.end(), 0.0);
    writePos = 0;
}

void ChannelDoppler::setVelocity(uint32_t value)
{
    if (value == 0) {
        enabled = false;
        return;
    }
    velocity = value / 254.0 * 0.01;
    enabled = true;
}

void ChannelDoppler::reset()
{
    std::fill(buffer.begin(), buffer.end(), 0.0);
    writePos = 0;
    offset = 0.0;
}

ChannelFreqAtten::ChannelFreqAtten()
{
    // 0 dB shelves leave the signal flat until a setter cuts.
    setUpShelf(lowShelf, Biquad::LowShelf, 200.0, 0.0);
    setUpShelf(highShelf, Biquad::HighShelf, 8000.0, 0.0);
}

void ChannelFreqAtten::setUpShelf(Biquad &shelf, int type, double cornerHz, double gainDb) const
{
    shelf.sampleRate = sampleRate;
    shelf.type = type;
    // The corner is passed as a fraction of the sample rate. The filter's state is cleared, so a
    // changed setting restarts it from zero.
    shelf.frequency = cornerHz / sampleRate;
    shelf.q = 0.707;
    shelf.gainDb = gainDb;
    shelf.s1 = 0.0;
    shelf.s2 = 0.0;
    shelf.computeCoefficients();
}

void ChannelFreqAtten::setLowCut(uint32_t value)
{
    lowCutHz = value / 65534.0 * 2000.0;
    // A corner of 0 Hz still enables the record, but process skips that shelf.
    setUpShelf(lowShelf, Biquad::LowShelf, lowCutHz, -shelfDb);
    enabled = true;
}

void ChannelFreqAtten::setHighCut(uint32_t value)
{
    highCutHz = value / 65534.0 * 18000.0 + 2000.0;
    setUpShelf(highShelf, Biquad::HighShelf, highCutHz, -shelfDb);
    enabled = true;
}

ChannelAGCPump::ChannelAGCPump(double sampleRate)
    : sampleRate(sampleRate),
      attackCoef(std::exp(-1.0 / (sampleRate * attackMs / 1000.0))),
      releaseCoef(std::exp(-1.0 / (sampleRate * releaseMs / 1000.0)))
{
}

void ChannelAGCPump::setAttack(uint32_t value)
{
    if (value == 0) {
        enabled = false;
        return;
    }
    attackMs = value / 254.0 * 99.5 + 0.5;
    // One-pole coefficient exp(-1/(rate × ms/1000)): 5 ms at 44100 Hz gives about 0.9955.
    attackCoef = std::exp(-1.0 / (sampleRate * attackMs / 1000.0));
    enabled = true;
}

void ChannelAGCPump::setRelease(uint32_t value)
{
    // 0 gives 10 ms and 254 gives 2000 ms. The enabled flag is left to setAttack.
    releaseMs = value / 254.0 * 1990.0 + 10.0;
    releaseCoef = std::exp(-1.0 / (sampleRate * releaseMs / 1000.0));
}
