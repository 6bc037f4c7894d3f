#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace media::audio {

// Lock-free single-producer single-consumer ring of float samples. One slot always stays free,
// so equal indexes mean empty. The ring knows nothing of channels.
// Threads: one producer thread calls write() and writeAvailable(), one consumer thread calls
// read(); readAvailable() may be asked from either side. setCapacity() and clear() run only while
// neither side does. Each index sits on its own cache line and is moved by its own side only.
class AudioRing {
public:
    static constexpr uint64_t kMaxRingFrames = 16777216; // largest request taken unclamped

    // Sizes and clears the ring: the smallest power of two above the request. Not thread-safe.
    void setCapacity(uint64_t request);
    // Drops everything waiting. Not thread-safe: only while neither side runs.
    void clear();

    // Producer side: copies up to count samples in, returns how many were written.
    uint64_t write(const float *source, uint64_t count);
    // Consumer side: copies up to count samples out, returns how many were read.
    uint64_t read(float *destination, uint64_t count);

    uint64_t readAvailable() const;  // samples waiting
    uint64_t writeAvailable() const; // free room
    uint64_t slotCount() const { return storage.size(); }
    uint64_t capacity() const { return storage.empty() ? 0 : storage.size() - 1; }

    std::vector<float> storage;
    uint64_t mask = 0;

private:
    // The ring's own alignment pads it to whole lines, so nothing after it shares the consumer's.
    static constexpr std::size_t kCacheLine = 64;

    // Producer's line: its own index and its last look at the consumer's.
    alignas(kCacheLine) std::atomic<uint64_t> writeIndex{0};
    uint64_t producerSeenRead = 0;
    // Consumer's line: its own index and its last look at the producer's.
    alignas(kCacheLine) std::atomic<uint64_t> readIndex{0};
    uint64_t consumerSeenWrite = 0;
};

} // namespace media::audio
