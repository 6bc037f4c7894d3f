#pragma once

namespace media::devices {

// Result of a fuzzy device lookup.
struct DeviceMatch {
    int index = -1;
    double score = 0.0;
    bool found = false;
};

} // namespace media::devices
