/*
 * Computes one level report per block of samples: the largest sample value and the root mean
 * square, each clamped to 0..1, emitted together with the block's sample count.
 */
#include "karaoke/app/voice/LevelDetector.h"

#include <algorithm>
#include <cmath>

LevelDetector::LevelDetector(QObject *parent) : QObject(parent) {}

void LevelDetector::processBuffer(QList<float> &in)
{
    feed(in.constData(), in.size());
}

void LevelDetector::feed(const float *samples, qsizetype count)
{
    const int n = int(count);
    float peak = 0.0f;
    float sum = 0.0f;
    for (qsizetype i = 0; i < count; ++i) {
        const float sample = samples[i];
        peak = std::max(peak, sample);
        sum += sample * sample;
    }
    // For example, the block {0.5, -0.5} gives a sum of 0.5 and an rms of sqrt(0.25) = 0.5, with
    // peak 0.5. An empty block still emits, with 0, 0 and count 0.
    const float rms = n > 0 ? std::sqrt(sum / float(n)) : 0.0f;
    emit levelChanged(std::clamp(rms, 0.0f, 1.0f), std::clamp(peak, 0.0f, 1.0f), n);
}
