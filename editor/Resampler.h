#pragma once

#include "editor/PeldProject.h"

#include <vector>

typedef struct soxr *soxr_t;

// Converts a stream of interleaved float frames from one sample rate to another with libsoxr's
// high-quality band-limited (windowed-sinc) filter. Feed it in pieces, then flush once for the
// tail the filter still holds. Not thread-safe; one stream per object.
class Resampler {
public:
    Resampler(int inputRate, int outputRate, int channels);
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    bool isValid() const { return state != nullptr; }
    int inputRate() const { return fromRate; }
    int outputRate() const { return toRate; }
    int channels() const { return width; }

    // Converts frames interleaved frames; out receives what the filter gives back (replaced).
    void process(const float *input, qint64 frames, std::vector<float> &out);
    // Ends the stream: out receives the rest.
    void flush(std::vector<float> &out);

    // Converts every channel of the track to rate as one stream and sets its rate.
    static bool resampleTrack(AudioTrack &track, int rate);

private:
    void run(const float *input, qint64 frames, std::vector<float> &out);

    soxr_t state = nullptr;
    int fromRate = 0;
    int toRate = 0;
    int width = 0;
};
