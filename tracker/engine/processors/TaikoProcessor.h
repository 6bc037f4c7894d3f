#pragma once

#include "tracker/engine/dsp/Biquad.h"
#include "tracker/engine/dsp/CircularMembrane.h"
#include "tracker/engine/dsp/DcBlockerUnit.h"
#include "tracker/engine/dsp/ModalResonator.h"
#include "tracker/engine/processors/Processor.h"

#include <memory>

// Physical drum: a struck circular membrane, coloured by five body modes and a 200 Hz
// low-pass, with a short noise burst per strike, a DC blocker and a hard limit.
// A drum at rest costs (almost) nothing: once the head has died away it is no longer stepped,
// and once the body, filter and DC blocker have too, a block is silence; a strike wakes both.
class TaikoProcessor : public Processor {
public:
    TaikoProcessor();
    ~TaikoProcessor() override;

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void reset() override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    // Refills the body with the table modes, ring times scaled by bodyDecay.
    void rebuildBody();
    // Strikes the head; velocity and position are raw row bytes.
    void strike(quint32 velocityByte, quint32 positionByte);

    // Below this every state value is taken as rest: the silence it leaves out changes no
    // output sample by more than 1e-9 (the body's resonance and the largest gain included).
    static constexpr double restLevel = 1e-15;
    bool headAtRest() const { return headResting; }
    bool atRest() const { return headResting && drumResting; }

    CircularMembrane membrane;
    ModalResonator body;
    Biquad bodyFilter;
    quint32 rngState = 987654321u;
    double strikeLevel = 0.0;
    double strikeDecay;
    double membraneMix = 0.6;
    double bodyMix = 0.35;
    double noiseMix = 0.05;
    double gain = 0.005;
    double bodyDecay = 1.0;
    DcBlockerUnit dcBlocker;
    int lastSerial = -1;

private:
    static constexpr int restCheckFrames = 256;

    void render(double *samples, uint64_t frames);
    // The strike noise: the 32-bit xorshift.
    quint32 nextNoise()
    {
        rngState ^= rngState << 13;
        rngState ^= rngState >> 17;
        rngState ^= rngState << 5;
        return rngState;
    }
    // Brings what has died away to rest.
    void settle();

    int untilRestCheck = restCheckFrames;

    bool headResting = true;
    bool drumResting = true;
};

std::shared_ptr<Processor> makeTaikoProcessor(int sampleRate);
