/*
 * Implements a one-producer, one-consumer float ring: push stores a block and publishes it by a
 * release store of writeIndex, and when the block meets unread samples it also moves readIndex on
 * and counts the overwritten ones; drain copies from readIndex onward and releases the slots it
 * took.
 */
#include "appkit/ScopeSampleRing.h"

#include <algorithm>

ScopeSampleRing::ScopeSampleRing() : samples(size_t(defaultCapacity), 0.0f) {}

bool ScopeSampleRing::push(const float *data, int count)
{
    if (!data || count < 1)
        return false;
    const int w = writeIndex.load(std::memory_order_relaxed);
    const int r = readIndex.load(std::memory_order_acquire);
    // Only the last `capacity` samples of a long block can survive.
    const int skip = std::max(0, count - capacity);
    for (int i = skip; i < count; ++i)
        samples[size_t((static_cast<long long>(w) + i) % capacity)] = data[i];
    const int newWrite = int((static_cast<long long>(w) + count) % capacity);
    writeIndex.store(newWrite, std::memory_order_release);
    const int queued = (capacity - r + w) % capacity;
    // One slot always stays empty so that full differs from empty. Example: 16000 queued plus 1000
    // new counts 617 dropped and leaves 16383 readable.
    if (queued + count >= capacity) {
        droppedSamples.fetch_add((unsigned long long)(queued + count - (capacity - 1)),
                                 std::memory_order_relaxed);
        readIndex.store((newWrite + 1) % capacity, std::memory_order_release);
    }
    return true;
}

int ScopeSampleRing::available() const
{
    const int w = writeIndex.load(std::memory_order_acquire);
    const int r = readIndex.load(std::memory_order_acquire);
    return (capacity - r + w) % capacity;
}

int ScopeSampleRing::drain(float *destination, int maxCount)
{
    const int r = readIndex.load(std::memory_order_acquire);
    const int taken = std::min(available(), maxCount);
    for (int i = 0; i < taken; ++i)
        destination[i] = samples[size_t((r + i) % capacity)];
    readIndex.store((r + taken) % capacity, std::memory_order_release);
    return taken;
}

void ScopeSampleRing::dropQueued()
{
    readIndex.store(writeIndex.load(std::memory_order_acquire), std::memory_order_release);
}
