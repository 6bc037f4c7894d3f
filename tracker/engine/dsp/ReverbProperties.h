/*
 * ReverbProperties holds the reverb settings as plain fields that callers edit directly. clamp()
 * brings each field into range, and the reverb's update() calls it before deriving any coefficient
 * from these values.
 */
#pragma once

#include <algorithm>
#include <cstdint>

namespace audio::effects {

// The reverb's property set. Defaults and ranges are those of the EAX reverb preset model.
struct ReverbProperties {
    double density = 1.0;
    double diffusion = 1.0;
    double gain = 0.32;
    double gainHF = 0.89;
    double decayTime = 1.49;
    double decayHFRatio = 0.83;
    double reflectionsGain = 0.05;
    double reflectionsDelay = 0.007;
    double lateGain = 1.26;
    double lateDelay = 0.011;
    double airAbsorptionGainHF = 0.994;
    double roomRolloff = 0.0;
    // This is treated as a flag: any non-zero value enables the high-frequency ratio limit.
    int32_t decayHFLimit = 1;
    double gainLF = 1.0;
    double decayLFRatio = 1.0;
    double reflectionsPan[3] = {0.0, 0.0, 0.0};
    double latePan[3] = {0.0, 0.0, 0.0};
    double echoTime = 0.25;
    double echoDepth = 0.0;
    double modulationTime = 0.25;
    double modulationDepth = 0.0;
    double hfReference = 5000.0;
    double lfReference = 250.0;

    // Limits every value to its range; NaN becomes the lower bound.
    void clamp()
    {
        density = limit(density, 0.0, 1.0);
        diffusion = limit(diffusion, 0.0, 1.0);
        gain = limit(gain, 0.0, 1.0);
        gainHF = limit(gainHF, 0.0, 1.0);
        // The lower bound keeps decayTime above zero, since the reverb divides by it.
        decayTime = limit(decayTime, 0.1, 20.0);
        decayHFRatio = limit(decayHFRatio, 0.1, 2.0);
        reflectionsGain = limit(reflectionsGain, 0.0, 3.16);
        reflectionsDelay = limit(reflectionsDelay, 0.0, 0.3);
        lateGain = limit(lateGain, 0.0, 10.0);
        lateDelay = limit(lateDelay, 0.0, 0.1);
        // The floor keeps log10 of this gain finite, and the reverb skips the HF limit when the
        // gain is 1.
        airAbsorptionGainHF = limit(airAbsorptionGainHF, 0.892, 1.0);
        roomRolloff = limit(roomRolloff, 0.0, 10.0);
        gainLF = limit(gainLF, 0.0, 1.0);
        decayLFRatio = limit(decayLFRatio, 0.1, 2.0);
        for (int i = 0; i < 3; ++i) {
            reflectionsPan[i] = limit(reflectionsPan[i], -1.0, 1.0);
            latePan[i] = limit(latePan[i], -1.0, 1.0);
        }
        echoTime = limit(echoTime, 0.075, 0.25);
        echoDepth = limit(echoDepth, 0.0, 1.0);
        modulationTime = limit(modulationTime, 0.04, 4.0);
        modulationDepth = limit(modulationDepth, 0.0, 1.0);
        hfReference = limit(hfReference, 1000.0, 20000.0);
        lfReference = limit(lfReference, 20.0, 1000.0);
    }

private:
    // The test is written as !(v >= lo) because NaN fails every comparison and so lands on lo. For
    // example, limit(NaN, 0.1, 20) is 0.1 and limit(25, 0.1, 20) is 20.
    static double limit(double v, double lo, double hi)
    {
        if (!(v >= lo))
            return lo;
        return std::min(v, hi);
    }
};

} // namespace audio::effects
