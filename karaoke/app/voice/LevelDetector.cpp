#include "karaoke/app/voice/LevelDetector.h"

#include <algorithm>
#include <cmath>

LevelDetector::LevelDetector(QObject *parent) : QObject(parent) {}

void LevelDetector::processBuffer(QList<float> &in)
{
    const int n = int(in.size());
    float peak = 0.0f;
    float sum = 0.0f;
    for (float sample : in) {
        peak = std::max(peak, sample);
        sum += sample * sample;
    }
    const float rms = n > 0 ? std::sqrt(sum / float(n)) : 0.0f;
    emit levelChanged(std::clamp(rms, 0.0f, 1.0f), std::clamp(peak, 0.0f, 1.0f), n);
}
