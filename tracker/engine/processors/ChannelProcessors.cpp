/*
 * Implements the single-impairment processors: each pairs a schema built from the shared Byte and
 * Word helpers with a setTrackValues that copies row slots into its one impairment record, plus a
 * factory that builds it. A row's values arrive in schema order, so slot 0 is the first listed
 * parameter and slot 1 the second. A slot that is missing or holds the all-ones neutral leaves the
 * record's last setting in place. Rows are applied on every call whatever serial they carry, so a
 * repeated row simply reapplies the same values.
 */
#include "tracker/engine/processors/ChannelProcessors.h"

#include "tracker/engine/processors/ChannelValues.h"

using namespace ChannelValues;

namespace {

// Builds a fresh schema whose node parameters keep the order of the list given; every
// setTrackValues below relies on that order when it reads slots by index. An empty list yields a
// schema with no parameters.
Schema::Ptr schemaOf(std::initializer_list<ParameterSchema::Ptr> parameters)
{
    auto schema = std::make_shared<Schema>();
    for (const ParameterSchema::Ptr &p : parameters)
        schema->nodeParameters.append(p);
    return schema;
}

} // namespace

// Every family member shares this one character with only the type ID swapped in, so changing a
// flag here changes all twelve impairment processors at once.
ChannelImpairmentProcessor::ChannelImpairmentProcessor(const QString &typeID)
    : Processor(ProcessorCharacter(typeID, true, true, true, true, false, false))
{
}

// White noise

ChannelNoiseProcessor::ChannelNoiseProcessor()
    : ChannelImpairmentProcessor(QStringLiteral("ChNoise"))
{
}

Schema::Ptr ChannelNoiseProcessor::schema() const
{
    return schemaOf({byteParameter("SNR", "Noise SNR dB (0=off)", 0)});
}

// The serial argument is unnamed and never read, so each call reapplies slot 0 even when the row
// has not changed.
void ChannelNoiseProcessor::setTrackValues(const quint32 *values, int count, int)
{
    quint32 v = 0;
    // A row value of 0x1FF masks to 0xFF, the neutral, and leaves the SNR as it was; 0x12C masks
    // to 0x2C = 44 and sets it.
    if (byteAt(values, count, 0, v))
        noise.setSnr(v);
}

// Pink noise

ChannelPinkNoiseProcessor::ChannelPinkNoiseProcessor()
    : ChannelImpairmentProcessor(QStringLiteral("ChPinkNoise"))
{
}

Schema::Ptr ChannelPinkNoiseProcessor::schema() const
{
    return schemaOf({byteParameter("SNR", "Pink noise SNR dB", 0)});
}

void ChannelPinkNoiseProcessor::setTrackValues(const quint32 *values, int count, int)
{
    quint32 v = 0;
    if (byteAt(values, count, 0, v))
        pink.setSnr(v);
}

// Interfering tone

ChannelToneProcessor::ChannelToneProcessor()
    : ChannelImpairmentProcessor(QStringLiteral("ChTone"))
{
}

Schema::Ptr ChannelToneProcessor::schema() const
{
    // Freq is a Word at slot 0 and Ampl a Byte at slot 1; setTrackValues reads them with the
    // matching helpers, so swapping the list order or a helper type would misread the row.
    return schemaOf({wordParameter("Freq", "Tone Hz", 0),
                     byteParameter("Ampl", "Tone amplitude", 0)});
}

void ChannelToneProcessor::setTrackValues(const quint32 *values, int count, int)
{
    quint32 v = 0;
    // Each slot is tested on its own: a neutral frequency with a real amplitude still updates the
    // amplitude. v is reused, and its content only matters when the helper returns true.
    if (wordAt(values, count, 0, v))
        tone.setFrequency(v);
    if (byteAt(values, count, 1, v))
        tone.setAmplitude(v);
}

// Dropouts

ChannelDropoutProcessor::ChannelDropoutProcessor()
    : ChannelImpairmentProcessor(QStringLiteral("ChDropout"))
{
}

Schema::Ptr ChannelDropoutProcessor::schema() const
{
    // Burst defaults to 1 while the rate defaults to 0.
    return schemaOf({byteParameter("Rate", "Dropout rate", 0),
                     byteParameter("Burst", "Burst length", 1)});
}

void ChannelDropoutProcessor::setTrackValues(const quint32 *values, int count, int)
{
    quint32 v = 0;
    if (byteAt(values, count, 0, v))
        dropout.setRate(v);
    if (byteAt(values, count, 1, v))
        dropout.setBurst(v);
}

// Distortion

ChannelDistortionProcessor::ChannelDistortionProcessor()
    : ChannelImpairmentProcessor(QStringLiteral("ChDistortion"))
{
}

Schema::Ptr ChannelDistortionProcessor::schema() const
{
    return schemaOf({byteParameter("Drive", "Distortion drive", 0)});
}

void ChannelDistortionProcessor::setTrackValues(const quint32 *values, int count, int)
{
    quint32 v = 0;
    if (byteAt(values, count, 0, v))
        distortion.setDrive(v);
}

// Attenuation

ChannelAttenuationProcessor::ChannelAttenuationProcessor()
    : ChannelImpairmentProcessor(QStringLiteral("ChAttenuation"))
{
}

Schema::Ptr ChannelAttenuationProcessor::schema() const
{
    return schemaOf({byteParameter("GainDb", "Attenuation dB", 0)});
}

void ChannelAttenuationProcessor::setTrackValues(const quint32 *values, int count, int)
{
    quint32 v = 0;
    if (byteAt(values, count, 0, v))
        attenuation.setGainDb(v);
}

// Clipping

ChannelClippingProcessor::ChannelClippingProcessor()
    : ChannelImpairmentProcessor(QStringLiteral("ChClipping"))
{
}

Schema::Ptr ChannelClippingProcessor::schema() const
{
    return schemaOf({byteParameter("Threshold", "Clip threshold", 0)});
}

void ChannelClippingProcessor::setTrackValues(const quint32 *values, int count, int)
{
    quint32 v = 0;
    if (byteAt(values, count, 0, v))
        clipping.setThreshold(v);
}

// DC offset

ChannelDCOffsetProcessor::ChannelDCOffsetProcessor()
    : ChannelImpairmentProcessor(QStringLiteral("ChDCOffset"))
{
}

Schema::Ptr ChannelDCOffsetProcessor::schema() const
{
    return schemaOf({byteParameter("Offset", "DC offset", 0)});
}

void ChannelDCOffsetProcessor::setTrackValues(const quint32 *values, int count, int)
{
    quint32 v = 0;
    if (byteAt(values, count, 0, v))
        dcOffset.setOffset(v);
}

// Echo

ChannelEchoProcessor::ChannelEchoProcessor()
    : ChannelImpairmentProcessor(QStringLiteral("ChEcho"))
{
}

Schema::Ptr ChannelEchoProcessor::schema() const
{
    // Delay is a Word, so it can reach 65534 samples; the gain defaults to 51.
    return schemaOf({wordParameter("Delay", "Echo delay samples", 0),
                     byteParameter("Gain", "Echo gain", 51)});
}

void ChannelEchoProcessor::setTrackValues(const quint32 *values, int count, int)
{
    quint32 v = 0;
    if (wordAt(values, count, 0, v))
        echo.setDelay(v);
    if (byteAt(values, count, 1, v))
        echo.setGain(v);
}

// Doppler

ChannelDopplerProcessor::ChannelDopplerProcessor()
    : ChannelImpairmentProcessor(QStringLiteral("ChDoppler"))
{
}

Schema::Ptr ChannelDopplerProcessor::schema() const
{
    return schemaOf({byteParameter("Velocity", "Doppler velocity", 0)});
}

void ChannelDopplerProcessor::setTrackValues(const quint32 *values, int count, int)
{
    quint32 v = 0;
    if (byteAt(values, count, 0, v))
        doppler.setVelocity(v);
}

// Band limit

ChannelFreqAttenProcessor::ChannelFreqAttenProcessor()
    : ChannelImpairmentProcessor(QStringLiteral("ChFreqAtten"))
{
}

Schema::Ptr ChannelFreqAttenProcessor::schema() const
{
    // Both cutoffs are Words read at slots 0 and 1 with wordAt, so any value up to 65534 reaches
    // the record.
    return schemaOf({wordParameter("LowCut", "Low freq rolloff Hz", 0),
                     wordParameter("HighCut", "High freq rolloff Hz", 0)});
}

void ChannelFreqAttenProcessor::setTrackValues(const quint32 *values, int count, int)
{
    quint32 v = 0;
    if (wordAt(values, count, 0, v))
        bandLimit.setLowCut(v);
    if (wordAt(values, count, 1, v))
        bandLimit.setHighCut(v);
}

// Pumping gain

ChannelAGCPumpProcessor::ChannelAGCPumpProcessor()
    : ChannelImpairmentProcessor(QStringLiteral("ChAGCPump"))
{
}

Schema::Ptr ChannelAGCPumpProcessor::schema() const
{
    // Release defaults to 64 and attack to 0.
    return schemaOf({byteParameter("Attack", "Attack ms", 0),
                     byteParameter("Release", "Release ms", 64)});
}

void ChannelAGCPumpProcessor::setTrackValues(const quint32 *values, int count, int)
{
    quint32 v = 0;
    if (byteAt(values, count, 0, v))
        pump.setAttack(v);
    if (byteAt(values, count, 1, v))
        pump.setRelease(v);
}

// Factory functions

std::shared_ptr<Processor> makeChannelNoiseProcessor(int)
{
    // Each factory discards the rate; the record inside the processor is built by its default
    // constructor.
    return std::make_shared<ChannelNoiseProcessor>();
}

std::shared_ptr<Processor> makeChannelPinkNoiseProcessor(int)
{
    return std::make_shared<ChannelPinkNoiseProcessor>();
}

std::shared_ptr<Processor> makeChannelToneProcessor(int)
{
    return std::make_shared<ChannelToneProcessor>();
}

std::shared_ptr<Processor> makeChannelDropoutProcessor(int)
{
    return std::make_shared<ChannelDropoutProcessor>();
}

std::shared_ptr<Processor> makeChannelDistortionProcessor(int)
{
    return std::make_shared<ChannelDistortionProcessor>();
}

std::shared_ptr<Processor> makeChannelAttenuationProcessor(int)
{
    return std::make_shared<ChannelAttenuationProcessor>();
}

std::shared_ptr<Processor> makeChannelClippingProcessor(int)
{
    return std::make_shared<ChannelClippingProcessor>();
}

std::shared_ptr<Processor> makeChannelDCOffsetProcessor(int)
{
    return std::make_shared<ChannelDCOffsetProcessor>();
}

std::shared_ptr<Processor> makeChannelEchoProcessor(int)
{
    return std::make_shared<ChannelEchoProcessor>();
}

std::shared_ptr<Processor> makeChannelDopplerProcessor(int)
{
    return std::make_shared<ChannelDopplerProcessor>();
}

std::shared_ptr<Processor> makeChannelFreqAttenProcessor(int)
{
    return std::make_shared<ChannelFreqAttenProcessor>();
}

std::shared_ptr<Processor> makeChannelAGCPumpProcessor(int)
{
    return std::make_shared<ChannelAGCPumpProcessor>();
}
