#pragma once

#include <cstdint>

// Samples of one render-plan buffer. When `owned`, the buffer frees `data` itself.
class AudioBuffer {
public:
    explicit AudioBuffer(uint64_t sampleCount = 0);
    ~AudioBuffer();
    AudioBuffer(const AudioBuffer &) = delete;
    AudioBuffer &operator=(const AudioBuffer &) = delete;

    // Replaces the block by n samples set to `value`, keeping the first min(old, n) samples.
    void resize(uint64_t n, double value = 0.0);
    // Points the buffer at storage it does not own.
    void borrow(double *storage, uint64_t frames);

    double *data = nullptr;
    uint64_t sampleCount = 0;
    uint64_t frames = 0;
    uint64_t channels = 1;
    int32_t number = 0;
    bool owned = true;
};
