#pragma once

#include "media/AudioRing.h"

#include <algorithm>
#include <cstdint>

namespace media::audio {

// For a producer woken by a timer: how many blocks of `blockFrames` frames (of `channels`
// samples each) to render now so that at least `queuedFrames` frames wait in the output ring,
// never more than the ring has room for and never more than `maxBlocks`. Rendering by the
// ring's level rather than by the clock keeps the stream whole when a wake comes late or the
// device's rate differs from the timer's. Called on the producer's thread.
inline int blocksDue(const AudioRing &ring, uint64_t channels, uint64_t blockFrames, uint64_t queuedFrames,
                     int maxBlocks)
{
    const uint64_t block = std::max<uint64_t>(channels, 1) * blockFrames;
    const uint64_t target = std::max<uint64_t>(channels, 1) * queuedFrames;
    const uint64_t waiting = ring.readAvailable();
    if (block == 0 || waiting >= target || maxBlocks < 1)
        return 0;
    const uint64_t wanted = (target - waiting + block - 1) / block;
    const uint64_t fits = ring.writeAvailable() / block;
    return int(std::min<uint64_t>({wanted, fits, uint64_t(maxBlocks)}));
}

} // namespace media::audio
