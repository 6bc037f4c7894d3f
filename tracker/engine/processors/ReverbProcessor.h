#pragma once

#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/dsp/Reverb.h"

#include <memory>
#include <vector>

// Maps twenty byte parameters onto the feedback-delay-network reverb's properties and mixes
// its output with the dry signal.
class ReverbProcessor : public Processor {
public:
    struct Mapping {
        const char *name;
        const char *description;
        double lo;
        double hi;
        double defaultValue;
    };
    static constexpr int ParameterCount = 20;
    static const Mapping Parameters[ParameterCount];

    ReverbProcessor();
    ~ReverbProcessor() override;

    void process(AudioContext &context) override;
    bool setActive(bool on) override;
    Schema::Ptr schema() const override;
    void reset() override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    // Configures the engine once and applies the stored values.
    void initialize();
    // Hands values[1 ... 19] to the engine and recomputes it (only once initialized).
    void update();
    // Byte whose mapped value lies nearest to the parameter's default.
    static quint8 defaultByte(int index);

    audio::effects::Reverb<double, 1, 2048, 4> engine;
    bool initialized = false;
    std::vector<double> dryCopy;
    int lastSerial = -1;
    double values[ParameterCount];
};

std::shared_ptr<Processor> makeReverbProcessor(int sampleRate);
