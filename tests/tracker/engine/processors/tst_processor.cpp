/*
 * Unit tests for the processor base class and the schema types it exposes. RecordingProcessor is a
 * Processor subclass that keeps every row passed to setTrackValues together with its serial, so
 * the tests can see what setNodeValue sends. Those tests cover node-value defaults, neutral rows,
 * negative serials and index checks. The other tests cover value-type digits and text, the
 * ParameterSchema makers, QDataStream round trips, flat index lookup across node and track
 * parameters, digit totals, uniqueID and activation.
 */
#include "common/TestMain.h"
#include "tracker/engine/processors/ParameterSchema.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/Schema.h"
#include "tracker/engine/processors/ValueType.h"

#include <QDataStream>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Records every row it is handed; parameters are given by the test.
class RecordingProcessor : public Processor {
public:
    // Both flags passed to ProcessorCharacter are true; the two parameter lists are moved in and
    // stay fixed for the processor's lifetime.
    RecordingProcessor(ParameterList node, ParameterList track)
        : Processor(ProcessorCharacter(QStringLiteral("Recording"), true, true)),
          nodeParams(std::move(node)), trackParams(std::move(track))
    {
    }
    void process(AudioContext &) override {}
    // A new Schema is built from the stored lists on every call, so changing nodeParams or
    // trackParams later changes what the next call returns.
    Schema::Ptr schema() const override
    {
        auto s = std::make_shared<Schema>();
        s->nodeParameters = nodeParams;
        s->trackParameters = trackParams;
        return s;
    }
    // Copies exactly count values starting at values, so a caller must pass a pointer to at least
    // count entries.
    void setTrackValues(const quint32 *values, int count, int serial) override
    {
        rows.append(QList<quint32>(values, values + count));
        serials.append(serial);
    }

    ParameterList nodeParams;
    ParameterList trackParams;
    QList<QList<quint32>> rows;
    QList<int> serials;
};

// Every byte parameter from here has the range 0 to 200; only the neutral and default values
// differ between callers.
ParameterSchema::Ptr byteParam(quint8 neutral, quint8 def)
{
    return ParameterSchema::makeByte(QStringLiteral("B"), QStringLiteral("byte"), 0, 200, neutral, def);
}

} // namespace

class TestProcessor : public QObject {
    Q_OBJECT
private slots:
    void valueTypes_data();
    void valueTypes();
    void makers_data();
    void makers();
    void parameterStreamRoundTrip();
    void schemaLookup_data();
    void schemaLookup();
    void schemaDigits();
    void setNodeValueSendsNeutralRow();
    void setNodeValueIgnoresBadIndex_data();
    void setNodeValueIgnoresBadIndex();
    void recordNodeValues();
    void uniqueIdIsStableBase32();
    void activateForwardsToSetActive();
};

// Types 1 to 4 each have a digit count and a label, while 0 and any number outside that set give 0
// digits and empty text.
void TestProcessor::valueTypes_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("text");
    QTest::newRow("switch") << 1u << 1 << "Switch";
    QTest::newRow("byte") << 2u << 2 << "Byte (hex)";
    QTest::newRow("note") << 3u << 3 << "MIDI Note";
    QTest::newRow("word") << 4u << 4 << "Word (hex)";
    QTest::newRow("zero") << 0u << 0 << "";
    QTest::newRow("unknown") << 77u << 0 << "";
}

void TestProcessor::valueTypes()
{
    QFETCH(quint32, type);
    QFETCH(int, digits);
    QFETCH(QString, text);
    QCOMPARE(valueTypeDigits(ValueType(type)), digits);
    QCOMPARE(valueTypeText(ValueType(type)), text);
}

// The expected columns show what each maker keeps. A switch always gets range 0 to 1, neutral 2
// and default 0 but keeps perNote. A byte keeps every number. A note keeps only the maximum, with
// minimum 0 and neutral and default 255. A word forces minimum 0 and neutral 65535 but keeps
// maximum and default.
void TestProcessor::makers_data()
{
    QTest::addColumn<ParameterSchema::Ptr>("param");
    QTest::addColumn<quint32>("type");
    QTest::addColumn<quint32>("minimum");
    QTest::addColumn<quint32>("maximum");
    QTest::addColumn<quint32>("neutral");
    QTest::addColumn<quint32>("defaultValue");
    QTest::addColumn<bool>("perNote");
    const QString n = QStringLiteral("n"), d = QStringLiteral("d");
    QTest::newRow("switch ignores numbers") << ParameterSchema::makeSwitch(n, d, 5, 6, 7, 8, true)
                                            << 1u << 0u << 1u << 2u << 0u << true;
    QTest::newRow("switch not per note") << ParameterSchema::makeSwitch(n, d, 0, 1, 2, 1, false)
                                         << 1u << 0u << 1u << 2u << 0u << false;
    QTest::newRow("byte keeps all") << ParameterSchema::makeByte(n, d, 3, 200, 128, 64)
                                    << 2u << 3u << 200u << 128u << 64u << false;
    QTest::newRow("note uses maximum only") << ParameterSchema::makeNote(n, d, 9, 120, 9, 9)
                                            << 3u << 0u << 120u << 255u << 255u << false;
    QTest::newRow("word neutral is fixed") << ParameterSchema::makeWord(n, d, 100, 4000, 255, 1234)
                                           << 4u << 0u << 4000u << 65535u << 1234u << false;
}

void TestProcessor::makers()
{
    QFETCH(ParameterSchema::Ptr, param);
    QFETCH(quint32, type);
    QFETCH(quint32, minimum);
    QFETCH(quint32, maximum);
    QFETCH(quint32, neutral);
    QFETCH(quint32, defaultValue);
    QFETCH(bool, perNote);
    QVERIFY(param);
    QCOMPARE(quint32(param->valueType), type);
    QCOMPARE(param->minimum, minimum);
    QCOMPARE(param->maximum, maximum);
    QCOMPARE(param->neutral, neutral);
    QCOMPARE(param->defaultValue, defaultValue);
    QCOMPARE(param->perNote, perNote);
    QCOMPARE(param->name, QStringLiteral("n"));
    QCOMPARE(param->description, QStringLiteral("d"));
}

void TestProcessor::parameterStreamRoundTrip()
{
    const ParameterSchema original(ValueType::Word, QStringLiteral("Vol"), QStringLiteral("Volume ü"),
                                   1, 4000, 65535, 321, true);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << original;
    }
    // type, 2 strings, 4 numbers, 1 flag byte
    const int nameBytes = 4 + 2 * original.name.size();
    const int descriptionBytes = 4 + 2 * original.description.size();
    QCOMPARE(bytes.size(), 4 + nameBytes + descriptionBytes + 16 + 1);
    // The final byte is the perNote flag, written last; it is 1 here because perNote is true.
    QCOMPARE(quint8(bytes.back()), quint8(1));

    ParameterSchema read;
    QDataStream in(bytes);
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read.valueType, original.valueType);
    QCOMPARE(read.name, original.name);
    QCOMPARE(read.description, original.description);
    QCOMPARE(read.minimum, original.minimum);
    QCOMPARE(read.maximum, original.maximum);
    QCOMPARE(read.neutral, original.neutral);
    QCOMPARE(read.defaultValue, original.defaultValue);
    QCOMPARE(read.perNote, original.perNote);
}

// Lookup indexes node parameters first and track parameters after them, so with 2 node and 3 track
// entries, 0 and 1 are nodes, 2 to 4 are tracks, and anything below 0 or above 4 gives null.
void TestProcessor::schemaLookup_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected"); // empty: null
    QTest::newRow("negative") << -1 << "";
    QTest::newRow("first node") << 0 << "n0";
    QTest::newRow("last node") << 1 << "n1";
    QTest::newRow("first track") << 2 << "t0";
    QTest::newRow("last track") << 4 << "t2";
    QTest::newRow("past end") << 5 << "";
    QTest::newRow("far past end") << 1000 << "";
}

void TestProcessor::schemaLookup()
{
    QFETCH(int, index);
    QFETCH(QString, expected);
    Schema s;
    for (int i = 0; i < 2; ++i)
        s.nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("n%1").arg(i), {}, 0, 1, 2, 0));
    for (int i = 0; i < 3; ++i)
        s.addTrackParameter(ParameterSchema::makeByte(QStringLiteral("t%1").arg(i), {}, 0, 1, 2, 0));
    const ParameterSchema::Ptr p = s.parameter(index);
    // An empty expected name stands for a null result, because every real parameter here has a
    // non-empty name.
    if (expected.isEmpty())
        QVERIFY(!p);
    else
        QCOMPARE(p ? p->name : QString(), expected);
}

// Node digits total 1 + 4 = 5 for the switch and the word. Track digits total 3 + 2 + 0 = 5, since
// the unknown type 9 counts as 0 digits. Every argument tried, negative or past the end, therefore
// gives 5, while an empty schema gives 0.
void TestProcessor::schemaDigits()
{
    Schema s;
    QCOMPARE(s.digitCount(0), 0u);
    s.nodeParameters.append(ParameterSchema::makeSwitch({}, {}, 0, 0, 0, 0, false));
    s.nodeParameters.append(ParameterSchema::makeWord({}, {}, 0, 10, 0, 0));
    s.addTrackParameter(ParameterSchema::makeNote({}, {}, 0, 127, 0, 0));
    s.addTrackParameter(ParameterSchema::makeByte({}, {}, 0, 1, 2, 0));
    auto odd = std::make_shared<ParameterSchema>();
    odd->valueType = ValueType(9);
    s.addTrackParameter(odd);
    QCOMPARE(s.digitCount(-4), 5u);
    QCOMPARE(s.digitCount(0), 5u);
    QCOMPARE(s.digitCount(1), 5u);
    QCOMPARE(s.digitCount(7), 5u);
    // nodeParameters can be used as a list and also called, and the call returns a value the
    // caller may change freely.
    QCOMPARE(s.nodeParameters().size(), 2);
    // The callable form hands out an independent copy.
    QList<ParameterSchema::Ptr> copy = s.nodeParameters();
    copy.clear();
    QCOMPARE(s.nodeParameters.size(), 2);
}

// Defaults 1, 2 and 3 fill nodeValues on the first setNodeValue, and that call replaces index 1
// with 77. The row that goes out holds every node neutral except the changed slot, followed by the
// track neutrals. The second call sends 9 at index 2 while index 1 returns to its neutral 254.
// Serials count down from -2, one for each accepted call.
void TestProcessor::setNodeValueSendsNeutralRow()
{
    RecordingProcessor p({byteParam(255, 1), byteParam(254, 2), byteParam(253, 3)},
                         {byteParam(128, 0), byteParam(129, 0)});
    p.setNodeValue(1, 77);
    QCOMPARE(p.nodeValues, (QList<quint32>{1, 77, 3}));
    QCOMPARE(p.nodeNeutrals, (QList<quint32>{255, 254, 253}));
    QCOMPARE(p.trackNeutrals, (QList<quint32>{128, 129}));
    p.setNodeValue(2, 9);
    QCOMPARE(p.rows.size(), 2);
    QCOMPARE(p.rows.at(0), (QList<quint32>{255, 77, 253, 128, 129}));
    QCOMPARE(p.rows.at(1), (QList<quint32>{255, 254, 9, 128, 129}));
    QCOMPARE(p.serials, (QList<int>{-2, -3}));
    QCOMPARE(p.nodeValues, (QList<quint32>{1, 77, 9}));
}

// Each row gives an index that is out of range for its node count, including the case with no node
// parameters at all.
void TestProcessor::setNodeValueIgnoresBadIndex_data()
{
    QTest::addColumn<int>("nodeCount");
    QTest::addColumn<int>("index");
    QTest::newRow("no node parameters") << 0 << 0;
    QTest::newRow("negative") << 2 << -1;
    QTest::newRow("past end") << 2 << 2;
}

void TestProcessor::setNodeValueIgnoresBadIndex()
{
    QFETCH(int, nodeCount);
    QFETCH(int, index);
    ParameterList node;
    for (int i = 0; i < nodeCount; ++i)
        node.append(byteParam(255, 5));
    RecordingProcessor p(node, {byteParam(128, 0)});
    p.setNodeValue(index, 42);
    QVERIFY(p.rows.isEmpty());
    // A rejected index sends no row and does not use up a serial, yet nodeValues still ends up
    // holding each default, 5.
    QCOMPARE(p.nextSerial, -2);
    QCOMPARE(p.nodeValues, QList<quint32>(nodeCount, 5));
}

// With defaults 1 and 2, recording 255, 40, 128 keeps 1 at index 0 because 255 equals that
// parameter's neutral. Index 1 takes 40, and the third value has no node parameter, so it is
// dropped. A shorter list such as {30} updates only the leading slots. Recording never sends a
// row.
void TestProcessor::recordNodeValues()
{
    RecordingProcessor p({byteParam(255, 1), byteParam(255, 2)}, {byteParam(128, 0)});
    // Nothing happens before the values are initialised.
    p.recordNodeValues({7, 8, 9});
    QVERIFY(p.nodeValues.isEmpty());

    p.initNodeValues();
    p.recordNodeValues({255, 40, 128});
    QCOMPARE(p.nodeValues, (QList<quint32>{1, 40}));
    p.recordNodeValues({30});
    QCOMPARE(p.nodeValues, (QList<quint32>{30, 40}));
    QVERIFY(p.rows.isEmpty());
}

// The id uses only the 32 symbols 0-9 and a-v. It is the same on every call for one processor and
// is not empty for any processor tried here.
void TestProcessor::uniqueIdIsStableBase32()
{
    RecordingProcessor a({}, {}), b({}, {});
    const QString id = a.uniqueID();
    QVERIFY(!id.isEmpty());
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-v]+$")).match(id).hasMatch());
    QCOMPARE(a.uniqueID(), id);
    QCOMPARE(a.uniqueID(), id);
    QVERIFY(!b.uniqueID().isEmpty());
}

// activate returns the new active state, and unpause clears both autoPaused and the peak time.
void TestProcessor::activateForwardsToSetActive()
{
    RecordingProcessor p({}, {});
    QVERIFY(!p.active);
    // activate is called through an AudioNode reference here, and the flag it sets is read back
    // from the processor itself.
    AudioNode &node = p;
    QVERIFY(node.activate(true));
    QVERIFY(p.active);
    QVERIFY(!node.activate(false));
    QVERIFY(!p.active);
    p.autoPaused = true;
    p.peakMs = 12.5;
    p.unpause();
    QVERIFY(!p.autoPaused);
    QCOMPARE(p.peakMs, 0.0);
}

VANTOR_TEST_GUILESS_MAIN(TestProcessor)
#include "tst_processor.moc"
