/*
 * Keeps float samples in a power-of-two slot vector addressed by two indexes that are masked into
 * range, so wraparound is a bitwise AND. setCapacity sizes the storage and resets the indexes
 * through clear. write and read each copy in at most two contiguous pieces and publish their new
 * index with release, and each side reloads the other's index with acquire only when its cached
 * view falls short.
 */
#include "media/AudioRing.h"

#include <QtGlobal>
#include <algorithm>

namespace media::audio {

void AudioRing::setCapacity(uint64_t request)
{
    if (request > kMaxRingFrames) {
        qWarning("AudioRing::setCapacity: clamping request %zu → %zu (over kMaxRingFrames). Caller "
                 "likely passed a junk channelCount or sample rate. Investigate upstream.",
                 size_t(request), size_t(kMaxRingFrames));
        request = kMaxRingFrames;
    }
    // This is the smallest power of two strictly above request, so capacity() is at least the
    // request: 1000 gives 1024 slots and 1024 gives 2048; a request of 0 leaves one slot and no
    // room.
    uint64_t slotTotal = 1;
    while (slotTotal <= request)
        slotTotal <<= 1;
    storage.assign(slotTotal, 0.0f);
    storage.shrink_to_fit();
    mask = slotTotal - 1;
    clear();
}

void AudioRing::clear()
{
    writeIndex.store(0, std::memory_order_release);
    readIndex.store(0, std::memory_order_release);
    producerSeenRead = 0;
    consumerSeenWrite = 0;
}

uint64_t AudioRing::write(const float *source, uint64_t count)
{
    if (storage.empty() || !source)
        return 0;
    const uint64_t w = writeIndex.load(std::memory_order_relaxed);
    // One slot is held back so a full ring never looks empty: with 8 slots, w = 5 and a seen read
    // index of 2, room is 8 - 3 - 1 = 4.
    uint64_t room = storage.size() - ((w - producerSeenRead) & mask) - 1;
    if (room < count) {
        // Acquire: the consumer has finished copying out of the slots it gave back.
        producerSeenRead = readIndex.load(std::memory_order_acquire);
        room = storage.size() - ((w - producerSeenRead) & mask) - 1;
    }
    const uint64_t n = std::min(count, room);
    // At most two contiguous pieces.
    const uint64_t first = std::min(n, storage.size() - w);
    std::copy(source, source + first, storage.data() + w);
    std::copy(source + first, source + n, storage.data());
    // Release: the samples are in place before the consumer sees the new index.
    writeIndex.store((w + n) & mask, std::memory_order_release);
    return n;
}

uint64_t AudioRing::read(float *destination, uint64_t count)
{
    if (storage.empty() || !destination)
        return 0;
    const uint64_t r = readIndex.load(std::memory_order_relaxed);
    // A stale cached write index can only undercount, so it is reloaded only when it falls short
    // of count.
    uint64_t available = (consumerSeenWrite - r) & mask;
    if (available < count) {
        consumerSeenWrite = writeIndex.load(std::memory_order_acquire);
        available = (consumerSeenWrite - r) & mask;
    }
    const uint64_t n = std::min(count, available);
    const uint64_t first = std::min(n, storage.size() - r);
    std::copy(storage.data() + r, storage.data() + r + first, destination);
    std::copy(storage.data(), storage.data() + (n - first), destination + first);
    readIndex.store((r + n) & mask, std::memory_order_release);
    return n;
}

uint64_t AudioRing::readAvailable() const
{
    if (storage.empty())
        return 0;
    const uint64_t r = readIndex.load(std::memory_order_acquire);
    return (writeIndex.load(std::memory_order_acquire) - r) & mask;
}

uint64_t AudioRing::writeAvailable() const
{
    if (storage.empty())
        return 0;
    return storage.size() - readAvailable() - 1;
}

} // namespace media::audio
