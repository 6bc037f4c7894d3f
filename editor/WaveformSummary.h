#pragma once

#include "editor/PeldProject.h"

#include <vector>

// Minimum and maximum of every 256-frame block of a track's channels, extended as the track
// grows. One summary per track, shared by every view of it, so rebuilt rows reuse it.
// The track's summary is looked up and handed over on the main thread only; a summary no one
// else holds yet may be built on any thread (a load builds its tracks' summaries on its worker).
class WaveformSummary {
public:
    static constexpr qint64 blockFrames = 256;

    // The summary of the track, created empty on first use; kept while the track lives.
    static std::shared_ptr<WaveformSummary> forTrack(const AudioTrackPtr &track);
    // Makes a summary built elsewhere the track's summary.
    static void adopt(const AudioTrackPtr &track, const std::shared_ptr<WaveformSummary> &summary);

    // Brings the summary up to the track's present length: rebuilt when the channel count
    // changed or the track shrank, otherwise only the blocks from the last complete one on.
    void update(const AudioTrack &track);

    qint64 frames() const { return summaryFrames; }
    int channelCount() const { return int(minimum.size()); }
    const std::vector<float> &minima(int channel) const { return minimum[size_t(channel)]; }
    const std::vector<float> &maxima(int channel) const { return maximum[size_t(channel)]; }

private:
    std::vector<std::vector<float>> minimum;
    std::vector<std::vector<float>> maximum;
    qint64 summaryFrames = 0;
};
