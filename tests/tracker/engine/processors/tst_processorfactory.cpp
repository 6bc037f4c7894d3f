/*
 * Tests for ProcessorFactory: the order of the static registration table and the flags in it,
 * processors created for each registered row, lookups of unknown types, re-registration under an
 * existing type id, and sorting of typeIDs. ProbeProcessor takes its type id and audio flags from
 * the test, so laterRegistrationWins can register makers on a separate factory and see which maker
 * is used. The other tests use the shared instance() and the rows of registrations().
 */
#include "common/TestMain.h"
#include "tracker/engine/processors/ProcessorFactory.h"

#include <QtTest>

namespace {

// A processor whose type and flags are chosen by the test.
class ProbeProcessor : public Processor {
public:
    // The input flag sets takesAudioInput, and givesAudioOutput is always its opposite.
    ProbeProcessor(const QString &type, bool input)
        : Processor(ProcessorCharacter(type, input, !input))
    {
    }
    void process(AudioContext &) override {}
    Schema::Ptr schema() const override { return std::make_shared<Schema>(); }
};

// Exact order of registrations(), which is not alphabetical. typeIdsAreSorted also uses it as the
// set of every known type id.
const QStringList fixedOrder = {
    "Amp", "Average", "Compressor", "Delay", "Distortion", "Filter", "Input", "Noise", "Osc",
    "Output", "Recursion", "FancyReverb", "CheapReverb", "Saw", "Scope", "TB-303", "Taiko",
    "Tremolo", "ChannelStrip", "ChNoise", "ChPinkNoise", "ChEcho", "ChDistortion",
    "ChAttenuation", "ChClipping", "ChDCOffset", "ChDropout", "ChTone", "ChDoppler",
    "ChFreqAtten", "ChAGCPump", "Kagura Suzu", "Drum", "Sample", "Ding", "Dribble", "AGC"};

} // namespace

class TestProcessorFactory : public QObject {
    Q_OBJECT
private slots:
    void tableOrderAndFlags();
    void registeredTypesMatchTheirRow_data();
    void registeredTypesMatchTheirRow();
    void unknownTypes_data();
    void unknownTypes();
    void laterRegistrationWins();
    void typeIdsAreSorted();
};

void TestProcessorFactory::tableOrderAndFlags()
{
    const QList<ProcessorRegistration> rows = ProcessorFactory::registrations();
    QStringList ids;
    for (const ProcessorRegistration &r : rows)
        ids.append(QString::fromLatin1(r.typeID));
    QCOMPARE(ids, fixedOrder);

    // Only the output is intrinsic; Input and Scope cannot be created by the user and
    // the scope is hidden.
    for (const ProcessorRegistration &r : rows) {
        const QString id = QString::fromLatin1(r.typeID);
        QCOMPARE(r.intrinsicToSong, id == "Output");
        QCOMPARE(r.intrinsicTrack, id == "Output");
        QCOMPARE(r.userCreatable, id != "Input" && id != "Scope");
        QCOMPARE(r.userVisible, id != "Scope");
        // Every row except Output and Scope must give audio output; for those two the flag is not
        // checked.
        QVERIFY(r.givesAudioOutput || id == "Output" || id == "Scope");
    }
}

// Only rows with a maker become data rows, each named after its type id and holding its position
// in the table.
void TestProcessorFactory::registeredTypesMatchTheirRow_data()
{
    QTest::addColumn<int>("row");
    const QList<ProcessorRegistration> rows = ProcessorFactory::registrations();
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).create)
            QTest::newRow(rows.at(i).typeID) << i;
}

// The created processor's character must match its table row flag for flag, and the character the
// factory keeps must agree on type id and audio flags.
void TestProcessorFactory::registeredTypesMatchTheirRow()
{
    QFETCH(int, row);
    const ProcessorRegistration r = ProcessorFactory::registrations().at(row);
    const QString id = QString::fromLatin1(r.typeID);
    ProcessorFactory &factory = ProcessorFactory::instance();
    QVERIFY(factory.typeIDs().contains(id));

    const std::shared_ptr<Processor> p = factory.create(id);
    QVERIFY(p);
    const ProcessorCharacter &c = p->character();
    QCOMPARE(c.typeID, id);
    QCOMPARE(c.takesAudioInput, r.takesAudioInput);
    QCOMPARE(c.givesAudioOutput, r.givesAudioOutput);
    QCOMPARE(c.userCreatable, r.userCreatable);
    QCOMPARE(c.userVisible, r.userVisible);
    QCOMPARE(c.intrinsicToSong, r.intrinsicToSong);
    QCOMPARE(c.intrinsicTrack, r.intrinsicTrack);

    const ProcessorCharacter *stored = factory.character(id);
    QVERIFY(stored);
    QCOMPARE(stored->typeID, id);
    QCOMPARE(stored->takesAudioInput, r.takesAudioInput);
    QCOMPARE(stored->givesAudioOutput, r.givesAudioOutput);

    // A schema is built fresh on every call and describes usable parameters.
    const Schema::Ptr a = p->schema();
    const Schema::Ptr b = p->schema();
    QVERIFY(a && b);
    // Distinct pointers show that schema() builds a new Schema on each call instead of handing
    // back a shared one.
    QVERIFY(a != b);
    QCOMPARE(a->nodeParameters.size(), b->nodeParameters.size());
    QCOMPARE(a->trackParameters.size(), b->trackParameters.size());
    for (const ParameterSchema::Ptr &param : a->nodeParameters + a->trackParameters) {
        QVERIFY(param);
        QVERIFY(!param->name.isEmpty());
        // A positive digit count means the value type is one of the four known types.
        QVERIFY(valueTypeDigits(param->valueType) > 0);
        QVERIFY2(param->minimum <= param->maximum, qPrintable(param->name));
    }

    // Every creation is a new processor.
    QVERIFY(factory.create(id) != p);
}

void TestProcessorFactory::unknownTypes_data()
{
    QTest::addColumn<QString>("typeID");
    QTest::newRow("empty") << QString();
    QTest::newRow("never registered") << QStringLiteral("Theremin");
    QTest::newRow("wrong case") << QStringLiteral("output");
}

// Unknown ids, including a case variant of a real one, make create return null. character()
// returns null and logs a debug message that the test expects.
void TestProcessorFactory::unknownTypes()
{
    QFETCH(QString, typeID);
    ProcessorFactory &factory = ProcessorFactory::instance();
    QVERIFY(!factory.create(typeID));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Foundnt char"));
    QVERIFY(!factory.character(typeID));
}

// A local factory is used so the probe registrations never reach the shared instance.
void TestProcessorFactory::laterRegistrationWins()
{
    ProcessorFactory factory;
    int firstCalls = 0;
    int secondCalls = 0;
    factory.registerType([&firstCalls](int rate) {
        ++firstCalls;
        return std::make_shared<ProbeProcessor>(QStringLiteral("Probe%1").arg(rate), true);
    });
    // registerType calls the maker once, with rate 44100, and takes the type id from the processor
    // it returns.
    QCOMPARE(firstCalls, 1); // built once to read its character
    QCOMPARE(factory.typeIDs(), QStringList{"Probe44100"});
    QVERIFY(factory.character("Probe44100")->takesAudioInput);

    factory.registerType([&secondCalls](int rate) {
        ++secondCalls;
        return std::make_shared<ProbeProcessor>(QStringLiteral("Probe%1").arg(rate), false);
    });
    // The second maker makes the same id, so it replaces the first one instead of adding a new
    // entry.
    QCOMPARE(factory.typeIDs(), QStringList{"Probe44100"});
    const ProcessorCharacter *c = factory.character("Probe44100");
    QVERIFY(c);
    QVERIFY(!c->takesAudioInput);
    QVERIFY(c->givesAudioOutput);
    const std::shared_ptr<Processor> made = factory.create("Probe44100");
    QVERIFY(made);
    QVERIFY(!made->character().takesAudioInput);
    QCOMPARE(firstCalls, 1);
    // The second maker ran twice, once when it was registered and once for create, while the first
    // maker never ran again.
    QCOMPARE(secondCalls, 2);

    // A maker that gives nothing, or no maker at all, registers nothing.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("made no processor"));
    // A maker that returns null warns and registers nothing, so the single registered id stays
    // unchanged.
    factory.registerType([](int) { return std::shared_ptr<Processor>(); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no factory function"));
    factory.registerType(ProcessorMaker());
    QCOMPARE(factory.typeIDs(), QStringList{"Probe44100"});
}

// typeIDs from the shared factory must be non-empty, sorted, free of duplicates and drawn only
// from the fixed table.
void TestProcessorFactory::typeIdsAreSorted()
{
    const QStringList ids = ProcessorFactory::instance().typeIDs();
    QVERIFY(!ids.isEmpty());
    QStringList sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(ids, sorted);
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    for (const QString &id : ids)
        QVERIFY(fixedOrder.contains(id));
}

VANTOR_TEST_GUILESS_MAIN(TestProcessorFactory)
#include "tst_processorfactory.moc"
