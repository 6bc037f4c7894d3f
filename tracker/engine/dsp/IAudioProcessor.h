#pragma once

#include <cstddef>

namespace audio::effects {

// Stream format handed to an audio processor before it runs.
struct AudioFormat {
    double sampleRate = 44100.0;
};

// A block processor with a fixed channel count: input and output hold frames samples per
// channel, planar.
template <typename Sample, int Channels>
class IAudioProcessor {
public:
    virtual ~IAudioProcessor() = default;
    virtual void configure(const AudioFormat &format) = 0;
    virtual void process(std::size_t frames, const Sample *input, Sample *output) = 0;
};

} // namespace audio::effects
