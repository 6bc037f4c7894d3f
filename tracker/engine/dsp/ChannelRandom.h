#pragma once

#include <cstdint>
#include <random>

// Seeded 32-bit Mersenne Twister with the uniform and Gaussian draws of the channel impairments.
class ChannelRandom {
public:
    explicit ChannelRandom(uint32_t seed) : engine(seed) {}

    // A double in [0, 1) made of two 32-bit outputs (53 bits).
    double uniform()
    {
        const uint64_t a = engine();
        const uint64_t b = engine();
        return double((b << 21) + (a >> 11)) * 0x1.0p-53;
    }

    // Standard normal value by the polar method; the second value of the pair is dropped.
    double normal();

    std::mt19937 engine;
};
