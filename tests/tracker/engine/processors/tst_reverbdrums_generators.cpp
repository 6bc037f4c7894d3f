/*
 * Tests the Drum, Ding and Dribble generators. The tests cover their parameter schemas, how track
 * rows map onto voice settings, how hits, note-offs and repeated serials behave, and that output
 * does not depend on block size. Rows reach a processor through sendRow, which calls
 * setTrackValues with a serial. render splits one zeroed buffer into blocks and processes each
 * block in place. peak gives the largest magnitude in a range. Tests that run Dribble reseed
 * std::srand, because it draws from the process-wide generator.
 */
#include "common/TestMain.h"
#include "tracker/engine/processors/DingProcessor.h"
#include "tracker/engine/processors/DribbleProcessor.h"
#include "tracker/engine/processors/DrumProcessor.h"

#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Walks the buffer in blockSize steps, and the last block takes whatever remains. For example, 5 *
// 44100 = 220500 frames in blocks of 8192 gives 26 full blocks and a final block of 7508. The
// buffer starts at zero, so a generator's output is all that ends up in it.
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

// The row is taken by value so callers can pass brace lists; its length goes to setTrackValues as
// the row's value count.
void sendRow(Processor &processor, std::vector<quint32> row, int serial)
{
    processor.setTrackValues(row.data(), int(row.size()), serial);
}

// The end is clamped to the vector size; an empty or out-of-range span yields 0.
double peak(const std::vector<double> &v, std::size_t from, std::size_t to)
{
    double p = 0.0;
    for (std::size_t i = from; i < to && i < v.size(); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

} // namespace

class TestGenerators : public QObject {
    Q_OBJECT

private slots:
    void schema_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("valueType");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("defaultValue");
        QTest::addColumn<QString>("description");

        // Value types are stored as ints so they fit a data column.
        const int note = int(ValueType::MidiNote), byte = int(ValueType::Byte);
        // In every row checked here the minimum is 0 and the neutral is 255. Byte parameters top
        // out at 254, and the note parameter goes up to 255.
        QTest::newRow("drum note") << "Drum" << 0 << note << "Note" << 255 << 255 << "Trigger drum hit";
        QTest::newRow("drum volume") << "Drum" << 1 << byte << "Volume" << 255 << 128
                                     << "Amplitude of signal";
        QTest::newRow("drum attack") << "Drum" << 2 << byte << "Attack" << 254 << 46 << "Attack time";
        QTest::newRow("drum decay") << "Drum" << 3 << byte << "Decay" << 254 << 92 << "Decay time";
        QTest::newRow("drum pitch") << "Drum" << 4 << byte << "Pitch" << 254 << 128
                                    << "Pitch sweep (low to high)";
        QTest::newRow("ding note") << "Ding" << 0 << note << "Note" << 255 << 255
                                   << "Trigger ding sound";
        QTest::newRow("ding volume") << "Ding" << 1 << byte << "Volume" << 254 << 204
                                     << "Amplitude of signal";
        QTest::newRow("ding decay") << "Ding" << 2 << byte << "Decay" << 254 << 224
                                    << "Ring decay time";
        QTest::newRow("dribble min") << "Dribble" << 0 << byte << "MinFreq" << 254 << 20
                                     << "Minimum frequency";
        QTest::newRow("dribble max") << "Dribble" << 1 << byte << "MaxFreq" << 254 << 160
                                     << "Maximum frequency";
        QTest::newRow("dribble speed") << "Dribble" << 2 << byte << "Speed" << 254 << 64
                                       << "Modulation speed";
    }

    void schema()
    {
        QFETCH(QString, type);
        QFETCH(int, index);
        QFETCH(int, valueType);
        QFETCH(QString, name);
        QFETCH(int, maximum);
        QFETCH(int, defaultValue);
        QFETCH(QString, description);

        std::shared_ptr<Processor> p;
        int count = 0;
        // Node parameter counts per type: Drum has 5, Ding and Dribble have 3 each.
        if (type == QLatin1String("Drum")) {
            p = std::make_shared<DrumProcessor>(44100);
            count = 5;
        } else if (type == QLatin1String("Ding")) {
            p = std::make_shared<DingProcessor>(44100);
            count = 3;
        } else {
            p = std::make_shared<DribbleProcessor>(44100);
            count = 3;
        }
        QCOMPARE(p->character().typeID, type);
        const Schema::Ptr s = p->schema();
        QCOMPARE(s->nodeParameters.size(), count);
        // None of these generators declares track parameters.
        QCOMPARE(s->trackParameters.size(), 0);
        const ParameterSchema::Ptr param = s->nodeParameters.at(index);
        QCOMPARE(int(param->valueType), valueType);
        QCOMPARE(param->name, name);
        QCOMPARE(param->minimum, 0u);
        QCOMPARE(param->maximum, quint32(maximum));
        QCOMPARE(param->neutral, 255u);
        QCOMPARE(param->defaultValue, quint32(defaultValue));
        QCOMPARE(param->description, description);
        QVERIFY(!param->perNote);
    }

    void drumIsSilentUntilHit()
    {
        DrumProcessor drum(44100);
        for (double v : render(drum, 4096, 1024))
            QCOMPARE(v, 0.0);
        // 254 is note-off. With no hit pending it must leave the drum silent.
        sendRow(drum, {254}, 1); // note off starts nothing
        for (double v : render(drum, 1024, 1024))
            QCOMPARE(v, 0.0);
    }

    void drumHitFollowsEnvelopeAndSweep()
    {
        DrumProcessor drum(44100);
        // Note 60 with the other values left out; the hit is rendered as a single 8192-frame
        // block.
        sendRow(drum, {60}, 1);
        const std::vector<double> out = render(drum, 8192, 8192);
        // First frame: time 1, envelope 1/100, smoothed 0.01 of that, sweep 1/2100 along.
        const double p = 1.0 / 2100.0;
        // 0.0001 is the 1/100 envelope times the 0.01 smoothing step. The phase is a blend of
        // startStep 0.5 and endStep 0.1 at 1/2100 of the way along.
        QVERIFY(std::fabs(out[0] - 0.0001 * std::sin((1 - p) * 0.5 + p * 0.1)) < 1e-15);
        // The default hit lasts attack 100 + decay 2000 = 2100 frames, so by frame 8192 the
        // envelope has ended at zero.
        QVERIFY(drum.voice.time == 8192.0);
        QCOMPARE(drum.voice.envelope, 0.0);
        // After the envelope ends the sine keeps running at endStep, faded by the smoothing.
        const double phase = drum.voice.phase;
        render(drum, 1, 1);
        // One more frame advances the phase by endStep 0.1, compared modulo 2π.
        QVERIFY(std::fabs(std::remainder(drum.voice.phase - phase - 0.1, 2 * M_PI)) < 1e-12);
        // Output just after frame 2100 still exceeds the output near frame 6000, because the
        // smoothing fades the sine out gradually.
        QVERIFY(peak(out, 2100, 2200) > peak(out, 6000, 6100));
    }

    void drumRows_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("byte");
        QTest::addColumn<double>("attack");
        QTest::addColumn<double>("decay");
        QTest::addColumn<double>("startStep");
        QTest::addColumn<double>("endStep");

        // Byte 255 is neutral and keeps the defaults: attack 100, decay 2000, sweep 0.5 to 0.1.
        // Attack runs from 10 frames at byte 0 to 500 at 254. Decay runs from 200 to 8000. Pitch 0
        // gives a 0.1 to 0.02 sweep, and pitch 254 gives 1.3 to 0.1.
        QTest::newRow("attack 0 is 10 frames") << 2 << 0 << 10.0 << 2000.0 << 0.5 << 0.1;
        QTest::newRow("attack max") << 2 << 254 << 500.0 << 2000.0 << 0.5 << 0.1;
        QTest::newRow("decay 0") << 3 << 0 << 100.0 << 200.0 << 0.5 << 0.1;
        QTest::newRow("decay max") << 3 << 254 << 100.0 << 8000.0 << 0.5 << 0.1;
        QTest::newRow("pitch 0") << 4 << 0 << 100.0 << 2000.0 << 0.1 << 0.02;
        QTest::newRow("pitch max") << 4 << 254 << 100.0 << 2000.0 << 1.3 << 0.1;
        QTest::newRow("neutral") << 2 << 255 << 100.0 << 2000.0 << 0.5 << 0.1;
    }

    void drumRows()
    {
        QFETCH(int, index);
        QFETCH(int, byte);
        QFETCH(double, attack);
        QFETCH(double, decay);
        QFETCH(double, startStep);
        QFETCH(double, endStep);
        DrumProcessor drum(44100);
        // Five neutrals with one slot replaced; the note slot stays 255, so only settings change.
        // Length must equal attack + decay, for example 10 + 2000 = 2010 at attack 0.
        std::vector<quint32> row = {255, 255, 255, 255, 255};
        row[index] = quint32(byte);
        sendRow(drum, row, 1);
        QVERIFY(std::fabs(drum.voice.attack - attack) < 1e-12);
        QVERIFY(std::fabs(drum.voice.decay - decay) < 1e-12);
        QVERIFY(std::fabs(drum.voice.length - (attack + decay)) < 1e-12);
        QVERIFY(std::fabs(drum.voice.startStep - startStep) < 1e-12);
        QVERIFY(std::fabs(drum.voice.endStep - endStep) < 1e-12);
    }

    void drumVolumeScalesTheHit()
    {
        DrumProcessor full(44100), half(44100);
        sendRow(full, {60}, 1);
        // Volume 64 must give exactly half the output of the row that leaves Volume at neutral.
        sendRow(half, {60, 64}, 1);
        const std::vector<double> a = render(full, 3000, 3000);
        const std::vector<double> b = render(half, 3000, 3000);
        for (std::size_t i = 0; i < a.size(); ++i)
            QCOMPARE(b[i], a[i] * 0.5);
    }

    void drumRepeatedSerialAndLaterRowCancelTheHit()
    {
        DrumProcessor drum(44100);
        sendRow(drum, {60}, 1);
        // A row with the same serial is dropped whole, so attack keeps its default of 100 and the
        // hit stays pending.
        sendRow(drum, {255, 255, 0}, 1); // ignored: same serial
        QCOMPARE(drum.voice.attack, 100.0);
        QVERIFY(drum.trigger);
        // A new serial whose note slot is neutral cancels the pending hit before it is rendered.
        sendRow(drum, {255}, 2); // a new row without a note clears the pending hit
        QVERIFY(!drum.trigger);
        for (double v : render(drum, 512, 512))
            QCOMPARE(v, 0.0);
    }

    void dingNoteSetsPitchAtTheNextBlock()
    {
        DingProcessor ding(44100);
        for (double v : render(ding, 1024, 1024))
            QCOMPARE(v, 0.0);
        sendRow(ding, {69}, 1);
        // Note 69 is stored as a pending 440 Hz. The voice keeps 880 until a hit starts at the
        // next block.
        QCOMPARE(ding.pendingFrequency, 440.0);
        QCOMPARE(ding.voice.frequency, 880.0); // takes effect when the hit starts
        // A Volume row retunes the filter to the sounding pitch, not the pending one.
        sendRow(ding, {255, 102}, 2);
        // Volume 102 gives level 102 / 255 = 0.4. The filter frequency is normalised by the sample
        // rate.
        QCOMPARE(ding.voice.level, 0.4);
        QVERIFY(std::fabs(ding.voice.filter.frequency - 880.0 / 44100.0) < 1e-15);
        // Note 81 gives 880 Hz; rendering one block starts the hit.
        sendRow(ding, {81}, 3); // a new note: A5
        render(ding, 64, 64);
        QCOMPARE(ding.voice.frequency, 880.0);
        QVERIFY(ding.voice.active);
        sendRow(ding, {57}, 4);
        render(ding, 64, 64);
        // Note 57 gives 220 Hz, and the filter follows the sounding pitch.
        QCOMPARE(ding.voice.frequency, 220.0);
        QVERIFY(std::fabs(ding.voice.filter.frequency - 220.0 / 44100.0) < 1e-15);
    }

    void dingRingsOutAfterTheDecayCount_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("decay");
        QTest::newRow("fast decay") << 204 << 0;
        QTest::newRow("fast decay, quiet") << 20 << 0;
        QTest::newRow("medium decay") << 254 << 127;
    }

    void dingRingsOutAfterTheDecayCount()
    {
        QFETCH(int, volume);
        QFETCH(int, decay);
        DingProcessor ding(44100);
        // The row carries Note, Volume and Decay in that order.
        sendRow(ding, {60, quint32(volume), quint32(decay)}, 1);
        const double level = volume / 255.0;
        // Decay 0 gives a per-frame factor of 0.999, and decay 254 gives 0.99999.
        const double factor = decay / 254.0 * 0.00099 + 0.999;
        // The envelope after n frames is level * factor^n; the ding stops below 0.0001.
        const std::size_t frames = std::size_t(std::ceil(std::log(0.0001 / level) / std::log(factor)));
        const std::vector<double> out = render(ding, frames + 2000, 1024);
        // The ding still sounds just before the computed frame and is exactly zero from one frame
        // after it.
        QVERIFY(peak(out, frames - 200, frames - 1) > 0.0);
        for (std::size_t i = frames + 1; i < out.size(); ++i)
            QCOMPARE(out[i], 0.0);
        QVERIFY(!ding.voice.active);
        QCOMPARE(ding.voice.envelope, 0.0);
    }

    void dingNoteOffLetsItRing()
    {
        DingProcessor a(44100), b(44100);
        sendRow(a, {60}, 1);
        sendRow(b, {60}, 1);
        render(a, 500, 500);
        render(b, 500, 500);
        // Only b gets a note-off (254) mid-ring. Its output must still match a's exactly, so a
        // note-off does not cut a ding.
        sendRow(b, {254}, 2);
        const std::vector<double> ra = render(a, 2000, 500);
        const std::vector<double> rb = render(b, 2000, 500);
        QVERIFY(ra == rb);
        QVERIFY(peak(rb, 0, 2000) > 0.0);
    }

    void dingHighNotesKeepThePhaseInOneCycle_data()
    {
        QTest::addColumn<int>("note");
        // These are high notes, up to 253, the last one below note-off 254.
        QTest::newRow("C10") << 132;
        QTest::newRow("note 200") << 200;
        QTest::newRow("highest note") << 253;
    }

    void dingHighNotesKeepThePhaseInOneCycle()
    {
        QFETCH(int, note);
        DingProcessor ding(44100);
        sendRow(ding, {quint32(note)}, 1);
        bool positive = false, negative = false;
        for (int block = 0; block < 8; ++block) {
            render(ding, 512, 512);
            // After each block the phase must stay inside one cycle, [0, 1).
            QVERIFY(ding.voice.phase >= 0.0 && ding.voice.phase < 1.0);
            // The square keeps switching: both halves of the cycle are still visited.
            for (int i = 0; i < 64; ++i) {
                // tick is called directly, outside process. A phase below 0.5 counts as the
                // positive half of the square.
                ding.voice.tick();
                (ding.voice.phase < 0.5 ? positive : negative) = true;
            }
        }
        QVERIFY(positive && negative);
    }

    void dribbleFrequencyRows_data()
    {
        QTest::addColumn<QList<int>>("row");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");

        // A minimum byte maps as b / 254 * 4980 + 20, so 0 gives 20 Hz and 254 gives 5000 Hz.
        // Sending the minimum alone sets the maximum 500 Hz above it. Sending the maximum alone,
        // with the minimum neutral, keeps the defaults 200 and 2000.
        QTest::newRow("max alone changes nothing") << QList<int>{255, 100} << 200.0 << 2000.0;
        QTest::newRow("min alone sets max 500 above")
            << QList<int>{127, 255} << 127 / 254.0 * 4980 + 20 << 127 / 254.0 * 4980 + 520;
        QTest::newRow("min 0, max top") << QList<int>{0, 254} << 20.0 << 20000.0;
        QTest::newRow("both") << QList<int>{254, 127} << 5000.0 << 12500.0;
        QTest::newRow("min only, short row") << QList<int>{0} << 20.0 << 520.0;
    }

    void dribbleFrequencyRows()
    {
        QFETCH(QList<int>, row);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        DribbleProcessor dribble(44100);
        // Converts the data column to the quint32 row; the short row {0} checks a one-value row.
        std::vector<quint32> values(row.begin(), row.end());
        sendRow(dribble, values, 1);
        QVERIFY(std::fabs(dribble.voice.minFrequency - minimum) < 1e-9);
        QVERIFY(std::fabs(dribble.voice.maxFrequency - maximum) < 1e-9);
    }

    void dribbleSpeed()
    {
        DribbleProcessor dribble(44100);
        // The defaults are 2205 frames (50 ms at 44100) and 3528 frames (80 ms).
        QCOMPARE(dribble.voice.pitchPeriod, 2205);
        QCOMPARE(dribble.voice.levelPeriod, 3528);
        // Speed 254 gives 20 ms: 882 frames. The level period scales by the same 1.6 ratio,
        // 1411.2, truncated to 1411.
        sendRow(dribble, {255, 255, 254}, 1); // fastest: 20 ms
        QCOMPARE(dribble.voice.pitchPeriod, 882);
        QCOMPARE(dribble.voice.levelPeriod, 1411);
        QCOMPARE(dribble.voice.pitchSmoothing, 0.0055);
        QCOMPARE(dribble.voice.levelSmoothing, 0.011);
        sendRow(dribble, {255, 255, 0}, 1); // repeated serial
        QCOMPARE(dribble.voice.pitchPeriod, 882);
        // With a new serial, speed 0 gives 200 ms: 8820 frames.
        sendRow(dribble, {255, 255, 0}, 2); // slowest: 200 ms
        QCOMPARE(dribble.voice.pitchPeriod, 8820);
    }

    void dribbleRandomValuesStayInRange()
    {
        // random15 must stay within 15 bits, 0 to 32767, over many draws.
        for (int i = 0; i < 100000; ++i) {
            const int r = DribbleUnit::random15();
            QVERIFY(r >= 0 && r <= 32767);
        }
        std::srand(12345);
        DribbleProcessor dribble(44100);
        QVERIFY(dribble.voice.pitch >= 0.0 && dribble.voice.pitch <= 1.0);
        QVERIFY(dribble.voice.level >= 0.0 && dribble.voice.level <= 1.0);
        sendRow(dribble, {255, 255, 254}, 1);
        // Five seconds at the fastest speed must produce sound and stay within ±1, and the random
        // targets must stay within 0..1.
        const std::vector<double> out = render(dribble, 5 * 44100, 8192);
        QVERIFY(peak(out, 0, out.size()) > 0.0);
        for (double v : out)
            QVERIFY(v >= -1.0 && v <= 1.0);
        QVERIFY(dribble.voice.pitchTarget >= 0.0 && dribble.voice.pitchTarget <= 1.0);
        QVERIFY(dribble.voice.levelTarget >= 0.0 && dribble.voice.levelTarget <= 1.0);
    }

    void blockSizesGiveTheSameOutput_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("drum") << "Drum";
        QTest::newRow("ding") << "Ding";
        QTest::newRow("dribble") << "Dribble";
    }

    void blockSizesGiveTheSameOutput()
    {
        QFETCH(QString, type);
        std::vector<double> reference;
        for (std::size_t blockSize : {64, 1024, 8192}) {
            // Each block size restarts from the same seed, so the random draws repeat.
            std::srand(99); // the dribble draws from the process-wide generator
            std::shared_ptr<Processor> p;
            if (type == QLatin1String("Drum"))
                p = std::make_shared<DrumProcessor>(44100);
            else if (type == QLatin1String("Ding"))
                p = std::make_shared<DingProcessor>(44100);
            else
                p = std::make_shared<DribbleProcessor>(44100);
            // The same three values mean different things per type. For Drum they are note, volume
            // and attack; for Ding, note, volume and decay; for Dribble, min, max and speed.
            sendRow(*p, {72, 200, 30}, 1);
            const std::vector<double> out = render(*p, 2 * 8192, blockSize);
            QVERIFY(peak(out, 0, out.size()) > 0.0);
            // The first block size (64) gives the reference; later sizes must match it bit for
            // bit.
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

VANTOR_TEST_GUILESS_MAIN(TestGenerators)
#include "tst_reverbdrums_generators.moc"
