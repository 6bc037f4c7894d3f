#pragma once

// Supplies the numbers that turn samples into ticks and steps.
class GranularityProvider {
public:
    virtual ~GranularityProvider() = default;
    virtual int ticksPerStep() const { return providedTicksPerStep(); }
    virtual int samplesPerTick() const { return providedSamplesPerTick(); }

protected:
    virtual int providedTicksPerStep() const = 0;
    virtual int providedSamplesPerTick() const = 0;
};
