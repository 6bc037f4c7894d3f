/*
 * Holds double samples in a heap block it owns and frees on destruction or replacement, or points
 * at caller storage it never frees.
 */
#include "media/AudioBuffer.h"

#include <algorithm>

AudioBuffer::AudioBuffer(uint64_t n)
    : data(n ? new double[n]() : nullptr), sampleCount(n), frames(n)
{
}

AudioBuffer::~AudioBuffer()
{
    if (owned)
        delete[] data;
}

void AudioBuffer::resize(uint64_t n, double value)
{
    double *block = n ? new double[n] : nullptr;
    std::fill(block, block + n, value);
    // Copies before the old block is freed below; e.g. 4 old samples resized to 6 keep all 4, and
    // the last 2 hold `value`.
    if (data)
        std::copy(data, data + std::min(sampleCount, n), block);
    if (owned)
        delete[] data;
    data = block;
    sampleCount = frames = n;
    channels = 1;
    owned = true;
}

void AudioBuffer::borrow(double *storage, uint64_t f)
{
    if (owned)
        delete[] data;
    data = storage;
    frames = f;
    // Counts samples over all channels: 2 channels of 512 frames give 1024.
    sampleCount = channels * f;
    owned = false;
}
