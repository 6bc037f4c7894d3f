/*
 * Drives a reverb engine from twenty byte parameters. Each byte from 0 to 254 maps linearly onto a
 * range in the Parameters table, and 255 means no change. setTrackValues converts the bytes of a
 * row, update passes parameters 1 to 19 to the engine, and process mixes the engine's output with
 * the dry input using parameter 0. The engine is configured on first need by initialize, from
 * setActive or the first process call.
 */
#include "tracker/engine/processors/ReverbProcessor.h"

#include "tracker/engine/dsp/SanitizeBlock.h"

#include <algorithm>
#include <cmath>

const ReverbProcessor::Mapping ReverbProcessor::Parameters[ParameterCount] = {
    {"DryWet", "Dry/wet mix (0=dry, max=wet)", 0.0, 1.0, 0.3},
    {"Density", "Late reverb density", 0.0, 1.0, 1.0},
    {"Diffusion", "Echo diffusion/scattering", 0.0, 1.0, 1.0},
    {"Gain", "Master reverb gain", 0.0, 1.0, 0.32},
    {"GainHF", "High-frequency gain", 0.0, 1.0, 0.89},
    {"GainLF", "Low-frequency gain", 0.0, 1.0, 1.0},
    {"DecayTime", "Reverb tail length (0.1-20s)", 0.1, 20.0, 1.49},
    {"DecayHF", "HF decay ratio relative to base", 0.1, 2.0, 0.83},
    {"DecayLF", "LF decay ratio relative to base", 0.1, 2.0, 1.0},
    {"ReflGain", "Early reflections level", 0.0, 3.16, 0.05},
    {"ReflDelay", "Early reflections pre-delay (s)", 0.0, 0.3, 0.007},
    {"LateGain", "Late reverb level", 0.0, 10.0, 1.26},
    {"LateDelay", "Late reverb pre-delay (s)", 0.0, 0.1, 0.011},
    {"EchoTime", "Echo repeat interval (s)", 0.075, 0.25, 0.25},
    {"EchoDepth", "Echo prominence", 0.0, 1.0, 0.0},
    {"ModTime", "Chorus/vibrato rate (s)", 0.04, 4.0, 0.25},
    {"ModDepth", "Chorus depth", 0.0, 1.0, 0.0},
    {"AirAbsHF", "Distance HF rolloff", 0.892, 1.0, 0.994},
    {"HFRef", "HF crossover frequency (Hz)", 1000.0, 20000.0, 5000.0},
    {"LFRef", "LF crossover frequency (Hz)", 20.0, 1000.0, 250.0},
};

ReverbProcessor::ReverbProcessor()
    : Processor(ProcessorCharacter(QStringLiteral("FancyReverb"), true, true, true, true, false,
                                   false))
{
    // values holds real units such as seconds, hertz and ratios, not bytes, and starts at each
    // parameter's default.
    for (int i = 0; i < ParameterCount; ++i)
        values[i] = Parameters[i].defaultValue;
}

ReverbProcessor::~ReverbProcessor() = default;

std::shared_ptr<Processor> makeReverbProcessor(int)
{
    return std::make_shared<ReverbProcessor>();
}

quint8 ReverbProcessor::defaultByte(int index)
{
    const Mapping &m = Parameters[index];
    // Example: the DryWet default 0.3 over 0..1 gives 0.3 * 254 = 76.2, which rounds to byte 76;
    // DecayTime 1.49 over 0.1..20 gives about 17.74, which rounds to 18.
    const double t = std::min(1.0, std::max(0.0, (m.defaultValue - m.lo) / (m.hi - m.lo)));
    return quint8(std::floor(t * 254.0 + 0.5));
}

Schema::Ptr ReverbProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    for (int i = 0; i < ParameterCount; ++i)
        s->nodeParameters.append(ParameterSchema::makeByte(
            QString::fromLatin1(Parameters[i].name), QString::fromLatin1(Parameters[i].description),
            0, 254, 255, defaultByte(i)));
    return s;
}

void ReverbProcessor::initialize()
{
    if (initialized)
        return;
    // The engine format is fixed at 44100 Hz here.
    engine.configure(audio::effects::AudioFormat{44100.0});
    initialized = true;
    update();
}

void ReverbProcessor::update()
{
    // Before initialize, rows only change values; those values reach the engine when initialize
    // calls update.
    if (!initialized)
        return;
    audio::effects::ReverbProperties p;
    p.density = values[1];
    p.diffusion = values[2];
    p.gain = values[3];
    p.gainHF = values[4];
    p.gainLF = values[5];
    p.decayTime = values[6];
    p.decayHFRatio = values[7];
    p.decayLFRatio = values[8];
    p.reflectionsGain = values[9];
    p.reflectionsDelay = values[10];
    p.lateGain = values[11];
    p.lateDelay = values[12];
    p.echoTime = values[13];
    p.echoDepth = values[14];
    p.modulationTime = values[15];
    p.modulationDepth = values[16];
    p.airAbsorptionGainHF = values[17];
    p.hfReference = values[18];
    p.lfReference = values[19];
    p.clamp();
    engine.properties = p;
    engine.update(); // clamps again before deriving the coefficients
}

bool ReverbProcessor::setActive(bool on)
{
    active = on;
    if (on)
        initialize();
    return active;
}

void ReverbProcessor::setTrackValues(const quint32 *rowValues, int count, int serial)
{
    // A row with the same serial as the last one is ignored, and the serial is recorded even when
    // the values pointer is null.
    if (serial == lastSerial)
        return;
    lastSerial = serial;
    if (!rowValues)
        return;
    bool given = false;
    const int n = std::min(count, ParameterCount);
    for (int i = 0; i < n; ++i) {
        // Only the low byte counts, and 255 leaves the parameter as it is. Example: DecayTime byte
        // 127 becomes 0.1 + 127 / 254 * 19.9 = 10.05 s.
        const quint32 v = rowValues[i] & 0xFFu;
        if (v >= 255)
            continue;
        const Mapping &m = Parameters[i];
        values[i] = m.lo + v / 254.0 * (m.hi - m.lo);
        given = true;
    }
    // The engine is recomputed only when at least one byte in the row was not neutral.
    if (given)
        update();
}

void ReverbProcessor::process(AudioContext &context)
{
    initialize();
    double *block = context.data;
    if (!block)
        return;
    const std::size_t frames = context.frames;
    sanitizeBlock(block, frames, 1.0);
    // dryCopy only grows, so it is reallocated only when a block is larger than any block before
    // it.
    if (dryCopy.size() < frames)
        dryCopy.resize(frames, 0.0);
    std::copy(block, block + frames, dryCopy.begin());
    // The engine reads the copied input and writes the wet signal over block.
    engine.process(frames, dryCopy.data(), block); // renders longer blocks in pieces
    sanitizeBlock(block, frames, 1.0);
    const double mix = values[0];
    // Example: a mix of 0.3 gives 0.7 * dry + 0.3 * wet for each frame.
    for (std::size_t k = 0; k < frames; ++k)
        block[k] = dryCopy[k] * (1.0 - mix) + mix * block[k];
}

void ReverbProcessor::reset()
{
    // Does nothing until the engine has been configured.
    if (initialized)
        engine.reset();
}
