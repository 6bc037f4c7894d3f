/*
 * Fixed delay line whose buffer holds at least maximumLength samples; changing the length clears
 * it, so old samples never play at the new length.
 */
#include "tracker/engine/dsp/Delay.h"

#include <algorithm>

Delay::Delay(double rate, int samples)
    : Unit<double>(rate), buffer(size_t(std::max(maximumLength, samples)), 0.0)
{
    length = std::clamp(samples, 1, int(buffer.size()));
}

void Delay::setLength(int samples)
{
    length = std::clamp(samples, 1, int(buffer.size()));
    clear();
}

void Delay::clear()
{
    std::fill(buffer.begin(), buffer.end(), 0.0);
    readPos = 0;
    writePos = 0;
}
