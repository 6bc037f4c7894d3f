/*
 * Tests the ChannelStrip processor, which runs six impairment stages from one row of eight node
 * parameters. Strip output is compared bit for bit with the single processors from
 * ProcessorFactory given matching values. This shows that each stage gives its member's output and
 * fixes the stage order: attenuation before distortion, distortion before echo, echo before noise
 * and tone, noise and tone before clipping. Rows go through apply with explicit serials because,
 * unlike the single impairments, the strip ignores a row whose serial repeats. run feeds 256-frame
 * blocks.
 */
#include "common/TestMain.h"
#include "tracker/engine/processors/ChannelProcessors.h"
#include "tracker/engine/processors/ChannelStripProcessor.h"
#include "tracker/engine/processors/ProcessorFactory.h"

#include <QtTest>
#include <cmath>
#include <vector>

namespace {

using Samples = std::vector<double>;
using Row = QList<quint32>;

// Strip parameter order: Noise SNR, Echo Delay, Echo Gain, Distortion, Attenuation, Clipping,
// Tone Freq, Tone Ampl.
const Row neutralRow{255, 65535, 255, 255, 255, 255, 65535, 255};

// Starts from the all-neutral row and overrides by index, so only the named stages are switched
// on. A later pair wins if an index repeats.
Row stripRow(std::initializer_list<std::pair<int, quint32>> set)
{
    Row row = neutralRow;
    for (const auto &[index, value] : set)
        row[index] = value;
    return row;
}

// Processes a copy in 256-frame blocks and returns it.
Samples run(Processor &p, Samples samples)
{
    for (size_t start = 0; start < samples.size(); start += 256) {
        AudioContext block;
        block.data = samples.data() + start;
        block.frames = std::min<size_t>(256, samples.size() - start);
        p.process(block);
    }
    return samples;
}

void apply(Processor &p, const Row &row, int serial)
{
    p.setTrackValues(row.constData(), int(row.size()), serial);
}

// A sine with a slow swell, up to 1.3 so that clipping and distortion both have work.
Samples signal(size_t count)
{
    Samples s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = 1.3 * std::sin(0.031 * i) * (0.5 + 0.5 * std::sin(0.0007 * i));
    return s;
}

std::shared_ptr<Processor> strip()
{
    // A fresh strip on each call, so tests never share echo lines or noise state.
    return ProcessorFactory::instance().create(QStringLiteral("ChannelStrip"));
}

} // namespace

class TestChannelStrip : public QObject {
    Q_OBJECT
private slots:
    void registrationAndSchema();
    void neutralSettingsPassThrough_data();
    void neutralSettingsPassThrough();
    void oneStageEqualsItsMember_data();
    void oneStageEqualsItsMember();
    void stagesRunInOrder_data();
    void stagesRunInOrder();
    void attenuationComesBeforeClipping();
    void noiseAndToneAreNotEchoedButAreClipped();
    void rowsApplyOncePerSerial();
    void resetClearsOnlyTheEcho();
};

void TestChannelStrip::registrationAndSchema()
{
    const auto p = strip();
    QVERIFY(p);
    const ProcessorCharacter &c = p->character();
    QCOMPARE(c.typeID, QStringLiteral("ChannelStrip"));
    QVERIFY(c.takesAudioInput && c.givesAudioOutput && c.userCreatable && c.userVisible);
    QVERIFY(!c.intrinsicToSong && !c.intrinsicTrack);

    const Schema::Ptr schema = p->schema();
    QVERIFY(schema->trackParameters.isEmpty());
    const QStringList expected{
        "Noise SNR|B|0|White noise level (0=off, dB)", "Echo Delay|W|0|Echo delay (samples)",
        "Echo Gain|B|51|Echo reflection gain",        "Distortion|B|0|Speaker distortion (0=off)",
        "Attenuation|B|0|Volume loss dB (0=off)",     "Clipping|B|0|Clip threshold (0=off)",
        "Tone Freq|W|0|Interference tone Hz (0=off)", "Tone Ampl|B|0|Tone amplitude"};
    QCOMPARE(schema->nodeParameters.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QStringList f = expected.at(i).split(QLatin1Char('|'));
        const ParameterSchema::Ptr &ps = schema->nodeParameters.at(i);
        const bool word = f.at(1) == QLatin1String("W");
        QCOMPARE(ps->name, f.at(0));
        QCOMPARE(ps->valueType, word ? ValueType::Word : ValueType::Byte);
        QCOMPARE(ps->minimum, 0u);
        QCOMPARE(ps->maximum, word ? 65534u : 254u);
        // neutralRow holds exactly the neutral values, which is why applying it leaves a fresh
        // strip untouched.
        QCOMPARE(ps->neutral, neutralRow.at(i));
        QCOMPARE(ps->defaultValue, f.at(2).toUInt());
        QCOMPARE(ps->description, f.at(3));
        QVERIFY(!ps->perNote);
    }

    // Unlike the single impairments the strip keeps its active flag.
    QVERIFY(p->setActive(true));
    QVERIFY(p->active);
}

void TestChannelStrip::neutralSettingsPassThrough_data()
{
    QTest::addColumn<Row>("row");
    // Defaults set every switch to 0 with Echo Gain 51. The amounts-without-switches row sets Echo
    // Gain and Tone Ampl but leaves Delay and Freq neutral, so neither stage starts.
    QTest::newRow("defaults") << Row{0, 0, 51, 0, 0, 0, 0, 0};
    QTest::newRow("neutral") << neutralRow;
    QTest::newRow("amounts without switches") << Row{255, 65535, 254, 255, 255, 255, 65535, 254};
    // Sixteen values split into two rows: the first turns every stage on, and the second, with a
    // new serial, turns them off.
    QTest::newRow("everything on, then off")
        << Row{100, 500, 200, 100, 100, 100, 1000, 100, 0, 0, 51, 0, 0, 0, 0, 0};
}

void TestChannelStrip::neutralSettingsPassThrough()
{
    QFETCH(Row, row);
    const auto p = strip();
    if (row.size() > 8) {
        apply(*p, row.mid(0, 8), 1);
        apply(*p, row.mid(8), 2);
    } else {
        apply(*p, row, 1);
    }
    const Samples input = signal(5000);
    // Exact equality: an off stage must not even add rounding.
    QCOMPARE(run(*p, input), input);
}

void TestChannelStrip::oneStageEqualsItsMember_data()
{
    QTest::addColumn<Row>("row");
    QTest::addColumn<QString>("member");
    QTest::addColumn<Row>("memberRow");
    // Noise matches bit for bit only because the strip's noise stage and a fresh ChNoise produce
    // the same sequence.
    QTest::newRow("noise") << stripRow({{0, 90}}) << "ChNoise" << Row{90};
    QTest::newRow("echo") << stripRow({{1, 20000}, {2, 180}}) << "ChEcho" << Row{20000, 180};
    QTest::newRow("echo at default gain") << stripRow({{1, 3000}, {2, 51}}) << "ChEcho"
                                          << Row{3000, 51};
    QTest::newRow("distortion") << stripRow({{3, 200}}) << "ChDistortion" << Row{200};
    QTest::newRow("attenuation") << stripRow({{4, 60}}) << "ChAttenuation" << Row{60};
    QTest::newRow("clipping") << stripRow({{5, 120}}) << "ChClipping" << Row{120};
    QTest::newRow("tone") << stripRow({{6, 4000}, {7, 90}}) << "ChTone" << Row{4000, 90};
}

void TestChannelStrip::oneStageEqualsItsMember()
{
    QFETCH(Row, row);
    QFETCH(QString, member);
    QFETCH(Row, memberRow);

    const auto p = strip();
    const auto single = ProcessorFactory::instance().create(member);
    QVERIFY(single);
    apply(*p, row, 1);
    apply(*single, memberRow, 1);
    const Samples input = signal(20000);
    const Samples out = run(*p, input);
    // Guards against a row that changed nothing, which would make the equality trivial.
    QVERIFY(out != input);
    QCOMPARE(out, run(*single, input));
}

void TestChannelStrip::stagesRunInOrder_data()
{
    // Two stages of the strip give what the two single processors give one after the other.
    QTest::addColumn<Row>("row");
    QTest::addColumn<QString>("first");
    QTest::addColumn<Row>("firstRow");
    QTest::addColumn<QString>("second");
    QTest::addColumn<Row>("secondRow");
    // Index order in stripRow does not matter. The strip's own stage order decides, and it must
    // match the order named in each row.
    QTest::newRow("attenuation, distortion") << stripRow({{4, 30}, {3, 254}}) << "ChAttenuation"
                                             << Row{30} << "ChDistortion" << Row{254};
    QTest::newRow("distortion, echo") << stripRow({{3, 254}, {1, 4000}, {2, 200}})
                                      << "ChDistortion" << Row{254} << "ChEcho" << Row{4000, 200};
    QTest::newRow("echo, noise") << stripRow({{1, 4000}, {2, 254}, {0, 10}}) << "ChEcho"
                                 << Row{4000, 254} << "ChNoise" << Row{10};
    QTest::newRow("tone, clipping") << stripRow({{6, 900}, {7, 254}, {5, 100}}) << "ChTone"
                                    << Row{900, 254} << "ChClipping" << Row{100};
}

void TestChannelStrip::stagesRunInOrder()
{
    QFETCH(Row, row);
    QFETCH(QString, first);
    QFETCH(Row, firstRow);
    QFETCH(QString, second);
    QFETCH(Row, secondRow);

    const auto p = strip();
    apply(*p, row, 1);
    const auto a = ProcessorFactory::instance().create(first);
    const auto b = ProcessorFactory::instance().create(second);
    apply(*a, firstRow, 1);
    apply(*b, secondRow, 1);
    const Samples input = signal(8000);
    // a and b are fresh, so their noise sequence and echo line start as the strip's do.
    QCOMPARE(run(*p, input), run(*b, run(*a, input)));
}

void TestChannelStrip::attenuationComesBeforeClipping()
{
    const auto p = strip();
    apply(*p, stripRow({{4, 254}, {5, 1}}), 1); // -40 dB, then clip at 0.0537
    const double threshold = 1.0 / 254.0 * 0.95 + 0.05;
    const Samples out = run(*p, Samples{5.0, -5.0, 6.0, -6.0, 1.0});
    // 5.0 attenuated to 0.05 is under the threshold and passes. Clipping first would have given
    // about 0.00054.
    QVERIFY(std::fabs(out[0] - 0.05) < 1e-12);
    QVERIFY(std::fabs(out[1] + 0.05) < 1e-12);
    // 6.0 becomes 0.06, above the threshold, so it is clipped to it exactly.
    QCOMPARE(out[2], threshold);
    QCOMPARE(out[3], -threshold);
    QVERIFY(std::fabs(out[4] - 0.01) < 1e-12);
}

void TestChannelStrip::noiseAndToneAreNotEchoedButAreClipped()
{
    // Full-level echo over silence: only the tone comes out, exactly as the tone alone.
    const auto p = strip();
    apply(*p, stripRow({{1, 300}, {2, 254}, {6, 5000}, {7, 200}}), 1);
    const auto tone = ProcessorFactory::instance().create(QStringLiteral("ChTone"));
    apply(*tone, Row{5000, 200}, 1);
    const Samples silence(3000, 0.0);
    // With delay 300, that is 21 samples, an echoed tone would differ from the tone alone from
    // sample 21 on. Equality shows the tone enters after the echo.
    QCOMPARE(run(*p, silence), run(*tone, silence));

    // Loud noise followed by the lowest clip threshold never leaves the threshold.
    const auto noisy = strip();
    // SNR 1 gives noise of about 0.87 RMS, far above the 0.0537 threshold.
    apply(*noisy, stripRow({{0, 1}, {5, 1}}), 1);
    const double threshold = 1.0 / 254.0 * 0.95 + 0.05;
    int atThreshold = 0;
    for (double v : run(*noisy, silence)) {
        QVERIFY(std::fabs(v) <= threshold);
        atThreshold += std::fabs(v) == threshold;
    }
    // More than two thirds of the 3000 samples sit on the threshold, so clipping runs after the
    // noise is added.
    QVERIFY(atThreshold > 2000);
}

void TestChannelStrip::rowsApplyOncePerSerial()
{
    const auto p = strip();
    apply(*p, stripRow({{4, 127}}), 7);
    apply(*p, stripRow({{4, 254}}), 7); // same serial: ignored
    // Serial 7 kept 127: -20 dB, a factor of 0.1.
    QVERIFY(std::fabs(run(*p, Samples{1.0})[0] - 0.1) < 1e-12);
    apply(*p, stripRow({{4, 254}}), 8);
    QVERIFY(std::fabs(run(*p, Samples{1.0})[0] - 0.01) < 1e-12);

    // Node value updates carry fresh serials and are each applied.
    p->setNodeValue(4, 0);
    // Attenuation 0 switches the stage off, giving exactly 1.
    QCOMPARE(run(*p, Samples{1.0})[0], 1.0);
    p->setNodeValue(4, 127);
    QVERIFY(std::fabs(run(*p, Samples{1.0})[0] - 0.1) < 1e-12);
}

void TestChannelStrip::resetClearsOnlyTheEcho()
{
    const auto p = strip();
    apply(*p, stripRow({{1, 1000}, {2, 254}, {4, 127}}), 1); // echo after 68 samples, -20 dB
    Samples in(10, 0.0);
    in[0] = 1.0;
    // Ten samples leave the impulse in the line, its echo still 58 samples away.
    run(*p, in);
    p->reset();
    const Samples out = run(*p, Samples(100, 0.0));
    // The pending echo must be gone after reset.
    QCOMPARE(out, Samples(100, 0.0));
    // Attenuation still gives 0.1, so reset keeps the settings and clears only the echo line.
    QVERIFY(std::fabs(run(*p, Samples{1.0})[0] - 0.1) < 1e-12);
}

VANTOR_TEST_GUILESS_MAIN(TestChannelStrip)
#include "tst_channel_strip.moc"
