#pragma once

#include "tracker/engine/dsp/Biquad.h"
#include "tracker/engine/dsp/ChannelRandom.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

// The impairment records of the channel processors and the channel strip. Each one works on one
// sample at a time and returns its input unchanged while disabled. The setters take a parameter's
// raw Byte or Word value (never its neutral) and map it to the record's amount.

// Gaussian white noise at a level below full scale.
class ChannelNoise {
public:
    explicit ChannelNoise(double sampleRate = 44100.0, uint32_t seed = 42)
        : sampleRate(sampleRate), random(seed) {}

    // 0 switches off, 1..254 give 1..60 dB below full scale.
    void setSnr(uint32_t value);

    double process(double x)
    {
        if (!enabled)
            return x;
        return x + amplitude * random.normal();
    }

    double sampleRate;
    double snrDb = 20.0;
    double amplitude = 0.1;
    bool enabled = false;
    ChannelRandom random;
};

// Voss-McCartney pink noise over 16 rows.
class ChannelPinkNoise {
public:
    static constexpr int rowCount = 16;

    explicit ChannelPinkNoise(uint32_t seed = 123) : random(seed) {}

    void setSnr(uint32_t value);

    double process(double x)
    {
        if (!enabled)
            return x;
        // Unsigned so that the count wraps instead of overflowing after 2^32 samples.
        counter += 1;
        const int k = counter == 0 ? 0 : std::min(std::countr_zero(counter), rowCount - 1);
        sum -= rows[k];
        const double r = 2.0 * random.uniform() - 1.0;
        sum += r;
        rows[k] = r;
        const double w = 2.0 * random.uniform() - 1.0;
        return x + amplitude * (w + sum) / 17.0;
    }

    std::array<double, rowCount> rows{};
    double sum = 0.0;
    uint32_t counter = 0;
    double sampleRate = 44100.0;
    double snrDb = 20.0;
    double amplitude = 0.1;
    bool enabled = false;
    ChannelRandom random;
};

// An interfering sine tone.
class ChannelTone {
public:
    explicit ChannelTone(double sampleRate = 44100.0) : sampleRate(sampleRate) {}

    // 0 switches off, 1..65534 give 20..20000 Hz, linear.
    void setFrequency(uint32_t value);
    // 0..254 give amplitude 0..1.
    void setAmplitude(uint32_t value);

    double process(double x)
    {
        if (!enabled || amplitude <= 0.0 || freqHz <= 0.0)
            return x;
        phase += 2.0 * std::numbers::pi * freqHz / sampleRate;
        if (phase > 2.0 * std::numbers::pi)
            phase -= 2.0 * std::numbers::pi;
        return x + amplitude * std::sin(phase);
    }

    double sampleRate;
    double freqHz = 0.0;
    double amplitude = 0.0;
    double phase = 0.0;
    bool enabled = false;
};

// Random bursts of silence.
class ChannelDropout {
public:
    explicit ChannelDropout(uint32_t seed = 77) : random(seed) {}

    // 0 switches off, 1..254 give a start chance of up to 0.1 per sample.
    void setRate(uint32_t value);
    // A burst silences value + 1 further samples.
    void setBurst(uint32_t value);

    double process(double x)
    {
        if (!enabled)
            return x;
        if (remaining < 1) {
            if (random.uniform() < probability) {
                remaining = burstLength;
                return 0.0;
            }
            return x;
        }
        remaining -= 1;
        return 0.0;
    }

    double probability = 0.0;
    int32_t burstLength = 1;
    int32_t remaining = 0;
    bool enabled = false;
    ChannelRandom random;
};

// Asymmetric saturation.
class ChannelDistortion {
public:
    void setDrive(uint32_t value);

    double process(double x) const
    {
        if (!enabled || drive <= 0.0)
            return x;
        return std::tanh(x + drive * (0.5 * x * x + 0.3 * x * x * x));
    }

    double drive = 0.0;
    bool enabled = false;
};

// Fixed loss of level.
class ChannelAttenuation {
public:
    // 0 switches off, 1..254 give down to -40 dB.
    void setGainDb(uint32_t value);

    double process(double x) const { return enabled ? gain * x : x; }

    double gainDb = 0.0;
    double gain = 1.0;
    bool enabled = false;
};

// Hard clipping at a threshold.
class ChannelClipping {
public:
    // 0 switches off, 1..254 give thresholds 0.05..1.0.
    void setThreshold(uint32_t value);

    double process(double x) const { return enabled ? std::clamp(x, -threshold, threshold) : x; }

    double threshold = 1.0;
    bool enabled = false;
};

// Constant offset.
class ChannelDCOffset {
public:
    // 0 switches off, 1..254 give offsets up to 0.2.
    void setOffset(uint32_t value);

    double process(double x) const { return enabled ? x + offset : x; }

    double offset = 0.0;
    bool enabled = false;
};

// One reflection of the input, up to 0.1 s late, without feedback.
class ChannelEcho {
public:
    static constexpr int32_t length = 4410;

    ChannelEcho() : buffer(length, 0.0) {}

    // 0 switches off, 1..65534 give 1..4410 samples.
    void setDelay(uint32_t value);
    // 0..254 give gain 0..1; does not switch.
    void setGain(uint32_t value);
    void reset();

    double process(double x)
    {
        if (!enabled || delay < 1)
            return x;
        int32_t r = writePos - delay;
        if (r < 0)
            r += size;
        const double e = buffer[r];
        buffer[writePos] = x;
        if (++writePos >= size)
            writePos = 0;
        return x + gain * e;
    }

    std::vector<double> buffer;
    int32_t size = length;
    int32_t delay = 0;
    double gain = 0.0;
    int32_t writePos = 0;
    bool enabled = false;
};

// A delay that keeps growing, read with linear interpolation: a slowly falling pitch.
class ChannelDoppler {
public:
    static constexpr int32_t length = 2048;

    ChannelDoppler() : buffer(length, 0.0) {}

    // 0 switches off, 1..254 give a growth of up to 0.01 samples per sample.
    void setVelocity(uint32_t value);
    void reset();

    double process(double x)
    {
        if (!enabled)
            return x;
        buffer[writePos] = x;
        const int32_t newest = writePos;
        if (++writePos >= size)
            writePos = 0;
        offset += velocity;
        double d = std::fmod(double(size / 2) + offset, double(size));
        if (d < 0.0)
            d += size;
        const int32_t n = int32_t(d);
        const double f = d - n;
        return buffer[behind(newest, n)] * (1.0 - f) + buffer[behind(newest, n + 1)] * f;
    }

    double sampleRate = 44100.0;
    std::vector<double> buffer;
    int32_t size = length;
    int32_t writePos = 0;
    double velocity = 0.0;
    double offset = 0.0;
    bool enabled = false;

private:
    int32_t behind(int32_t newest, int32_t n) const
    {
        int32_t i = (newest - n) % size;
        return i < 0 ? i + size : i;
    }
};

// Band limit: a low and a high shelf that lower the outer bands by shelfDb.
class ChannelFreqAtten {
public:
    ChannelFreqAtten();

    // 0..65534 give a low corner of 0..2000 Hz; enables the record.
    void setLowCut(uint32_t value);
    // 0..65534 give a high corner of 2000..20000 Hz; enables the record.
    void setHighCut(uint32_t value);

    double process(double x)
    {
        if (!enabled)
            return x;
        double y = x;
        if (lowCutHz > 0.0)
            y = lowShelf.process(y);
        if (highCutHz > 0.0 && highCutHz < sampleRate / 2.0)
            y = highShelf.process(y);
        return y;
    }

    double sampleRate = 44100.0;
    double lowCutHz = 0.0;
    double highCutHz = 0.0;
    double shelfDb = 6.0;
    bool enabled = false;
    Biquad lowShelf;
    Biquad highShelf;

private:
    void setUpShelf(Biquad &shelf, int type, double cornerHz, double gainDb) const;
};

// Automatic gain that pulls the envelope toward a fixed target and audibly pumps.
class ChannelAGCPump {
public:
    explicit ChannelAGCPump(double sampleRate = 44100.0);

    // 0 switches off, 1..254 give 0.5..100 ms.
    void setAttack(uint32_t value);
    // 0..254 give 10..2000 ms; does not switch.
    void setRelease(uint32_t value);

    double process(double x)
    {
        if (!enabled)
            return x;
        const double a = std::fabs(x);
        const double c = a > envelope ? attackCoef : releaseCoef;
        envelope = (1.0 - c) * a + c * envelope;
        double g = 1.0;
        if (envelope > 0.0001)
            g = std::clamp(target / envelope, 0.1, 10.0);
        smoothGain = 0.99 * smoothGain + 0.01 * g;
        return smoothGain * x;
    }

    double sampleRate;
    double attackMs = 5.0;
    double releaseMs = 300.0;
    double attackCoef;
    double releaseCoef;
    double target = 0.5;
    double envelope = 0.0;
    double smoothGain = 1.0;
    bool enabled = false;
};
