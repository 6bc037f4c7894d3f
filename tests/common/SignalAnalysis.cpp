/*
 * Builds and measures interleaved float audio for the tests. sine makes a tone, rms and
 * toneAmplitude measure one channel over a window of frames, and the finders slide those measures
 * along a buffer. Sample index is frame * channels + channel. A window that runs past the data is
 * measured over the frames that exist, and one that starts below frame 0 measures nothing and
 * gives 0. firstLoudFrame and quietRuns rest on rms, strongestToneWindow on toneAmplitude.
 */
#include "common/SignalAnalysis.h"

#include <cmath>

namespace vantor::test {

QVector<float> sine(double frequency, double amplitude, int rate, int frames, int channels)
{
    // The cast to qsizetype before multiplying keeps frames * channels from overflowing int.
    QVector<float> out(qsizetype(frames) * channels);
    for (int f = 0; f < frames; ++f) {
        // Phase advances 2π · frequency / rate per frame, so 1000 Hz at 48000 Hz repeats every 48
        // frames. The one value is copied to each channel of the frame.
        const float v = float(amplitude * std::sin(2.0 * M_PI * frequency * f / rate));
        for (int c = 0; c < channels; ++c)
            out[qsizetype(f) * channels + c] = v;
    }
    return out;
}

double rms(const QVector<float> &samples, int channels, int channel, int firstFrame, int frames)
{
    double sum = 0.0;
    int n = 0;
    for (int f = firstFrame; f < firstFrame + frames; ++f) {
        const qsizetype i = qsizetype(f) * channels + channel;
        // A break and not a skip: a negative first frame ends the window at once, so the result is
        // 0.
        if (f < 0 || i >= samples.size())
            break;
        sum += double(samples[i]) * samples[i];
        ++n;
    }
    // The mean is taken over the frames actually read. A sine of amplitude 0.5 over whole periods
    // gives about 0.354.
    return n ? std::sqrt(sum / n) : 0.0;
}

double toneAmplitude(const QVector<float> &samples, int channels, int channel, int firstFrame,
                     int frames, double frequency, int rate)
{
    // Goertzel recurrence. w is the tone's angle per frame, and the coefficient 2·cos w drives the
    // second-order filter below.
    const double w = 2.0 * M_PI * frequency / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    int n = 0;
    for (int f = firstFrame; f < firstFrame + frames; ++f) {
        const qsizetype i = qsizetype(f) * channels + channel;
        if (f < 0 || i >= samples.size())
            break;
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        ++n;
    }
    if (n == 0)
        return 0.0;
    // Squared magnitude of the DFT bin at the frequency, clamped at 0 because rounding can push it
    // slightly negative.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // 2·|X|/n turns the magnitude into an amplitude: a sine of amplitude A over whole periods
    // gives about A.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / n;
}

int firstLoudFrame(const QVector<float> &samples, int channels, double level, int window)
{
    // Integer division drops a trailing partial frame.
    const int frames = int(samples.size() / channels);
    // Windows overlap by three quarters: at window 256 they start 64 frames apart. Only channel 0
    // is measured, and the result is a multiple of that step.
    for (int f = 0; f + window <= frames; f += window / 4) {
        if (rms(samples, channels, 0, f, window) > level)
            return f;
    }
    return -1;
}

int strongestToneWindow(const QVector<float> &samples, int channels, int firstFrame, int frames,
                        int hop, double frequency, int rate)
{
    int best = -1;
    double bestLevel = -1.0;
    const int total = int(samples.size() / channels);
    // The start is clamped to 0 and the hop to at least 1. No window fits when fewer than `frames`
    // frames remain, and the result is then -1.
    for (int f = std::max(firstFrame, 0); f + frames <= total; f += std::max(hop, 1)) {
        double level = toneAmplitude(samples, channels, 0, f, frames, frequency, rate);
        // The window's level is its weakest channel, so a dropout on any one channel pulls the
        // window down.
        for (int c = 1; c < channels; ++c)
            level = std::min(level, toneAmplitude(samples, channels, c, f, frames, frequency, rate));
        // A strict comparison keeps the earliest of equally strong windows.
        if (level > bestLevel) {
            bestLevel = level;
            best = f;
        }
    }
    return best;
}

QVector<int> quietRuns(const QVector<float> &samples, int channels, int channel, int firstFrame,
                       int frames, double level, int window)
{
    QVector<int> runs;
    bool inRun = false;
    // Windows lie back to back without overlap. A trailing part shorter than a window is not
    // measured.
    for (int f = firstFrame; f + window <= firstFrame + frames; f += window) {
        const bool quiet = rms(samples, channels, channel, f, window) < level;
        // A run starts at a quiet window that follows a loud one or begins the range. Later quiet
        // windows of the same run add nothing.
        if (quiet && !inRun)
            runs.append(f);
        inRun = quiet;
    }
    return runs;
}

} // namespace vantor::test
