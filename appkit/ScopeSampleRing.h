#pragma once

#include <atomic>
#include <vector>

// One channel's sample buffer of the audio scope: one producer, one consumer. When full, the
// oldest samples give way and the newest capacity - 1 remain.
class ScopeSampleRing {
public:
    static constexpr int defaultCapacity = 16384;

    ScopeSampleRing();

    // False when there is nothing to store.
    bool push(const float *data, int count);
    // Consumer: moves up to maxCount waiting samples to destination; returns how many.
    int drain(float *destination, int maxCount);
    int available() const;
    // Consumer: drops every queued sample.
    void dropQueued();

    std::vector<float> samples;
    int capacity = defaultCapacity;
    std::atomic<int> writeIndex{0};
    std::atomic<int> readIndex{0};
    // Samples pushed over unread ones.
    std::atomic<unsigned long long> droppedSamples{0};
};
