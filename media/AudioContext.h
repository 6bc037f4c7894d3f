#pragma once

#include <cstdint>

// One block of planar samples handed to AudioNode::process. Channel c starts at c * frames.
// The context does not own the samples.
class AudioContext {
public:
    virtual ~AudioContext() = default;

    uint64_t frames = 0;
    uint64_t channels = 1;
    double *data = nullptr;
};
