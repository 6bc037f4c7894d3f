#pragma once

#include "tracker/engine/processors/Processor.h"

#include <memory>
#include <vector>

// Four damped feedback combs in parallel, then two all-passes in series, mixed with the dry
// signal. Fixed frame counts, so it always runs at 44100 Hz.
class CheapReverbProcessor : public Processor {
public:
    CheapReverbProcessor();
    ~CheapReverbProcessor() override;

    void process(AudioContext &context) override;
    bool setActive(bool on) override;
    Schema::Ptr schema() const override;
    void reset() override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    // Sizes and clears the lines once.
    void initialize();

    static constexpr int CombLengths[4] = {1557, 1617, 1491, 1422};
    static constexpr int AllpassLengths[2] = {225, 556};

    int lastSerial = -1;
    double decay = 0.5;
    double wet = 0.3;
    double damping = 0.5;
    std::vector<double> combLines[4];
    int combIndex[4] = {};
    double combFeedback[4] = {};
    double combFilter[4] = {};
    std::vector<double> allpassLines[2];
    int allpassIndex[2] = {};
    bool initialized = false;
};

std::shared_ptr<Processor> makeCheapReverbProcessor(int sampleRate);
