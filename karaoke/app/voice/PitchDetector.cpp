/*
 * Estimates pitch from a sliding frame of samples. feed() shifts incoming samples into a
 * fixed-size frame, and each time hopSamples new ones have arrived it runs analyse() on the whole
 * frame. analyse() drops frames whose level is at or below silenceDb and builds a cumulative mean
 * normalised difference for lags 1..maxLag. It then takes the first dip under voicingThreshold
 * from minLag on, refines it with a parabola and turns the lag into hertz. Only voiced estimates
 * are emitted; the last estimate is kept either way, and reset() clears it along with the frame.
 */
#include "karaoke/app/voice/PitchDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Sum of squared differences between frame[0..window) and frame[lag..lag+window), in eight
// independent lanes so the compiler can keep them in vector registers.
float squaredDifference(const float *a, const float *b, int count)
{
    // Eight partial sums, then the tail, then the lanes are combined; the result equals a plain
    // loop up to float rounding order.
    float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int j = 0;
    for (; j + 8 <= count; j += 8)
        for (int k = 0; k < 8; ++k) {
            const float d = a[j + k] - b[j + k];
            lanes[k] += d * d;
        }
    float sum = 0.0f;
    // Covers counts that are not a multiple of 8: with count 20, the lanes take indices 0..15 and
    // this loop takes 16..19.
    for (; j < count; ++j)
        sum += (a[j] - b[j]) * (a[j] - b[j]);
    for (float lane : lanes)
        sum += lane;
    return sum;
}

} // namespace

PitchDetector::PitchDetector(QObject *parent)
    : QObject(parent), m_frame(frameSamples, 0.0f), m_diff(maxLag + 2, 0.0f)
{
}

void PitchDetector::reset()
{
    std::fill(m_frame.begin(), m_frame.end(), 0.0f);
    m_sinceHop = 0;
    m_last = Estimate();
}

void PitchDetector::processBuffer(QList<float> &in)
{
    feed(in.constData(), in.size());
}

void PitchDetector::feed(const float *samples, qsizetype count)
{
    while (count > 0) {
        // Takes at most what completes the current hop. For example, with a hop of 256, 200
        // samples already in and 100 arriving, 56 are taken and analysed, then the remaining 44
        // start the next hop. This relies on hopSamples not exceeding frameSamples.
        const int take = int(std::min<qsizetype>(count, hopSamples - m_sinceHop));
        float *frame = m_frame.data();
        // Drops the oldest take samples and appends the new ones at the end, so the frame always
        // holds the most recent frameSamples.
        std::memmove(frame, frame + take, sizeof(float) * (frameSamples - take));
        std::memcpy(frame + frameSamples - take, samples, sizeof(float) * take);
        samples += take;
        count -= take;
        m_sinceHop += take;
        if (m_sinceHop == hopSamples) {
            m_sinceHop = 0;
            // Frames analysed soon after reset() still contain the zeros it wrote.
            m_last = analyse(frame);
            if (m_last.voiced)
                emit pitchChanged(true, m_last.hz, m_last.db);
        }
    }
}

PitchDetector::Estimate PitchDetector::analyse(const float *frame)
{
    Estimate estimate;
    double energy = 0.0;
    for (int j = 0; j < frameSamples; ++j)
        energy += double(frame[j]) * frame[j];
    const double rms = std::sqrt(energy / frameSamples);
    // Level in dB relative to a full-scale rms of 1.0: an rms of 0.1 gives -20 dB, and an all-zero
    // frame gives -200.
    estimate.db = rms > 0.0 ? 20.0 * std::log10(rms) : -200.0;
    // The negated comparison also returns when db is NaN.
    if (!(estimate.db > silenceDb))
        return estimate;

    // Cumulative mean normalised difference: d'(lag) = d(lag) * lag / sum(d(1..lag)).
    float *diff = m_diff.data();
    diff[0] = 1.0f;
    double running = 0.0;
    for (int lag = 1; lag <= maxLag; ++lag) {
        const float d = squaredDifference(frame, frame + lag, window);
        running += d;
        // With d(1) = 2 and d(2) = 6, running is 8 and diff[2] = 6*2/8 = 1.5; diff[1] is always 1
        // whenever d(1) is positive.
        diff[lag] = running > 0.0 ? float(d * lag / running) : 1.0f;
    }

    // The first dip below the threshold, followed down to its bottom.
    int best = -1;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        if (diff[lag] < voicingThreshold) {
            // Walks down the dip while the next lag is lower, so best lands on the dip's local
            // minimum.
            while (lag < maxLag && diff[lag + 1] < diff[lag])
                ++lag;
            best = lag;
            break;
        }
    }
    // No dip, or a dip whose bottom is at maxLag, gives no estimate, because the parabola needs a
    // computed right neighbour. Reading diff[best - 1] also relies on minLag being at least 1.
    if (best < 0 || best >= maxLag)
        return estimate;

    // Parabola through the bottom and its neighbours.
    const double left = diff[best - 1], centre = diff[best], right = diff[best + 1];
    const double curve = left - 2.0 * centre + right;
    double lag = best;
    if (curve > 0.0)
        lag += std::clamp(0.5 * (left - right) / curve, -1.0, 1.0);
    // For example, if sampleRate were 44100, a lag of 100 would give 441 Hz.
    estimate.hz = sampleRate / lag;
    // Only a finite, positive frequency counts as voiced, and only voiced estimates are emitted by
    // feed().
    estimate.voiced = std::isfinite(estimate.hz) && estimate.hz > 0.0;
    return estimate;
}
