/*
 * configure() carves every line out of one buffer and resets all state, update() turns
 * ReverbProperties into coefficients, and process() renders in chunks through processChunk.
 * configure() leaves both output gains at zero, so output stays silent until update() has run
 * after it. The state that persists between calls is the write position offset, which every line
 * indexes through its own mask, together with the filter memories and the two per-frame scratch
 * arrays.
 */
#pragma once

#include "tracker/engine/dsp/IAudioProcessor.h"
#include "tracker/engine/dsp/ReverbProperties.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace audio::effects {

// Feedback-delay-network reverb: input shelves, a modulated input delay, four early
// reflection lines joined by a scattering junction, a decorrelator, four late lines with
// all-pass diffusers, damping low-passes and a rotation mix, and an echo line. Renders one
// mono input into Channels outputs (only the first early and late output is used).
// All lines share one buffer; every read and write is a power-of-two mask.
template <typename T, int Channels, int MaxFrames, int Lines>
class Reverb : public IAudioProcessor<T, Channels> {
    // processChunk hard-codes the four-line rotation and every loop runs to 4, so any other count
    // is refused at compile time.
    static_assert(Lines == 4, "the late mixing matrix is built for four lines");
    static_assert(Channels >= 1 && MaxFrames >= 1);

public:
    // Coefficients are derived at this rate, whatever rate configure() received.
    static constexpr double UpdateRate = 44100.0;

    // The owner edits these fields and update() applies them; configure() restores the defaults.
    ReverbProperties properties;

    Reverb() = default;
    // Copying is refused because each DelayLine holds a raw pointer into this object's own
    // sampleBuffer, so a copy would read and write the original's memory.
    Reverb(const Reverb &) = delete;
    Reverb &operator=(const Reverb &) = delete;

    // Only configure() fills sampleBuffer, and powerOfTwoAbove never returns 0, so a non-empty
    // buffer means configure() has run.
    bool isConfigured() const { return !sampleBuffer.empty(); }
    std::size_t sampleCount() const { return sampleBuffer.size(); }

    void configure(const AudioFormat &format) override
    {
        // A rate that is zero, negative or NaN falls back to 44100.
        rate = format.sampleRate > 0.0 ? format.sampleRate : UpdateRate;
        properties = ReverbProperties{};
        highShelf = Shelf{};
        lowShelf = Shelf{};
        modulation = Modulation{};
        delayTap[0] = delayTap[1] = 0;
        early = Early{};
        earlyOutputGain = 0.0;
        decorrelatorTap[0] = decorrelatorTap[1] = decorrelatorTap[2] = 0;
        late = Late{};
        lateOutputGain = 0.0;
        echo = Echo{};
        offset = 0;
        clearScratch();

        // Lay out every line in one buffer, in a fixed order.
        DelayLine *order[] = {&modulationLine, &mainLine,
                              &early.lines[0], &early.lines[1], &early.lines[2], &early.lines[3],
                              &decorrelatorLine,
                              &late.allpassLines[0], &late.allpassLines[1],
                              &late.allpassLines[2], &late.allpassLines[3],
                              &late.lines[0], &late.lines[1], &late.lines[2], &late.lines[3],
                              &echo.allpassLine, &echo.line};
        // Each span covers the farthest read on its line. The modulated read reaches at most 1 + 2
        // × 4410 samples (depth 1, time 4 s), which is 0.2 s plus one sample for the second
        // interpolation tap. The 0.4 s span is the largest reflections delay plus late delay. The
        // late lines get five times their length for the largest density scale, and the echo line
        // gets the longest echo time.
        const double seconds[] = {0.2 + 1.0 / rate, 0.4,
                                  EarlyLength[0], EarlyLength[1], EarlyLength[2], EarlyLength[3],
                                  DecorrelatorLength,
                                  AllpassLength[0], AllpassLength[1],
                                  AllpassLength[2], AllpassLength[3],
                                  5.0 * LateLength[0], 5.0 * LateLength[1],
                                  5.0 * LateLength[2], 5.0 * LateLength[3],
                                  EchoAllpassLength, 0.25};
        uint32_t lengths[std::size(order)];
        std::size_t total = 0;
        for (std::size_t i = 0; i < std::size(order); ++i) {
            // Each length is rounded to a power of two strictly above the sample count, so mask =
            // length − 1 wraps any index. For example, 0.4 s at 44100 Hz is 17640 samples, which
            // becomes 32768.
            lengths[i] = powerOfTwoAbove(static_cast<uint32_t>(std::floor(rate * seconds[i])));
            total += lengths[i];
        }
        // One allocation holds all seventeen lines, carved below in the sequence of order[].
        sampleBuffer.assign(total, T(0));
        T *cursor = sampleBuffer.data();
        for (std::size_t i = 0; i < std::size(order); ++i) {
            order[i]->mask = lengths[i] - 1;
            order[i]->samples = cursor;
            cursor += lengths[i];
        }

        // This smoothing factor for the modulation depth scales with the rate; at 44100 Hz it
        // comes to about 0.001.
        modulation.coeff = std::pow(0.048, 100000.0 / rate);
        for (int i = 0; i < 4; ++i) {
            // The early and all-pass offsets depend only on the rate. The late offsets, the echo
            // offset and the taps depend on the properties, so update() sets them.
            early.offset[i] = static_cast<uint32_t>(std::floor(rate * EarlyLength[i]));
            late.allpassOffset[i] = static_cast<uint32_t>(std::floor(rate * AllpassLength[i]));
        }
        echo.allpassOffset = static_cast<uint32_t>(std::floor(rate * EchoAllpassLength));
    }

    // Recomputes every derived coefficient from the properties (clamped first).
    void update()
    {
        constexpr double r = UpdateRate;
        // Clamping first keeps the logs, powers and divisions below in range; for example,
        // decayTime ≥ 0.1 keeps decay() from dividing by zero.
        properties.clamp();
        const ReverbProperties &p = properties;

        setHighShelf(highShelf, p.gainHF, p.hfReference / r);
        setLowShelf(lowShelf, p.gainLF, p.lfReference / r);

        // The range is the modulation period in samples. It is at least 1, so the index modulo in
        // processChunk never divides by zero; 0.25 s gives 11025.
        const uint32_t newRange =
            std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(p.modulationTime * r)));
        // Rescaling the index keeps the sweep at the same point of its cycle when the period
        // changes: 5000 of 11025 becomes 2000 of 4410. The 64-bit product avoids overflow, since
        // index × range can exceed 2^32.
        modulation.index = static_cast<uint32_t>(uint64_t(modulation.index) * newRange
                                                 / modulation.range);
        modulation.range = newRange;
        // The peak extra delay in samples is twice this value. Modulation depth 1 at 0.25 s gives
        // a depth of 275.625; the default depth of 0 gives none.
        modulation.depth = p.modulationDepth * 0.1 * p.modulationTime / 2.0 / 2.0 * r;

        // Tap 0 feeds the early reflections and tap 1, lateDelay further along mainLine, feeds the
        // late stage. The defaults give 308 and 793 samples.
        delayTap[0] = static_cast<uint32_t>(std::floor(p.reflectionsDelay * r));
        delayTap[1] = static_cast<uint32_t>(std::floor((p.reflectionsDelay + p.lateDelay) * r));

        early.gain = 0.5 * p.gain * p.reflectionsGain;
        // Each early line's feedback falls 60 dB over lateDelay seconds of its own round trips. A
        // lateDelay of 0 gives 0.001^inf = 0, which cuts the feedback.
        for (int i = 0; i < 4; ++i)
            early.coeff[i] = decay(EarlyLength[i], p.lateDelay);

        // Density 0 ... 1 maps to a scale of 1 ... 5, which stretches the late lines and the
        // decorrelator taps; configure() reserved five times each late length for this.
        const double densityScale = 4.0 * p.density + 1.0;
        // The taps double each time: at density 1 the base is 0.15 × 0.0211 × 5 × 44100 ≈ 697.9,
        // giving taps of 697, 1395 and 2791 samples.
        for (int i = 0; i < 3; ++i)
            decorrelatorTap[i] = static_cast<uint32_t>(
                std::floor(double(1 << i) * 0.15 * 0.0211 * densityScale * r));

        // atan(sqrt 3) is pi/3, so diffusion 1 gives x = y = 0.5 and mixCoeff 1, while diffusion 0
        // gives x = 1, y = 0 and no cross mixing.
        const double t = p.diffusion * std::atan(std::sqrt(3.0));
        const double x = std::cos(t);
        const double y = std::sin(t) / std::sqrt(3.0);
        late.mixCoeff = y / x;

        double hfRatio = p.decayHFRatio;
        // With air absorption 0.994 and decay 1.49 s the limit is about 2.24, which leaves the
        // 0.83 ratio as it is. The < 1 test keeps log10 of the gain away from zero, which would
        // divide by zero.
        if (p.decayHFLimit && p.airAbsorptionGainHF < 1.0) {
            const double limit = 1.0 / ((std::log10(p.airAbsorptionGainHF) * p.decayTime
                                         / std::log10(0.001)) * 343.3);
            hfRatio = std::max(0.1, std::min(hfRatio, limit));
        }
        // This cosine of the HF reference angle is shared by the late and echo damping filters.
        const double cw = std::cos(2.0 * std::numbers::pi * p.hfReference / r);

        // The mix in processChunk computes d + (y/x)·(...). Multiplying by x here, and in
        // late.coeff on the next read, restores the true rotation x·d + y·(...).
        late.gain = p.gain * p.lateGain * x;
        // Scaling the input by sqrt(1 − c²) to a loop of gain c makes the loop's steady power 1/(1
        // − c²) times that, which is the input's power.
        late.densityGain = densityGain(decay(0.041575 * densityScale, p.decayTime));
        late.allpassFeed = 0.5 * p.diffusion * p.diffusion;
        for (int i = 0; i < 4; ++i) {
            late.allpassCoeff[i] = decay(AllpassLength[i], p.decayTime);
            const double length = LateLength[i] * densityScale;
            late.offset[i] = static_cast<uint32_t>(std::floor(length * r));
            const double c = decay(length, p.decayTime);
            late.lowpassCoeff[i] = damping(hfRatio, length, p.decayTime, c, cw);
            late.coeff[i] = c * x;
        }

        echo.offset = static_cast<uint32_t>(std::floor(p.echoTime * r));
        echo.coeff = decay(p.echoTime, p.decayTime);
        echo.densityGain = densityGain(echo.coeff);
        echo.allpassFeed = 0.5 * p.diffusion * p.diffusion;
        echo.allpassCoeff = decay(EchoAllpassLength, p.decayTime);
        echo.lowpassCoeff = damping(hfRatio, p.echoTime, p.decayTime, echo.coeff, cw);
        echo.mixCoeff[0] = p.gain * p.lateGain * p.echoDepth;
        // mixCoeff[1] scales the late output down as echo depth grows, and less so at high
        // diffusion. The default depth of 0 leaves mixCoeff[1] at 1 and mixCoeff[0] at 0, so the
        // echo adds nothing.
        echo.mixCoeff[1] = 1.0 - p.echoDepth * 0.5 * (1.0 - p.diffusion);

        const double c0 = OutputCoefficients[0][0];
        // sqrt(0.7071 / 1.4142) × 1.4142 = sqrt(0.5) × 1.4142 ≈ 1.0 for both outputs.
        earlyOutputGain = lateOutputGain = std::sqrt(c0 / 1.4142) * 1.4142;
    }

    // Clears the tails: lines, filter states, position and smoothed values. Coefficients and
    // the modulation index stay.
    void reset()
    {
        // Zeroing the whole buffer silences every line at once, and resetting offset keeps all of
        // them aligned on the same position.
        std::fill(sampleBuffer.begin(), sampleBuffer.end(), T(0));
        highShelf.clearState();
        lowShelf.clearState();
        offset = 0;
        modulation.filter = 0.0;
        for (int i = 0; i < 4; ++i)
            late.lowpassSample[i] = 0.0;
        echo.lowpassSample = 0.0;
        clearScratch();
    }

    // Any frame count: longer blocks are rendered in pieces of MaxFrames. The output may
    // alias the input. Without configure() the output is silence.
    void process(std::size_t frames, const T *input, T *output) override
    {
        if (!isConfigured()) {
            std::fill(output, output + frames * Channels, T(0));
            return;
        }
        std::size_t done = 0;
        while (done < frames) {
            // Chunks are capped at MaxFrames because the scratch arrays hold only that many
            // frames. For example, 1000 frames at MaxFrames 256 run as 256, 256, 256 and 232. The
            // output goes in whole with first and stride, because its channel planes are frames
            // long.
            const std::size_t n = std::min<std::size_t>(frames - done, MaxFrames);
            processChunk(n, input + done, output, done, frames);
            done += n;
        }
    }

private:
    struct Shelf {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double a0 = 1, a1 = 0, a2 = 0, b0 = 1, b1 = 0, b2 = 0;

        double process(double x)
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
        void clearState() { x1 = x2 = y1 = y2 = 0.0; }
    };

    struct DelayLine {
        uint32_t mask = 0;
        T *samples = nullptr;
    };

    struct Modulation {
        uint32_t index = 0;
        uint32_t range = 1;
        double depth = 0.0;
        double coeff = 0.0;
        double filter = 0.0;
    };

    struct Early {
        double gain = 0.0;
        double coeff[4] = {};
        DelayLine lines[4];
        uint32_t offset[4] = {};
    };

    struct Late {
        double gain = 0.0;
        double densityGain = 0.0;
        double allpassFeed = 0.0;
        double mixCoeff = 0.0;
        double allpassCoeff[4] = {};
        DelayLine allpassLines[4];
        uint32_t allpassOffset[4] = {};
        double coeff[4] = {};
        DelayLine lines[4];
        uint32_t offset[4] = {};
        double lowpassCoeff[4] = {};
        double lowpassSample[4] = {};
    };

    struct Echo {
        double densityGain = 0.0;
        DelayLine line;
        DelayLine allpassLine;
        double coeff = 0.0;
        double allpassFeed = 0.0;
        double allpassCoeff = 0.0;
        uint32_t offset = 0;
        uint32_t allpassOffset = 0;
        double lowpassCoeff = 0.0;
        double lowpassSample = 0.0;
        double mixCoeff[2] = {};
    };

    static constexpr double EarlyLength[4] = {0.0015, 0.0045, 0.0135, 0.0405};
    static constexpr double AllpassLength[4] = {0.0151, 0.0167, 0.0183, 0.0200};
    static constexpr double LateLength[4] = {0.0211, 0.0311, 0.0461, 0.0680};
    static constexpr double DecorrelatorLength = 0.0633;
    static constexpr double EchoAllpassLength = 0.0133;
    static constexpr double OutputCoefficients[4][4] = {
        {0.7071, 0.5, 0.0, 0.0}, {0.7071, -0.5, 0.0, 0.0}, {}, {}};

    // The result is strictly above n, so an exact power of two doubles (16384 gives 32768) and 0
    // gives 1.
    static uint32_t powerOfTwoAbove(uint32_t n)
    {
        uint32_t p = 1;
        while (p <= n)
            p <<= 1;
        return p;
    }

    // decay() gives the per-pass gain for a line of length seconds to fall to 0.001 over time
    // seconds; 0.0015 over 0.011 gives about 0.39.
    static double decay(double length, double time) { return std::pow(0.001, length / time); }
    static double densityGain(double c) { return std::sqrt(1.0 - c * c); }
    static double lerp(double a, double b, double t) { return a + (b - a) * t; }

    // g is the squared ratio of the HF-ratio decay to the normal decay, that is, the power loss
    // wanted at cw. c solves (1 − c)² / (1 − 2c·cw + c²) = g, the power gain of the one-pole
    // low-pass at that frequency. A ratio of 1 or more means no damping.
    static double damping(double hfRatio, double length, double decayTime, double decayCoeff,
                          double cw)
    {
        if (hfRatio >= 1.0)
            return 0.0;
        double g = decay(length, decayTime * hfRatio) / decayCoeff;
        g *= g;
        double c = 0.0;
        // As g nears 1 the divisor 1 − g vanishes, so c stays 0. g is floored at 0.001, and c is
        // capped at 0.98.
        if (g < 0.9999) {
            g = std::max(g, 0.001);
            c = (1.0 - g * cw - std::sqrt(2.0 * g * (1.0 - cw) - g * g * (1.0 - cw * cw)))
                / (1.0 - g);
        }
        return std::min(c, 0.98);
    }

    struct ShelfTerms {
        double A, cw, root;
    };
    static ShelfTerms shelfTerms(double gain, double normalizedFrequency)
    {
        // A is floored at 0.00001 so that 1/A and sqrt(A) stay finite. root is the term the shelf
        // formulas add and subtract.
        const double A = std::max(gain, 0.00001);
        const double w0 = 2.0 * std::numbers::pi * normalizedFrequency;
        const double alpha =
            std::sin(w0) / 2.0 * std::sqrt((A + 1.0 / A) * (1.0 / 0.75 - 1.0) + 2.0);
        return {A, std::cos(w0), 2.0 * std::sqrt(A) * alpha};
    }
    static void normalize(Shelf &s)
    {
        const double a0 = s.a0;
        s.b0 /= a0;
        s.b1 /= a0;
        s.b2 /= a0;
        s.a1 /= a0;
        s.a2 /= a0;
        s.a0 = 1.0;
    }
    // A gain of 1 makes the numerator and denominator coefficients equal, so the shelf passes the
    // signal unchanged.
    static void setHighShelf(Shelf &s, double gain, double normalizedFrequency)
    {
        const auto [A, cw, root] = shelfTerms(gain, normalizedFrequency);
        s.b0 = A * ((A + 1) + (A - 1) * cw + root);
        s.b1 = -2 * A * ((A - 1) + (A + 1) * cw);
        s.b2 = A * ((A + 1) + (A - 1) * cw - root);
        s.a0 = (A + 1) - (A - 1) * cw + root;
        s.a1 = 2 * ((A - 1) - (A + 1) * cw);
        s.a2 = (A + 1) - (A - 1) * cw - root;
        normalize(s);
    }
    static void setLowShelf(Shelf &s, double gain, double normalizedFrequency)
    {
        const auto [A, cw, root] = shelfTerms(gain, normalizedFrequency);
        s.b0 = A * ((A + 1) - (A - 1) * cw + root);
        s.b1 = 2 * A * ((A - 1) - (A + 1) * cw);
        s.b2 = A * ((A + 1) - (A - 1) * cw - root);
        s.a0 = (A + 1) + (A - 1) * cw + root;
        s.a1 = -2 * ((A - 1) + (A + 1) * cw);
        s.a2 = (A + 1) + (A - 1) * cw - root;
        normalize(s);
    }

    // The unsigned subtraction wraps and the mask keeps the result inside the line. With offset 3,
    // delay 5 and mask 7 the read lands on index 6.
    T read(const DelayLine &line, uint32_t delay) const
    {
        return line.samples[(offset - delay) & line.mask];
    }
    void write(DelayLine &line, T value) { line.samples[offset & line.mask] = value; }

    // coeff scales only the delayed path. With feed 0 the step is a plain delay times coeff.
    T allpass(DelayLine &line, uint32_t delay, double feed, double coeff, T v)
    {
        const T o = read(line, delay);
        write(line, (o - feed * v) * feed + v);
        return coeff * o - feed * v;
    }

    // The scratch arrays have no initializer, so configure() and reset() clear them here.
    void clearScratch()
    {
        for (int k = 0; k < MaxFrames; ++k)
            for (int i = 0; i < 4; ++i)
                earlyScratch[k][i] = lateScratch[k][i] = T(0);
    }

    // Renders n <= MaxFrames frames; output holds channel planes of stride frames, and this
    // piece starts at frame first of them.
    void processChunk(std::size_t n, const T *input, T *output, std::size_t first,
                      std::size_t stride)
    {
        constexpr double TwoPi = 2.0 * std::numbers::pi;
        for (std::size_t k = 0; k < n; ++k) {
            T v = input[k];
            v = lowShelf.process(highShelf.process(v));

            // Modulated input delay.
            const double s = 1.0 - std::cos(TwoPi * modulation.index / modulation.range);
            // s is computed from the index before it advances and runs 0 ... 2 over one period;
            // the index wraps at range.
            modulation.index = (modulation.index + 1) % modulation.range;
            // Depth changes glide: each sample the filter moves coeff of the way toward depth.
            modulation.filter = lerp(modulation.filter, modulation.depth, modulation.coeff);
            const double r = 1.0 + modulation.filter * s;
            // The delay is split into whole and fraction parts and interpolated. For example, r =
            // 3.25 reads 3 and 4 samples back and weights them 3:1.
            const uint32_t whole = static_cast<uint32_t>(r);
            const double fraction = r - whole;
            const T o0 = read(modulationLine, whole);
            const T o1 = read(modulationLine, whole + 1);
            write(modulationLine, v);
            write(mainLine, lerp(o0, o1, fraction));

            // Early reflections through the scattering junction.
            const T e = read(mainLine, delayTap[0]);
            T d[4];
            for (int i = 0; i < 4; ++i)
                d[i] = read(early.lines[i], early.offset[i]) * early.coeff[i];
            // Each line receives the junction minus its own return. For example, equal returns d
            // give a junction of 2d + e, and each line is written d + e.
            const T junction = (d[0] + d[1] + d[2] + d[3]) * 0.5 + e;
            for (int i = 0; i < 4; ++i) {
                const T f = junction - d[i];
                write(early.lines[i], f);
                earlyScratch[k][i] = early.gain * f;
            }

            // Decorrelator.
            const T m = read(mainLine, delayTap[1]);
            // The late and echo stages both take the tap-1 signal m, each scaled by its own
            // density gain.
            const T feed = late.densityGain * m;
            write(decorrelatorLine, feed);
            // taps[0] is the fresh feed, and the others lag it by the three decorrelator taps.
            const T taps[4] = {feed, read(decorrelatorLine, decorrelatorTap[0]),
                               read(decorrelatorLine, decorrelatorTap[1]),
                               read(decorrelatorLine, decorrelatorTap[2])};

            // Late lines.
            auto lateRead = [this](int i) {
                return read(late.lines[i], late.offset[i]) * late.coeff[i];
            };
            auto lowpass = [this](int i, T u) {
                // This is a one-pole low-pass: coefficient 0 passes u unchanged, and a larger
                // coefficient leans more on the previous output.
                late.lowpassSample[i] = lerp(u, late.lowpassSample[i], late.lowpassCoeff[i]);
                return late.lowpassSample[i];
            };
            // The returns are permuted as 2, 0, 3, 1 before diffusion and mixing, so each line's
            // output is written back into another line. Each low-pass keeps the index of the line
            // it reads.
            d[0] = lowpass(2, taps[2] + lateRead(2));
            d[1] = lowpass(0, taps[0] + lateRead(0));
            d[2] = lowpass(3, taps[3] + lateRead(3));
            d[3] = lowpass(1, taps[1] + lateRead(1));
            for (int i = 0; i < 4; ++i)
                d[i] = allpass(late.allpassLines[i], late.allpassOffset[i], late.allpassFeed,
                               late.allpassCoeff[i], d[i]);
            const double mu = late.mixCoeff;
            // With mu 1 and the x = 0.5 carried by late.coeff, each row becomes half of ±1
            // entries, and the four rows are mutually orthogonal unit vectors.
            const T f[4] = {d[0] + mu * (d[1] - d[2] + d[3]), d[1] + mu * (-d[0] + d[2] + d[3]),
                            d[2] + mu * (d[0] - d[1] + d[3]), d[3] + mu * (-d[0] - d[1] - d[2])};
            for (int i = 0; i < 4; ++i) {
                lateScratch[k][i] = late.gain * f[i];
                write(late.lines[i], f[i]);
            }

            // Echo.
            const T q = read(echo.line, echo.offset) * echo.coeff;
            for (int i = 0; i < 4; ++i)
                lateScratch[k][i] = echo.mixCoeff[1] * lateScratch[k][i] + echo.mixCoeff[0] * q;
            const T u = q + echo.densityGain * m;
            echo.lowpassSample = lerp(u, echo.lowpassSample, echo.lowpassCoeff);
            write(echo.line, allpass(echo.allpassLine, echo.allpassOffset, echo.allpassFeed,
                                     echo.allpassCoeff, echo.lowpassSample));

            ++offset;
        }

        // Gains near zero skip the multiply-add.
        const bool earlyOn = std::fabs(earlyOutputGain) > 0.00001;
        const bool lateOn = std::fabs(lateOutputGain) > 0.00001;
        // Channels other than 0 are written as zeros, so every plane of the chunk is defined.
        for (int c = 0; c < Channels; ++c) {
            // Channel c starts at c × stride, and this chunk at first within it. For example,
            // stride 1000 and first 256 put channel 1's chunk at 1256.
            T *out = output + c * stride + first;
            for (std::size_t k = 0; k < n; ++k) {
                T sum = T(0);
                if (c == 0) {
                    if (earlyOn)
                        sum += earlyScratch[k][0] * earlyOutputGain;
                    if (lateOn)
                        sum += lateScratch[k][0] * lateOutputGain;
                }
                out[k] = sum;
            }
        }
    }

    // Only configure() reads rate, to size the lines and set the rate-based offsets; update() uses
    // UpdateRate.
    double rate = UpdateRate;
    std::vector<T> sampleBuffer;
    Shelf highShelf;
    Shelf lowShelf;
    DelayLine modulationLine;
    Modulation modulation;
    DelayLine mainLine;
    uint32_t delayTap[2] = {};
    Early early;
    double earlyOutputGain = 0.0;
    DelayLine decorrelatorLine;
    uint32_t decorrelatorTap[3] = {};
    Late late;
    double lateOutputGain = 0.0;
    Echo echo;
    // The free-running write position can wrap without harm, because every line length is a power
    // of two and so divides 2^32.
    uint32_t offset = 0;
    // These hold the per-frame outputs of the current chunk, four per frame. The render loop fills
    // them and the output loop reads them.
    T lateScratch[MaxFrames][4];
    T earlyScratch[MaxFrames][4];
};

} // namespace audio::effects
