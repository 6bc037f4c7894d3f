#pragma once

#include <cmath>
#include <cstddef>

// Makes a block safe to feed into a feedback network: infinite or undefined samples and
// magnitudes up to 1e-18 become 0, everything is limited to -limit ... +limit.
inline void sanitizeBlock(double *samples, std::size_t count, double limit)
{
    for (std::size_t i = 0; i < count; ++i) {
        double v = samples[i];
        if (!std::isfinite(v) || !(v > 1e-18 || v < -1e-18))
            v = 0.0;
        samples[i] = v > limit ? limit : v < -limit ? -limit : v;
    }
}
