/*
 * Keeps a min/max summary per 256-frame block for each channel of a track, extended incrementally
 * as the track grows. A process-wide registry maps a track's address to an entry holding a weak
 * pointer to the track and a shared pointer to its summary. Every lookup prunes entries whose
 * track has died. forTrack creates a summary on demand, adopt installs one built elsewhere, and
 * update recomputes only the blocks that are not yet complete.
 */
#include "editor/WaveformSummary.h"

#include <QHash>

#include <algorithm>

namespace {

struct Entry {
    std::weak_ptr<AudioTrack> track;
    std::shared_ptr<WaveformSummary> summary;
};

// A function-local static with no locking; the class comment restricts lookups to the main thread.
QHash<const AudioTrack *, Entry> &registry()
{
    static QHash<const AudioTrack *, Entry> entries;
    return entries;
}

Entry &entryFor(const AudioTrackPtr &track)
{
    auto &entries = registry();
    // Each lookup walks the whole registry and erases entries whose track is gone, releasing those
    // summaries.
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->track.expired())
            it = entries.erase(it);
        else
            ++it;
    }
    // operator[] inserts an empty Entry when the address is new.
    return entries[track.get()];
}

} // namespace

void WaveformSummary::adopt(const AudioTrackPtr &track, const std::shared_ptr<WaveformSummary> &summary)
{
    // A null track or null summary is ignored, so nothing is registered.
    if (!track || !summary)
        return;
    Entry &entry = entryFor(track);
    entry.track = track;
    entry.summary = summary;
}

std::shared_ptr<WaveformSummary> WaveformSummary::forTrack(const AudioTrackPtr &track)
{
    if (!track)
        return nullptr;
    Entry &entry = entryFor(track);
    // A different track can be allocated at a freed track's address. lock() then yields another
    // pointer or null, and a fresh summary replaces the stale one.
    if (!entry.summary || entry.track.lock() != track) {
        entry.track = track;
        entry.summary = std::make_shared<WaveformSummary>();
    }
    return entry.summary;
}

void WaveformSummary::update(const AudioTrack &track)
{
    const int channels = int(track.channels.size());
    const qint64 length = track.length();
    // When the channel count changes or the track is shorter than the frames already covered, both
    // tables are emptied and everything is rebuilt.
    if (channels != int(minimum.size()) || length < summaryFrames) {
        minimum.assign(size_t(channels), {});
        maximum.assign(size_t(channels), {});
        summaryFrames = 0;
    }
    // The block count rounds up, and firstBlock is the first block not complete last time.
    // Example: length 1000 gives 4 blocks; a previous summaryFrames of 768 gives firstBlock 3, so
    // only block 3 is recomputed.
    const qint64 blocks = (length + blockFrames - 1) / blockFrames;
    const qint64 firstBlock = summaryFrames / blockFrames;
    for (int c = 0; c < channels; ++c) {
        std::vector<float> &lows = minimum[size_t(c)];
        std::vector<float> &highs = maximum[size_t(c)];
        lows.resize(size_t(blocks));
        highs.resize(size_t(blocks));
        const QList<float> &samples = track.channels[c];
        const float *data = samples.constData();
        const qint64 size = samples.size();
        for (qint64 b = firstBlock; b < blocks; ++b) {
            const qint64 from = b * blockFrames;
            // The end is capped by this channel's own sample count, so a shorter channel gets
            // partial blocks or empty ones that stay 0,0.
            const qint64 to = std::min(from + blockFrames, size);
            float lo = 0.0f;
            float hi = 0.0f;
            // Only whole blocks take the eight-lane path; 256 is a multiple of 8, so the inner
            // loop never runs past the block.
            if (to - from == blockFrames) {
                // Whole blocks in eight lanes, which the compiler turns into vector code.
                float lanesLo[8];
                float lanesHi[8];
                for (int k = 0; k < 8; ++k)
                    lanesLo[k] = lanesHi[k] = finiteSample(data[from + k]);
                for (qint64 i = from + 8; i < to; i += 8) {
                    for (int k = 0; k < 8; ++k) {
                        const float x = finiteSample(data[i + k]);
                        lanesLo[k] = x < lanesLo[k] ? x : lanesLo[k];
                        lanesHi[k] = x > lanesHi[k] ? x : lanesHi[k];
                    }
                }
                lo = lanesLo[0];
                hi = lanesHi[0];
                for (int k = 1; k < 8; ++k) {
                    lo = std::min(lo, lanesLo[k]);
                    hi = std::max(hi, lanesHi[k]);
                }
            } else if (from < to) {
                lo = hi = finiteSample(data[from]);
                for (qint64 i = from + 1; i < to; ++i) {
                    lo = std::min(lo, finiteSample(data[i]));
                    hi = std::max(hi, finiteSample(data[i]));
                }
            }
            lows[size_t(b)] = lo;
            highs[size_t(b)] = hi;
        }
    }
    // Covered frames are rounded down to whole blocks, so a trailing partial block is recomputed
    // on the next update. Length 1000 gives 768.
    summaryFrames = length / blockFrames * blockFrames;
}
