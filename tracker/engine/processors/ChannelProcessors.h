/*
 * Declares the single-impairment processor family: a shared base supplies the common character, a
 * setActive that echoes its argument, and a templated per-sample loop, and each subclass owns one
 * impairment record that its process() hands to that loop. setTrackValues is the row path into the
 * record, but the record fields are public, so code holding the processor can also set them
 * directly. Only the echo and Doppler processors override reset; the others keep the one Processor
 * provides. Factory declarations for the family and for the channel strip follow the classes.
 */
#pragma once

#include "tracker/engine/processors/ChannelImpairments.h"
#include "tracker/engine/processors/Processor.h"

#include <memory>

// The channel impairment processors: each one applies one impairment record to every sample of
// the block in place. All parameters are node parameters; rows are applied on every call (no
// serial test), and the records compute at a fixed 44100 Hz whatever rate they are built with.

// Shared character, pass-back setActive and block loop of the family.
class ChannelImpairmentProcessor : public Processor {
public:
    // Takes the type ID each subclass passes; the other character flags are fixed by the
    // definition and are the same for every member.
    explicit ChannelImpairmentProcessor(const QString &typeID);

    // Keeps nothing and returns the flag it is given.
    bool setActive(bool on) override { return on; }

protected:
    // Record only needs a process(double) that returns double; the loop is resolved at compile
    // time for each subclass, so no virtual call happens per sample.
    template <typename Record>
    static void run(Record &record, AudioContext &context)
    {
        double *samples = context.data;
        // A null buffer makes the whole block a no-op, and the record's running state does not
        // advance.
        if (!samples)
            return;
        const uint64_t frames = context.frames;
        // Samples are rewritten in place in index order, so stateful records such as echo see
        // consecutive blocks as one continuous stream; zero frames does nothing.
        for (uint64_t i = 0; i < frames; ++i)
            samples[i] = record.process(samples[i]);
    }
};

// process() forwards the record to run(), and setTrackValues writes the record's settings from the
// row.
class ChannelNoiseProcessor : public ChannelImpairmentProcessor {
public:
    ChannelNoiseProcessor();
    void process(AudioContext &context) override { run(noise, context); }
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    // Public, so the record's settings and state can be read or set without going through a row.
    ChannelNoise noise;
};

class ChannelPinkNoiseProcessor : public ChannelImpairmentProcessor {
public:
    ChannelPinkNoiseProcessor();
    void process(AudioContext &context) override { run(pink, context); }
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    ChannelPinkNoise pink;
};

class ChannelToneProcessor : public ChannelImpairmentProcessor {
public:
    ChannelToneProcessor();
    void process(AudioContext &context) override { run(tone, context); }
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    ChannelTone tone;
};

class ChannelDropoutProcessor : public ChannelImpairmentProcessor {
public:
    ChannelDropoutProcessor();
    void process(AudioContext &context) override { run(dropout, context); }
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    ChannelDropout dropout;
};

class ChannelDistortionProcessor : public ChannelImpairmentProcessor {
public:
    ChannelDistortionProcessor();
    void process(AudioContext &context) override { run(distortion, context); }
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    ChannelDistortion distortion;
};

class ChannelAttenuationProcessor : public ChannelImpairmentProcessor {
public:
    ChannelAttenuationProcessor();
    void process(AudioContext &context) override { run(attenuation, context); }
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    ChannelAttenuation attenuation;
};

class ChannelClippingProcessor : public ChannelImpairmentProcessor {
public:
    ChannelClippingProcessor();
    void process(AudioContext &context) override { run(clipping, context); }
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    ChannelClipping clipping;
};

class ChannelDCOffsetProcessor : public ChannelImpairmentProcessor {
public:
    ChannelDCOffsetProcessor();
    void process(AudioContext &context) override { run(dcOffset, context); }
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    ChannelDCOffset dcOffset;
};

class ChannelEchoProcessor : public ChannelImpairmentProcessor {
public:
    ChannelEchoProcessor();
    void process(AudioContext &context) override { run(echo, context); }
    Schema::Ptr schema() const override;
    // Clears the delay line.
    void reset() override { echo.reset(); }
    void setTrackValues(const quint32 *values, int count, int serial) override;

    // Keeps its delay-line state across blocks; reset() is the only member here that clears it.
    ChannelEcho echo;
};

class ChannelDopplerProcessor : public ChannelImpairmentProcessor {
public:
    ChannelDopplerProcessor();
    void process(AudioContext &context) override { run(doppler, context); }
    Schema::Ptr schema() const override;
    // Clears the delay line and the accumulated drift.
    void reset() override { doppler.reset(); }
    void setTrackValues(const quint32 *values, int count, int serial) override;

    // Keeps its line and drift across blocks until reset() is called.
    ChannelDoppler doppler;
};

class ChannelFreqAttenProcessor : public ChannelImpairmentProcessor {
public:
    ChannelFreqAttenProcessor();
    void process(AudioContext &context) override { run(bandLimit, context); }
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    // Named bandLimit; this is the record behind the ChFreqAtten type ID.
    ChannelFreqAtten bandLimit;
};

class ChannelAGCPumpProcessor : public ChannelImpairmentProcessor {
public:
    ChannelAGCPumpProcessor();
    void process(AudioContext &context) override { run(pump, context); }
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    ChannelAGCPump pump;
};

// Factory functions. The members ignore the rate; the channel strip's tone uses it.
std::shared_ptr<Processor> makeChannelNoiseProcessor(int sampleRate);
std::shared_ptr<Processor> makeChannelPinkNoiseProcessor(int sampleRate);
std::shared_ptr<Processor> makeChannelToneProcessor(int sampleRate);
std::shared_ptr<Processor> makeChannelDropoutProcessor(int sampleRate);
std::shared_ptr<Processor> makeChannelDistortionProcessor(int sampleRate);
std::shared_ptr<Processor> makeChannelAttenuationProcessor(int sampleRate);
std::shared_ptr<Processor> makeChannelClippingProcessor(int sampleRate);
std::shared_ptr<Processor> makeChannelDCOffsetProcessor(int sampleRate);
std::shared_ptr<Processor> makeChannelEchoProcessor(int sampleRate);
std::shared_ptr<Processor> makeChannelDopplerProcessor(int sampleRate);
std::shared_ptr<Processor> makeChannelFreqAttenProcessor(int sampleRate);
std::shared_ptr<Processor> makeChannelAGCPumpProcessor(int sampleRate);
// Declared alongside the family but defined with ChannelStripProcessor; it is the only factory
// here that passes the rate on.
std::shared_ptr<Processor> makeChannelStripProcessor(int sampleRate);
