/*
 * Checks the cheap and the fancy reverb processor through the shared Processor interface: schemas,
 * sanitizing of dry input, wet impulse responses, how rows map to engine properties, repeated
 * serials, independence from block size, and reset. Helpers build a processor from its type name,
 * send a row of byte values with a serial, and render a buffer in place block by block, through a
 * new AudioContext each time. Each test sends its row before rendering. Some tests also read state
 * such as comb feedback or engine properties straight from the concrete classes.
 */
#include "common/TestMain.h"
#include "tracker/engine/processors/CheapReverbProcessor.h"
#include "tracker/engine/processors/ReverbProcessor.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Only the exact string "FancyReverb" selects ReverbProcessor; any other string, "CheapReverb"
// included, gives CheapReverbProcessor.
std::shared_ptr<Processor> makeReverb(const QString &type)
{
    if (type == QLatin1String("FancyReverb"))
        return std::make_shared<ReverbProcessor>();
    return std::make_shared<CheapReverbProcessor>();
}

// Runs input through the processor in blocks of blockSize frames.
std::vector<double> render(Processor &processor, std::vector<double> samples, std::size_t blockSize)
{
    // samples is a copy, so the processed copy is what is returned. The last block takes whatever
    // is left: 16484 frames in blocks of 1024 give sixteen full blocks and one of 100.
    for (std::size_t start = 0; start < samples.size(); start += blockSize) {
        AudioContext context;
        context.frames = std::min(blockSize, samples.size() - start);
        context.data = samples.data() + start;
        processor.process(context);
    }
    return samples;
}

// The row's length is passed as the value count, so a row may be shorter than the schema, as {254}
// is for the three-parameter cheap reverb.
void sendRow(Processor &processor, std::vector<quint32> row, int serial)
{
    processor.setTrackValues(row.data(), int(row.size()), serial);
}

std::vector<double> impulse(std::size_t frames)
{
    std::vector<double> v(frames, 0.0);
    v[0] = 1.0;
    return v;
}

} // namespace

class TestReverbProcessors : public QObject {
    Q_OBJECT

private slots:
    void schema_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("defaultValue");

        QTest::newRow("cheap decay") << "CheapReverb" << 0 << "Decay" << "Reverb decay time" << 128;
        QTest::newRow("cheap drywet") << "CheapReverb" << 1 << "DryWet"
                                      << "Dry/wet mix (0=dry, max=wet)" << 77;
        QTest::newRow("cheap damping") << "CheapReverb" << 2 << "Damping"
                                       << "High-frequency damping" << 128;

        const struct {
            const char *name;
            const char *description;
            int defaultByte;
        } fancy[] = {
            {"DryWet", "Dry/wet mix (0=dry, max=wet)", 76},
            {"Density", "Late reverb density", 254},
            {"Diffusion", "Echo diffusion/scattering", 254},
            {"Gain", "Master reverb gain", 81},
            {"GainHF", "High-frequency gain", 226},
            {"GainLF", "Low-frequency gain", 254},
            {"DecayTime", "Reverb tail length (0.1-20s)", 18},
            {"DecayHF", "HF decay ratio relative to base", 98},
            {"DecayLF", "LF decay ratio relative to base", 120},
            {"ReflGain", "Early reflections level", 4},
            {"ReflDelay", "Early reflections pre-delay (s)", 6},
            {"LateGain", "Late reverb level", 32},
            {"LateDelay", "Late reverb pre-delay (s)", 28},
            {"EchoTime", "Echo repeat interval (s)", 254},
            {"EchoDepth", "Echo prominence", 0},
            {"ModTime", "Chorus/vibrato rate (s)", 13},
            {"ModDepth", "Chorus depth", 0},
            {"AirAbsHF", "Distance HF rolloff", 240},
            {"HFRef", "HF crossover frequency (Hz)", 53},
            {"LFRef", "LF crossover frequency (Hz)", 60},
        };
        for (int i = 0; i < 20; ++i)
            QTest::addRow("fancy %s", fancy[i].name)
                << "FancyReverb" << i << fancy[i].name << fancy[i].description
                << fancy[i].defaultByte;
    }

    void schema()
    {
        QFETCH(QString, type);
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(int, defaultValue);

        auto processor = makeReverb(type);
        const Schema::Ptr s = processor->schema();
        // Every parameter must be a byte from 0 to 254 with 255 as neutral, which is the value
        // rows elsewhere send to leave a parameter alone.
        QCOMPARE(s->trackParameters.size(), 0);
        QCOMPARE(s->nodeParameters.size(), type == QLatin1String("FancyReverb") ? 20 : 3);
        const ParameterSchema::Ptr p = s->nodeParameters.at(index);
        QCOMPARE(p->valueType, ValueType::Byte);
        QCOMPARE(p->name, name);
        QCOMPARE(p->description, description);
        QCOMPARE(p->minimum, 0u);
        QCOMPARE(p->maximum, 254u);
        QCOMPARE(p->neutral, 255u);
        QCOMPARE(p->defaultValue, quint32(defaultValue));
        QVERIFY(!p->perNote);
        QCOMPARE(processor->character().typeID, type);
    }

    void dryOnlyPassesTheSanitizedInput_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("cheap") << "CheapReverb";
        QTest::newRow("fancy") << "FancyReverb";
    }

    void dryOnlyPassesTheSanitizedInput()
    {
        QFETCH(QString, type);
        auto processor = makeReverb(type);
        // DryWet 0: the second parameter of the cheap reverb, the first of the fancy one.
        if (type == QLatin1String("CheapReverb"))
            sendRow(*processor, {255, 0, 255}, 1);
        else
            sendRow(*processor, {0}, 1);
        // The expected values show the rule. Magnitudes above 1 clamp to ±1, NaN and both
        // infinities become 0, and 1e-20 and -1e-19 flush to 0 while 1e-17 passes, so the flush
        // threshold lies between 1e-19 and 1e-17.
        const double inf = std::numeric_limits<double>::infinity();
        const std::vector<double> in = {2.0, -3.0, 1e-20, -1e-19, std::nan(""), inf, -inf, 0.5,
                                        -0.25, 1e-17};
        const std::vector<double> expected = {1.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5, -0.25, 1e-17};
        const std::vector<double> out = render(*processor, in, in.size());
        for (std::size_t i = 0; i < in.size(); ++i)
            QCOMPARE(out[i], expected[i]);
    }

    void cheapWetImpulseLeavesTheShortestCombThroughBothAllpasses()
    {
        CheapReverbProcessor reverb;
        sendRow(reverb, {255, 254, 255}, 1); // fully wet
        const std::vector<double> out = render(reverb, impulse(2048), 2048);
        // DryWet 254 leaves no dry signal, so every frame before the first echo at 1422 must be
        // exactly zero; that echo is 1 × 1/4 × 0.5 × 0.5 = 0.0625.
        for (int i = 0; i < 1422; ++i)
            QCOMPARE(out[i], 0.0);
        // Comb output / 4, then 0.5 through each all-pass.
        QCOMPARE(out[1422], 0.0625);
    }

    // The reference is the Reverb engine driven directly, with the same template arguments, at
    // 44100 Hz and with default properties. Fully wet, the processor must match it sample for
    // sample, even though it renders four 1024-frame blocks against the engine's one 4096-frame
    // call. The first wet sample is frame 309.
    void fancyWetImpulseMatchesTheEngine()
    {
        ReverbProcessor reverb;
        QCOMPARE(reverb.values[0], 0.3); // exact default, not 76 / 254
        sendRow(reverb, {254}, 1);       // fully wet, row before the first block
        // The row is only stored here, and it must still be in force once rendering sets the
        // engine up.
        QVERIFY(!reverb.initialized);
        const std::vector<double> out = render(reverb, impulse(4096), 1024);

        audio::effects::Reverb<double, 1, 2048, 4> engine;
        engine.configure(audio::effects::AudioFormat{44100.0});
        engine.update();
        std::vector<double> expected(4096, 0.0);
        engine.process(expected.size(), impulse(4096).data(), expected.data());
        for (std::size_t i = 0; i < out.size(); ++i)
            QCOMPARE(out[i], expected[i]);
        QCOMPARE(out[308], 0.0);
        QVERIFY(out[309] != 0.0);
    }

    // With the default DryWet of 0.3, frame 0 is 0.8 × 0.7 = 0.56. Frame 1 is exactly zero, since
    // the first wet sample comes only at frame 309, as the wet impulse test shows.
    void fancyDefaultMixKeepsSeventyPercentDry()
    {
        ReverbProcessor reverb;
        std::vector<double> in(400, 0.0);
        in[0] = 0.8;
        const std::vector<double> out = render(reverb, in, in.size());
        QCOMPARE(out[0], 0.8 * 0.7);
        QCOMPARE(out[1], 0.0);
    }

    void fancyRowsSetEngineProperties_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("byte");
        QTest::addColumn<double>("expected");
        QTest::newRow("decay time max") << 6 << 254 << 20.0;
        QTest::newRow("decay time 0") << 6 << 0 << 0.1;
        QTest::newRow("reflections delay 127") << 10 << 127 << 0.15;
        QTest::newRow("hf reference 0") << 18 << 0 << 1000.0;
        QTest::newRow("air absorption max") << 17 << 254 << 1.0;
    }

    void fancyRowsSetEngineProperties()
    {
        QFETCH(int, index);
        QFETCH(int, byte);
        QFETCH(double, expected);
        ReverbProcessor reverb;
        // Every other value stays at the neutral 255. The extra bits 0xAB00 must be ignored, so
        // 0xAB00 | 127 still counts as 127.
        std::vector<quint32> row(20, 255);
        row[index] = quint32(byte) | 0xAB00u; // only the lowest byte counts
        sendRow(reverb, row, 5);
        QVERIFY(!reverb.engine.isConfigured());
        reverb.setActive(true); // initializes with the stored row
        QVERIFY(reverb.engine.isConfigured());
        const auto &p = reverb.engine.properties;
        // Listed in schema order so that actual[index] is the property the row changed; index 0,
        // DryWet, has no engine property and no data row uses it.
        const double actual[] = {0, p.density, p.diffusion, p.gain, p.gainHF, p.gainLF,
                                 p.decayTime, p.decayHFRatio, p.decayLFRatio, p.reflectionsGain,
                                 p.reflectionsDelay, p.lateGain, p.lateDelay, p.echoTime,
                                 p.echoDepth, p.modulationTime, p.modulationDepth,
                                 p.airAbsorptionGainHF, p.hfReference, p.lfReference};
        QVERIFY(std::fabs(actual[index] - expected) < 1e-12);
        // Everything else keeps its exact default.
        QCOMPARE(p.lateGain == 1.26 || index == 11, true);
        QCOMPARE(p.gain == 0.32 || index == 3, true);
    }

    // A row whose serial equals the last one applied is ignored, so the first row's values stay.
    // For the cheap reverb, byte 254 maps to 1.0 and byte 0 to 0.0.
    void repeatedSerialChangesNothing()
    {
        CheapReverbProcessor cheap;
        sendRow(cheap, {254, 0, 0}, 7);
        sendRow(cheap, {0, 254, 254}, 7);
        QCOMPARE(cheap.decay, 1.0);
        QCOMPARE(cheap.wet, 0.0);
        QCOMPARE(cheap.damping, 0.0);

        ReverbProcessor fancy;
        sendRow(fancy, {0}, 3);
        sendRow(fancy, {254}, 3);
        QCOMPARE(fancy.values[0], 0.0);
    }

    // The expected 0.725 is 0.5 + 0.45 × decay, with the decay of 0.5 in force at initialize. The
    // all-neutral row must not recompute the feedback. The Damping change does recompute it, now
    // with decay 0.2, giving 0.59. Decay 254 gives a decay of 1.0 and feedback of 0.95.
    void cheapNeutralRowKeepsTheFeedback()
    {
        CheapReverbProcessor reverb;
        reverb.initialize();
        reverb.decay = 0.2; // changed behind the row handling's back
        sendRow(reverb, {255, 255, 255}, 1);
        QCOMPARE(reverb.combFeedback[0], 0.5 + 0.45 * 0.5);
        sendRow(reverb, {255, 255, 100}, 2);
        QCOMPARE(reverb.combFeedback[3], 0.5 + 0.45 * 0.2);
        sendRow(reverb, {254}, 3);
        QCOMPARE(reverb.combFeedback[1], 0.95);
    }

    void blockSizesGiveTheSameOutput_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("cheap") << "CheapReverb";
        QTest::newRow("fancy") << "FancyReverb";
    }

    // The input is 16484 frames: 6000 of a 0.7-amplitude sine, then silence for the tail. Each
    // block size gets a fresh processor and the same row, and the 1024- and 8192-frame outputs
    // must equal the 64-frame one exactly.
    void blockSizesGiveTheSameOutput()
    {
        QFETCH(QString, type);
        std::vector<double> in(2 * 8192 + 100, 0.0);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = i < 6000 ? 0.7 * std::sin(0.02 * i) : 0.0;
        std::vector<double> reference;
        for (std::size_t blockSize : {64, 1024, 8192}) {
            auto processor = makeReverb(type);
            sendRow(*processor, {200, 200, 200}, 1);
            const std::vector<double> out = render(*processor, in, blockSize);
            if (reference.empty()) {
                reference = out;
                continue;
            }
            for (std::size_t i = 0; i < in.size(); ++i)
                QVERIFY2(out[i] == reference[i],
                         qPrintable(QStringLiteral("block %1 frame %2").arg(blockSize).arg(i)));
        }
    }

    void resetSilencesTheTail_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("cheap") << "CheapReverb";
        QTest::newRow("fancy") << "FancyReverb";
    }

    // Three values of 254 make both types fully wet, since DryWet is index 1 of the cheap reverb
    // and index 0 of the fancy one. Frame 100 of a silent render must be 0. Then 4096 frames of
    // constant 0.5 leave a tail still sounding 500 frames into silence, and reset must clear it
    // completely.
    void resetSilencesTheTail()
    {
        QFETCH(QString, type);
        auto processor = makeReverb(type);
        sendRow(*processor, {254, 254, 254}, 1);
        const std::vector<double> ringing = render(*processor, std::vector<double>(4096, 0.0), 4096);
        QCOMPARE(ringing[100], 0.0);
        render(*processor, std::vector<double>(4096, 0.5), 4096);
        const std::vector<double> tail = render(*processor, std::vector<double>(512, 0.0), 512);
        QVERIFY(tail[500] != 0.0);
        processor->reset();
        const std::vector<double> after = render(*processor, std::vector<double>(4096, 0.0), 4096);
        for (double v : after)
            QCOMPARE(v, 0.0);
    }
};

VANTOR_TEST_GUILESS_MAIN(TestReverbProcessors)
#include "tst_reverbdrums_reverbs.moc"
