/*
 * Checks that the processor factory registers seven processor types with the expected character
 * flags, that one node value set through setNodeValue reaches the right internal setting, and that
 * saving writes no bytes. The three data-driven tests share addTypes, which gives one row per
 * type: its audio-input flag, a node index, a value, and the setting that value should produce.
 * The helper setting() reads that setting back by casting to the concrete class. The round-trip
 * test seeds std::srand before each create and each render, so a loaded processor and an untouched
 * twin can be compared sample for sample.
 */
#include "common/TestMain.h"
#include "tracker/engine/processors/CheapReverbProcessor.h"
#include "tracker/engine/processors/DingProcessor.h"
#include "tracker/engine/processors/DribbleProcessor.h"
#include "tracker/engine/processors/DrumProcessor.h"
#include "tracker/engine/processors/KaguraSuzuProcessor.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/processors/ReverbProcessor.h"
#include "tracker/engine/processors/TaikoProcessor.h"

#include <QBuffer>
#include <QDataStream>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Renders one block in place. The input is a half-amplitude sine at 0.05 rad per frame for the
// first half and zeros for the rest. With 4096 frames, samples 0 to 2047 carry the sine (sample 0
// is sin 0 = 0) and 2048 to 4095 start at zero. The buffer holds the processor's output
// afterwards.
std::vector<double> render(Processor &processor, std::size_t frames)
{
    std::vector<double> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = 0.5 * std::sin(0.05 * double(i)) * (i < frames / 2 ? 1.0 : 0.0);
    AudioContext context;
    context.frames = frames;
    context.data = samples.data();
    processor.process(context);
    return samples;
}

// The setting that one node parameter of each type controls.
double setting(const QString &type, Processor &p)
{
    // Each type name selects its concrete class. The final return is the only path left for
    // "Dribble" among the addTypes rows, so the type must be one of those seven names.
    if (type == QLatin1String("FancyReverb"))
        return static_cast<ReverbProcessor &>(p).engine.properties.decayTime;
    if (type == QLatin1String("CheapReverb"))
        return static_cast<CheapReverbProcessor &>(p).decay;
    if (type == QLatin1String("Taiko"))
        return static_cast<TaikoProcessor &>(p).membrane.size;
    if (type == QLatin1String("Kagura Suzu"))
        return static_cast<KaguraSuzuProcessor &>(p).cluster.beads;
    if (type == QLatin1String("Drum"))
        return static_cast<DrumProcessor &>(p).voice.attack;
    if (type == QLatin1String("Ding"))
        return static_cast<DingProcessor &>(p).voice.decay;
    return static_cast<DribbleProcessor &>(p).voice.minFrequency;
}

void addTypes()
{
    // Columns are shared by all three tests; each test fetches only the ones it needs.
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("takesAudioInput");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("expected");

    // Each row pairs a node index and raw value with the setting it must produce. For example,
    // FancyReverb index 6 = 254 gives a decay time of 20.0, and Taiko index 1 = 0 gives a membrane
    // size of 0.15.
    QTest::newRow("FancyReverb") << "FancyReverb" << true << 6 << 254 << 20.0;
    QTest::newRow("CheapReverb") << "CheapReverb" << true << 0 << 254 << 1.0;
    QTest::newRow("Taiko") << "Taiko" << false << 1 << 0 << 0.15;
    QTest::newRow("Kagura Suzu") << "Kagura Suzu" << false << 0 << 5 << 5.0;
    QTest::newRow("Drum") << "Drum" << false << 2 << 0 << 10.0;
    QTest::newRow("Ding") << "Ding" << false << 2 << 0 << 0.999;
    QTest::newRow("Dribble") << "Dribble" << false << 0 << 0 << 20.0;
}

} // namespace

class TestReverbDrumsFactory : public QObject {
    Q_OBJECT

private slots:
    // Reusing addTypes runs this test, and the two below, once per registered type.
    void registeredWithCharacter_data() { addTypes(); }

    void registeredWithCharacter()
    {
        QFETCH(QString, type);
        QFETCH(bool, takesAudioInput);
        ProcessorFactory &factory = ProcessorFactory::instance();
        QVERIFY(factory.typeIDs().contains(type));
        const ProcessorCharacter *c = factory.character(type);
        QVERIFY(c);
        QCOMPARE(c->typeID, type);
        QCOMPARE(c->takesAudioInput, takesAudioInput);
        QVERIFY(c->givesAudioOutput);
        QVERIFY(c->userCreatable);
        QVERIFY(c->userVisible);
        QVERIFY(!c->intrinsicToSong);
        QVERIFY(!c->intrinsicTrack);

        const std::shared_ptr<Processor> p = factory.create(type);
        QVERIFY(p);
        QCOMPARE(p->character().typeID, type);
        // Both return values are checked: switching on must report true and activate(false) must
        // report false.
        QVERIFY(p->setActive(true));
        QVERIFY(!p->activate(false));
    }

    // setNodeValue sends a full row (node values, then one lane of track neutrals).
    void nodeValueReachesTheProcessor_data() { addTypes(); }

    void nodeValueReachesTheProcessor()
    {
        QFETCH(QString, type);
        QFETCH(int, index);
        QFETCH(int, value);
        QFETCH(double, expected);
        const std::shared_ptr<Processor> p = ProcessorFactory::instance().create(type);
        p->setActive(true);
        p->setNodeValue(index, quint32(value));
        QVERIFY2(std::fabs(setting(type, *p) - expected) < 1e-12,
                 qPrintable(QString::number(setting(type, *p))));
        // The raw value is kept in nodeValues alongside the converted setting.
        QCOMPARE(p->nodeValues.at(index), quint32(value));
    }

    // The other node values travel as neutrals; the bell count's neutral is its declared 12.
    void bellCountSurvivesOtherNodeValues()
    {
        KaguraSuzuProcessor suzu;
        // Index 0 is Bells, clamped to 3..24 by its schema. The two later calls each carry Bells
        // at its neutral 12, which leaves the 7 in place.
        suzu.setNodeValue(0, 7);
        suzu.setNodeValue(1, 200);
        suzu.setNodeValue(3, 40);
        QCOMPARE(suzu.cluster.beads, 7);
        // Brightness 200 maps linearly onto 0..6 dB, giving about 4.706 dB; the BellSize value
        // sent at index 3 leaves the gain alone.
        QCOMPARE(suzu.presence.gainDb, 200 / 255.0 * 6.0);
    }

    void stateRoundTripStoresNothing_data() { addTypes(); }

    void stateRoundTripStoresNothing()
    {
        QFETCH(QString, type);
        QFETCH(int, index);
        QFETCH(int, value);
        // Seeding before create and render makes any draws from the process-wide generator
        // repeatable.
        std::srand(5);
        const std::shared_ptr<Processor> original = ProcessorFactory::instance().create(type);
        original->setNodeValue(index, quint32(value));
        render(*original, 4096);

        QByteArray payload;
        {
            QDataStream out(&payload, QIODevice::WriteOnly);
            original->save(out);
        }
        QVERIFY(payload.isEmpty());

        // Loading the payload into a fresh processor leaves it as a twin that never loaded.
        std::srand(6);
        // Both processors are created from the same seed, so any random state drawn at
        // construction matches.
        const std::shared_ptr<Processor> loaded = ProcessorFactory::instance().create(type);
        std::srand(6);
        const std::shared_ptr<Processor> twin = ProcessorFactory::instance().create(type);
        QDataStream in(payload);
        loaded->load(in);
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(in.atEnd());
        for (auto &p : {loaded, twin})
            p->setTrackValues(std::vector<quint32>(9, 60).data(), 9, 1);
        // The generator is reseeded before each render so both processors draw the same numbers,
        // and the outputs must match exactly.
        std::srand(7);
        const std::vector<double> a = render(*loaded, 4096);
        std::srand(7);
        const std::vector<double> b = render(*twin, 4096);
        QVERIFY(a == b);
    }
};

VANTOR_TEST_GUILESS_MAIN(TestReverbDrumsFactory)
#include "tst_reverbdrums_factory.moc"
