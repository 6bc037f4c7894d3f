/*
 * Tests the Taiko and Kagura Suzu processors, and two DSP units they are built from: a modal
 * resonator and a DC blocker. A Taiko row carries six node values, then Note, Velocity and
 * Position. A Kagura Suzu row carries four node values, then Note, Velocity and Mode. taikoRow and
 * suzuRow build those rows with neutral node values, and sendRow hands them to setTrackValues with
 * a serial. The checks read the processors' public members directly after a row or a render: the
 * membrane grid, body modes, strike and shake levels, and bead cluster. Output is also compared
 * across block sizes.
 */
#include "common/TestMain.h"
#include "tracker/engine/dsp/DcBlockerUnit.h"
#include "tracker/engine/processors/KaguraSuzuProcessor.h"
#include "tracker/engine/dsp/ModalResonator.h"
#include "tracker/engine/processors/TaikoProcessor.h"

#include <QtTest>

#include <cmath>
#include <memory>
#include <numbers>
#include <set>
#include <vector>

namespace {

// Renders in blockSize steps into a zeroed buffer; the last block takes the remainder.
std::vector<double> render(Processor &processor, std::size_t frames, std::size_t blockSize)
{
    std::vector<double> samples(frames, 0.0);
    for (std::size_t start = 0; start < frames; start += blockSize) {
        AudioContext context;
        context.frames = std::min(blockSize, frames - start);
        context.data = samples.data() + start;
        processor.process(context);
    }
    return samples;
}

void sendRow(Processor &processor, std::vector<quint32> row, int serial)
{
    processor.setTrackValues(row.data(), int(row.size()), serial);
}

// Taiko rows: six node values, then Note, Velocity, Position.
std::vector<quint32> taikoRow(quint32 note, quint32 velocity = 255, quint32 position = 128)
{
    // 128 is the neutral of all six Taiko node parameters, so these rows change no settings.
    return {128, 128, 128, 128, 128, 128, note, velocity, position};
}

// Kagura Suzu rows: Bells, Brightness, Decay, BellSize, then Note, Velocity, Mode.
std::vector<quint32> suzuRow(quint32 note, quint32 velocity = 255, quint32 mode = 2)
{
    // 12 is the Bells neutral and 128 the neutral of the other three. The default mode 2 is the
    // Mode switch's neutral.
    return {12, 128, 128, 128, note, velocity, mode};
}

// Rings of the membrane that hold a non-zero displacement.
std::set<int> displacedRings(const CircularMembrane &m)
{
    // Each ring's cells occupy ringCells[r] slots from ringStart[r]; the set records a ring once
    // however many of its cells moved.
    std::set<int> rings;
    for (int r = 0; r < m.rings; ++r)
        for (int j = 0; j < m.ringCells[r]; ++j)
            if (m.now[m.ringStart[r] + j] != 0.0)
                rings.insert(r);
    return rings;
}

// One expected schema entry; track chooses the track list or the node list.
struct ParameterRow {
    bool track;
    int index;
    ValueType type;
    const char *name;
    quint32 minimum, maximum, neutral, defaultValue;
    const char *description;
};

void checkSchema(const Schema::Ptr &s, const std::vector<ParameterRow> &table)
{
    for (const ParameterRow &row : table) {
        const auto &list = row.track ? s->trackParameters : s->nodeParameters;
        // The index is checked first so a missing parameter fails here rather than in at().
        QVERIFY(row.index < list.size());
        const ParameterSchema::Ptr p = list.at(row.index);
        QCOMPARE(p->name, QString::fromLatin1(row.name));
        QCOMPARE(p->valueType, row.type);
        QCOMPARE(p->minimum, row.minimum);
        QCOMPARE(p->maximum, row.maximum);
        QCOMPARE(p->neutral, row.neutral);
        QCOMPARE(p->defaultValue, row.defaultValue);
        QCOMPARE(p->description, QString::fromLatin1(row.description));
        QVERIFY(!p->perNote);
    }
}

} // namespace

class TestPercussion : public QObject {
    Q_OBJECT

private slots:
    void resonatorModeRingsAtItsFrequencyAndTime()
    {
        // addMode takes a frequency, a ring time in seconds and a gain, here 441 Hz, 0.5 s and
        // 0.3.
        ModalResonator resonator(44100.0);
        resonator.addMode(441.0, 0.5, 0.3);
        // Impulse response of a two-pole resonator: g rho^n sin((n + 1) w) / sin w.
        const double w = 2.0 * std::numbers::pi * 441.0 / 44100.0;
        // The pole radius drops 60 dB (to 0.001) over the ring time, 0.5 s = 22050 samples, which
        // is exactly how long the loop runs.
        const double rho = std::pow(0.001, 1.0 / (44100.0 * 0.5));
        for (int n = 0; n < 22050; ++n) {
            const double y = resonator.process(n == 0 ? 1.0 : 0.0);
            const double expected = 0.3 * std::pow(rho, n) * std::sin((n + 1) * w) / std::sin(w);
            QVERIFY2(std::fabs(y - expected) < 1e-9, qPrintable(QString::number(n)));
        }
        // clearState zeroes the filter memory, so the next tick outputs 0.
        resonator.clearState();
        QCOMPARE(resonator.tick(), 0.0);

        ModalResonator dead(44100.0);
        // A ring time of 0 gives zero feedback coefficients.
        dead.addMode(100.0, 0.0, 1.0); // no ring time: no resonance
        QCOMPARE(dead.modes.front().a1, 0.0);
        QCOMPARE(dead.modes.front().a2, 0.0);
    }

    void dcBlockerStepDecaysWithItsPole()
    {
        // A constant input of 1 through a blocker with pole 0.995 gives 1, 0.995, 0.995², and so
        // on.
        DcBlockerUnit blocker(0.995);
        for (int n = 0; n < 2000; ++n)
            QVERIFY(std::fabs(blocker.process(1.0) - std::pow(0.995, n)) < 1e-12);
    }

    void taikoSchema()
    {
        TaikoProcessor taiko;
        const Schema::Ptr s = taiko.schema();
        // Taiko has six node parameters and three track parameters; Note and Velocity use 255 as
        // neutral.
        QCOMPARE(s->nodeParameters.size(), 6);
        QCOMPARE(s->trackParameters.size(), 3);
        checkSchema(s, {
            {false, 0, ValueType::Byte, "Tension", 0, 255, 128, 128, "Membrane tension (pitch)"},
            {false, 1, ValueType::Byte, "Size", 0, 255, 128, 160, "Drum size / body resonance"},
            {false, 2, ValueType::Byte, "Damping", 0, 255, 128, 96,
             "Head damping (low=short, high=long)"},
            {false, 3, ValueType::Byte, "Gain", 0, 255, 128, 64, "Output gain"},
            {false, 4, ValueType::Byte, "BodyDecay", 0, 255, 128, 88, "Body resonance ring time"},
            {false, 5, ValueType::Byte, "Nonlinear", 0, 255, 128, 128, "Pitch drop on hard hits"},
            {true, 0, ValueType::MidiNote, "Note", 0, 255, 255, 255, "Trigger note"},
            {true, 1, ValueType::Byte, "Velocity", 0, 255, 255, 128, "Strike velocity"},
            {true, 2, ValueType::Byte, "Position", 0, 255, 128, 64,
             "Strike position (centre to edge)"},
        });
        QCOMPARE(taiko.character().typeID, QStringLiteral("Taiko"));
    }

    void membraneGrid()
    {
        TaikoProcessor taiko;
        const CircularMembrane &m = taiko.membrane;
        // Ring 11 ends exactly at cell 397 (331 + 66), so it is the outermost ring.
        QCOMPARE(m.cellCount, 397);
        QCOMPARE(m.ringStart[11], 331);
        QCOMPARE(m.ringCells[11], 66);
        QCOMPARE(m.pickupRing, 5);
        // With neutral settings the coefficient is 0.8 * 1² * 0.25 = 0.2.
        QCOMPARE(m.waveCoefficient, 0.2);
    }

    void taikoNodeValues_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("byte");
        QTest::addColumn<double>("tension");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("damping");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("nonlinear");

        // Each row sets one slot and expects the whole resulting state. Neutral is 0.8 tension,
        // 0.45 size, 0.9994 damping, 0.005 gain and 8 for nonlinear. At the extremes, tension goes
        // from 0.2 to 1.8, size is 0.15 at 0, damping is 0.9999 at 255, gain is 0.02 at 255, and
        // nonlinear is 16 at 255.
        QTest::newRow("all neutral") << 0 << 128 << 0.8 << 0.45 << 0.9994 << 0.005 << 8.0;
        QTest::newRow("tension max") << 0 << 255 << 1.8 << 0.45 << 0.9994 << 0.005 << 8.0;
        QTest::newRow("tension 0") << 0 << 0 << 0.2 << 0.45 << 0.9994 << 0.005 << 8.0;
        QTest::newRow("size 0") << 1 << 0 << 0.8 << 0.15 << 0.9994 << 0.005 << 8.0;
        QTest::newRow("damping max") << 2 << 255 << 0.8 << 0.45 << 0.9999 << 0.005 << 8.0;
        QTest::newRow("gain max") << 3 << 255 << 0.8 << 0.45 << 0.9994 << 0.02 << 8.0;
        QTest::newRow("nonlinear max") << 5 << 255 << 0.8 << 0.45 << 0.9994 << 0.005 << 16.0;
    }

    void taikoNodeValues()
    {
        QFETCH(int, index);
        QFETCH(int, byte);
        QFETCH(double, tension);
        QFETCH(double, size);
        QFETCH(double, damping);
        QFETCH(double, gain);
        QFETCH(double, nonlinear);
        TaikoProcessor taiko;
        // Note 255 is neutral, so no strike happens and only settings change.
        std::vector<quint32> row = taikoRow(255);
        row[index] = quint32(byte);
        sendRow(taiko, row, 1);
        QVERIFY(std::fabs(taiko.membrane.tension - tension) < 1e-12);
        QVERIFY(std::fabs(taiko.membrane.size - size) < 1e-12);
        QVERIFY(std::fabs(taiko.membrane.damping - damping) < 1e-12);
        QVERIFY(std::fabs(taiko.gain - gain) < 1e-12);
        QVERIFY(std::fabs(taiko.membrane.nonlinear - nonlinear) < 1e-12);
        // The coefficient is tension * (0.45 / size)² * 0.25, capped at 0.45.
        const double k = 0.45 / size;
        QVERIFY(std::fabs(taiko.membrane.waveCoefficient - std::min(0.45, tension * k * k * 0.25))
                < 1e-12);
    }

    // At tension 1.8 and size 0.15, k = 3 and 1.8 * 9 * 0.25 = 4.05, so the cap of 0.45 applies.
    void taikoWaveCoefficientIsLimited()
    {
        TaikoProcessor taiko;
        std::vector<quint32> row = taikoRow(255);
        row[0] = 255; // tension 1.8
        row[1] = 0;   // size 0.15
        sendRow(taiko, row, 1);
        QCOMPARE(taiko.membrane.waveCoefficient, 0.45);
    }

    void taikoBodyDecayRebuildsTheModes()
    {
        TaikoProcessor taiko;
        // The body has five modes; a2 is the squared pole radius of the first one.
        QCOMPARE(int(taiko.body.modes.size()), 5);
        const double before = taiko.body.modes[0].a2;
        std::vector<quint32> row = taikoRow(255);
        row[4] = 255; // body decay 3.0: longer ring, larger pole radius
        sendRow(taiko, row, 1);
        QCOMPARE(int(taiko.body.modes.size()), 5);
        // Body decay 255 gives a ring time of 0.25 * 3.0 = 0.75 s, which is 33075 samples.
        const double rho = std::pow(0.001, 1.0 / (44100.0 * 0.25 * 3.0));
        QVERIFY(std::fabs(taiko.body.modes[0].a2 - rho * rho) < 1e-12);
        QVERIFY(taiko.body.modes[0].a2 > before);
    }

    void taikoShortRowOnlyRecordsItsSerial()
    {
        TaikoProcessor taiko;
        // Eight values instead of nine: the row only updates lastSerial and leaves tension and
        // strike untouched.
        std::vector<quint32> shortRow = {255, 0, 0, 0, 0, 0, 60, 200};
        sendRow(taiko, shortRow, 4);
        QCOMPARE(taiko.lastSerial, 4);
        QCOMPARE(taiko.membrane.tension, 0.8);
        QCOMPARE(taiko.strikeLevel, 0.0);
        // The same serial is now ignored, even with a full row.
        sendRow(taiko, taikoRow(60), 4);
        QCOMPARE(taiko.strikeLevel, 0.0);
        sendRow(taiko, taikoRow(60), 5);
        // Velocity 255 is neutral and strikes at 0.5; other velocities strike at v / 255.
        QCOMPARE(taiko.strikeLevel, 0.5); // velocity 255 strikes at 0.5
    }

    void taikoStrikePosition_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QList<int>>("rings");
        // Bump radius max(1, 12 * 0.18) = 2.16 around radius 11 * position.
        QTest::newRow("centre, only inner rings") << 0 << QList<int>{1, 2};
        QTest::newRow("neutral strikes at 0.3") << 128 << QList<int>{2, 3, 4, 5};
        QTest::newRow("edge, on the rim") << 255 << QList<int>{9, 10, 11};
    }

    void taikoStrikePosition()
    {
        QFETCH(int, position);
        QFETCH(QList<int>, rings);
        TaikoProcessor taiko;
        sendRow(taiko, taikoRow(60, 200, quint32(position)), 1);
        const std::set<int> displaced = displacedRings(taiko.membrane);
        QCOMPARE(QList<int>(displaced.begin(), displaced.end()), rings);
        // Velocity 200 gives a strike level of 200 / 255.
        QCOMPARE(taiko.strikeLevel, 200 / 255.0);
        QCOMPARE(taiko.membrane.now[0], 0.0); // the centre cell is never struck
    }

    void taikoNoteOffChokesTheHead()
    {
        TaikoProcessor taiko;
        // Note-off 254 chokes the head by setting damping to 0.9.
        sendRow(taiko, taikoRow(254), 1);
        QCOMPARE(taiko.membrane.damping, 0.9);
        sendRow(taiko, taikoRow(60), 2);
        QCOMPARE(taiko.membrane.damping, 0.9); // stays until a Damping value arrives
        render(taiko, 2048, 2048);
        double peak = 0.0;
        for (double v : taiko.membrane.now)
            peak = std::max(peak, std::fabs(v));
        // At a damping of 0.9 per frame, 2048 frames leave the head far below 1e-20.
        QVERIFY(peak < 1e-20);
    }

    void taikoIsSilentUntilStruckAndStaysBounded()
    {
        TaikoProcessor taiko;
        for (double v : render(taiko, 4096, 1024))
            QCOMPARE(v, 0.0);
        // The hardest setting the rows allow.
        sendRow(taiko, {255, 0, 254, 255, 255, 255, 60, 254, 128}, 1);
        for (int serial = 2; serial < 40; ++serial) {
            // 38 more hard strikes walk the position from 12 to 234. After each 512-frame block
            // the output stays within ±1 and the membrane within ±2.
            sendRow(taiko, {128, 128, 128, 128, 128, 128, 60, 254, quint32(serial * 6)}, serial);
            for (double v : render(taiko, 512, 512))
                QVERIFY(std::isfinite(v) && v >= -1.0 && v <= 1.0);
            for (double v : taiko.membrane.now)
                QVERIFY(v >= -2.0 && v <= 2.0);
        }
    }

    void taikoStrikeRingsAndNoiseBurstFades()
    {
        TaikoProcessor taiko;
        sendRow(taiko, taikoRow(60, 255, 128), 1);
        const std::vector<double> out = render(taiko, 8192, 1024);
        double early = 0.0, late = 0.0;
        for (int i = 0; i < 1024; ++i)
            early = std::max(early, std::fabs(out[i]));
        for (int i = 7168; i < 8192; ++i)
            late = std::max(late, std::fabs(out[i]));
        QVERIFY(early > 0.0);
        QVERIFY(late < early);
        // 60 dB in 8 ms per sample of the noise burst.
        QVERIFY(std::fabs(taiko.strikeLevel - 0.5 * std::pow(0.001, 125.0 * 8192 / 44100.0))
                < 1e-15);
    }

    void taikoHeadDiesAway_data()
    {
        QTest::addColumn<int>("tension");
        QTest::addColumn<int>("damping");
        QTest::newRow("defaults") << 128 << 128;
        QTest::newRow("tightest, longest") << 255 << 254;
        QTest::newRow("loosest") << 0 << 128;
    }

    void taikoHeadDiesAway()
    {
        QFETCH(int, tension);
        QFETCH(int, damping);
        TaikoProcessor taiko;
        std::vector<quint32> row = taikoRow(60, 254, 128);
        row[0] = quint32(tension);
        row[2] = quint32(damping);
        sendRow(taiko, row, 1);
        // Three seconds: the last 0.1 s must be more than 60 dB below the first 0.1 s, and the
        // head must have settled below 1e-3.
        const std::vector<double> out = render(taiko, 3 * 44100, 4096);
        double early = 0.0, late = 0.0;
        for (int i = 0; i < 4410; ++i)
            early = std::max(early, std::fabs(out[i]));
        for (std::size_t i = out.size() - 4410; i < out.size(); ++i)
            late = std::max(late, std::fabs(out[i]));
        QVERIFY(early > 0.0);
        QVERIFY2(late < early * 1e-3, qPrintable(QStringLiteral("%1 %2").arg(early).arg(late)));
        double head = 0.0;
        for (double v : taiko.membrane.now)
            head = std::max(head, std::fabs(v));
        QVERIFY2(head < 1e-3, qPrintable(QString::number(head)));
    }

    void taikoResetSilences()
    {
        TaikoProcessor taiko;
        std::vector<quint32> row = taikoRow(60);
        row[2] = 200;
        sendRow(taiko, row, 1);
        render(taiko, 500, 500);
        taiko.reset();
        for (double v : render(taiko, 2048, 2048))
            QCOMPARE(v, 0.0);
        // Damping 200 maps to 200 / 255 * 0.0499 + 0.95 ≈ 0.9891; reset silences the drum but
        // keeps this setting.
        QCOMPARE(taiko.membrane.damping, 200 / 255.0 * 0.0499 + 0.95); // parameters stay
    }

    void suzuSchema()
    {
        KaguraSuzuProcessor suzu;
        const Schema::Ptr s = suzu.schema();
        // Bells range from 3 to 24 with 12 as neutral. Mode is a switch with maximum 1 and neutral
        // 2.
        QCOMPARE(s->nodeParameters.size(), 4);
        QCOMPARE(s->trackParameters.size(), 3);
        checkSchema(s, {
            {false, 0, ValueType::Byte, "Bells", 3, 24, 12, 12, "Number of bells in cluster"},
            {false, 1, ValueType::Byte, "Brightness", 0, 255, 128, 128,
             "Bell brightness / high partial mix"},
            {false, 2, ValueType::Byte, "Decay", 0, 255, 128, 160, "Ring-out decay time"},
            {false, 3, ValueType::Byte, "BellSize", 0, 255, 128, 128,
             "Bell size (low=large/deep, high=tiny/bright)"},
            {true, 0, ValueType::MidiNote, "Note", 0, 255, 255, 255, "Trigger note"},
            {true, 1, ValueType::Byte, "Velocity", 0, 255, 255, 128, "Shake/strike intensity"},
            {true, 2, ValueType::Switch, "Mode", 0, 1, 2, 0, "Shake (0) vs Strike (1)"},
        });
        QCOMPARE(suzu.character().typeID, QStringLiteral("Kagura Suzu"));
    }

    void suzuNodeValues_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("beads");
        QTest::addColumn<double>("gainDb");
        QTest::addColumn<double>("decaySeconds");
        QTest::addColumn<int>("modes");

        // Bells are clamped to 3..24, so 200 gives 24 and 0 gives 3. Brightness maps 0..255 onto
        // 0..6 dB. Decay 0 gives 3.3 s and 255 gives 0.3 s, with 1.5 s left by the neutral value.
        QTest::newRow("all neutral") << 0 << 12 << 12 << 3.0 << 1.5 << 15;
        QTest::newRow("bells 5") << 0 << 5 << 5 << 3.0 << 1.5 << 15;
        QTest::newRow("bells 24") << 0 << 24 << 24 << 3.0 << 1.5 << 15;
        QTest::newRow("bells above range") << 0 << 200 << 24 << 3.0 << 1.5 << 15;
        QTest::newRow("bells below range") << 0 << 0 << 3 << 3.0 << 1.5 << 15;
        QTest::newRow("brightness max") << 1 << 255 << 12 << 6.0 << 1.5 << 15;
        QTest::newRow("brightness 0") << 1 << 0 << 12 << 0.0 << 1.5 << 15;
        QTest::newRow("decay 0") << 2 << 0 << 12 << 3.0 << 3.3 << 15;
        QTest::newRow("decay max") << 2 << 255 << 12 << 3.0 << 0.3 << 15;
        // Scale 4: modes up to 4880 Hz stay below 0.45 * 44100 = 19845 Hz.
        QTest::newRow("bell size max") << 3 << 255 << 12 << 3.0 << 1.5 << 9;
        QTest::newRow("bell size 0") << 3 << 0 << 12 << 3.0 << 1.5 << 15;
    }

    void suzuNodeValues()
    {
        QFETCH(int, index);
        QFETCH(int, byte);
        QFETCH(int, beads);
        QFETCH(double, gainDb);
        QFETCH(double, decaySeconds);
        QFETCH(int, modes);
        KaguraSuzuProcessor suzu;
        // Note 255 is neutral, so only the node slot in the row takes effect.
        std::vector<quint32> row = suzuRow(255);
        row[index] = quint32(byte);
        sendRow(suzu, row, 1);
        QCOMPARE(suzu.cluster.beads, beads);
        QVERIFY(std::fabs(suzu.presence.gainDb - gainDb) < 1e-12);
        // energyDecay is the per-frame factor that drops 60 dB over the decay time.
        QVERIFY(std::fabs(suzu.cluster.energyDecay - std::pow(0.001, 1.0 / (44100.0 * decaySeconds)))
                < 1e-15);
        QCOMPARE(int(suzu.cluster.bells.modes.size()), modes);
    }

    void suzuNotes_data()
    {
        QTest::addColumn<int>("velocity");
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("energy");
        QTest::addColumn<double>("shakeLevel");

        // A strike with neutral velocity gives an energy of 3.0 for twelve beads. Mode 2 (neutral)
        // strikes like mode 1. A shake gives a shake level of velocity / 255, for example 204 /
        // 255 = 0.8, with no direct energy.
        QTest::newRow("strike, neutral velocity 0.5") << 255 << 1 << 12 * 0.25 << 0.0;
        QTest::newRow("neutral mode strikes") << 255 << 2 << 12 * 0.25 << 0.0;
        QTest::newRow("shake") << 204 << 0 << 0.0 << 0.8;
        QTest::newRow("shake at velocity 0") << 0 << 0 << 0.0 << 0.0;
    }

    void suzuNotes()
    {
        QFETCH(int, velocity);
        QFETCH(int, mode);
        QFETCH(double, energy);
        QFETCH(double, shakeLevel);
        KaguraSuzuProcessor suzu;
        sendRow(suzu, suzuRow(60, quint32(velocity), quint32(mode)), 1);
        QCOMPARE(suzu.cluster.energy, energy);
        QCOMPARE(suzu.shakeLevel, shakeLevel);
    }

    void suzuShortRowAndNoteOff()
    {
        KaguraSuzuProcessor suzu;
        // Six values instead of seven: the row only updates the serial, so Bells stays 12 despite
        // the 5.
        sendRow(suzu, {5, 128, 128, 128, 60, 255}, 3);
        QCOMPARE(suzu.lastSerial, 3);
        QCOMPARE(suzu.cluster.beads, 12);
        QCOMPARE(suzu.cluster.energy, 0.0);

        // Shake with neutral velocity gives a shake level of 0.5.
        sendRow(suzu, suzuRow(60, 255, 0), 4);
        QCOMPARE(suzu.shakeLevel, 0.5);
        render(suzu, 2000, 500);
        const double energy = suzu.cluster.energy;
        QVERIFY(energy > 0.0);
        // A note-off stops the shaking but leaves the stored energy to ring on.
        sendRow(suzu, suzuRow(254), 5);
        QCOMPARE(suzu.shakeLevel, 0.0);
        QCOMPARE(suzu.cluster.energy, energy); // what is there rings on
    }

    void suzuSilentUntilNoteThenRingsOut()
    {
        KaguraSuzuProcessor suzu;
        for (double v : render(suzu, 4096, 1024))
            QCOMPARE(v, 0.0);
        // A strike rendered for one second: the last 0.1 s must be quieter than the first 0.1 s.
        sendRow(suzu, suzuRow(60, 255, 1), 1);
        const std::vector<double> out = render(suzu, 44100, 1024);
        auto peak = [&](int from, int to) {
            double p = 0.0;
            for (int i = from; i < to; ++i)
                p = std::max(p, std::fabs(out[i]));
            return p;
        };
        QVERIFY(peak(0, 4410) > 0.0);
        QVERIFY(peak(39690, 44100) < peak(0, 4410));
    }

    void blockSizesGiveTheSameOutput_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("taiko") << "Taiko";
        QTest::newRow("kagura suzu") << "Kagura Suzu";
    }

    void blockSizesGiveTheSameOutput()
    {
        QFETCH(QString, type);
        std::vector<double> reference;
        // The first block size gives the reference, and larger blocks must reproduce it bit for
        // bit.
        for (std::size_t blockSize : {64, 1024, 8192}) {
            std::shared_ptr<Processor> p;
            if (type == QLatin1String("Taiko")) {
                p = std::make_shared<TaikoProcessor>();
                sendRow(*p, taikoRow(60, 220, 90), 1);
            } else {
                p = std::make_shared<KaguraSuzuProcessor>();
                sendRow(*p, suzuRow(60, 220, 0), 1);
            }
            const std::vector<double> out = render(*p, 2 * 8192, blockSize);
            if (reference.empty()) {
                reference = out;
                continue;
            }
            for (std::size_t i = 0; i < out.size(); ++i)
                QVERIFY2(out[i] == reference[i],
                         qPrintable(QStringLiteral("block %1 frame %2").arg(blockSize).arg(i)));
        }
    }
};

VANTOR_TEST_GUILESS_MAIN(TestPercussion)
#include "tst_reverbdrums_percussion.moc"
