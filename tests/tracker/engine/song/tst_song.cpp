// The song model needs a QGuiApplication, not a widget application.
#undef QT_WIDGETS_LIB

#include "common/TestMain.h"
#include "appkit/Utilities.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/ViewTheme.h"

#include <QGuiApplication>
#include <QtTest>
#include <cmath>
#include <functional>

using NodePtr = std::shared_ptr<kelt::Node>;
using SongPtr = std::shared_ptr<Song>;
using Edit = std::function<void(const SongPtr &, const NodePtr &)>;
// Registering the std::function alias as a metatype lets it be a QTest column, so the taint tests
// can take one whole edit per data row through QTest::addColumn<Edit> and QFETCH.
Q_DECLARE_METATYPE(Edit)

namespace {

// Node parameters: a Byte (neutral 255) and a Word; track parameters: a note and a Byte
// (neutral 128).
class LaneProcessor : public Processor {
public:
    // The type id TestLanes is the type string that nodes in the tests below are created with to
    // get this processor from the factory.
    LaneProcessor()
        : Processor(ProcessorCharacter(QStringLiteral("TestLanes"), true, true, true, true))
    {
    }
    // Does nothing: these tests only read the schema, and no audio is run.
    void process(AudioContext &) override {}
    // Builds a new schema on each call. neutralRows expects the node parameters to give 255 then
    // 65535, and each lane to add 255 then 128, in the order appended here.
    Schema::Ptr schema() const override
    {
        auto s = std::make_shared<Schema>();
        s->nodeParameters.append(ParameterSchema::makeByte("A", "a", 0, 254, 255, 3));
        s->nodeParameters.append(ParameterSchema::makeWord("B", "b", 0, 65534, 0, 9));
        s->addTrackParameter(ParameterSchema::makeNote("Note", "n", 0, 127, 0, 0));
        s->addTrackParameter(ParameterSchema::makeByte("C", "c", 0, 127, 128, 0));
        return s;
    }
};

// No processor gives a schema.
class SchemaLessProcessor : public LaneProcessor {
public:
    // Only the type id changes, so the factory can hold this type next to its base. All else,
    // process included, is inherited.
    SchemaLessProcessor() { ownCharacter.typeID = QStringLiteral("TestNoSchema"); }
    // A null schema is the case neutralRowNeedsNodeAndSchema checks for the "No schema" warning.
    Schema::Ptr schema() const override { return nullptr; }
};

// Must run before any node of type TestLanes or TestNoSchema is made, so initTestCase calls it
// once before every test.
void registerTestTypes()
{
    ProcessorFactory &f = ProcessorFactory::instance();
    // The int argument the factory passes is ignored, so each call yields a fresh processor.
    f.registerType([](int) { return std::make_shared<LaneProcessor>(); });
    f.registerType([](int) { return std::make_shared<SchemaLessProcessor>(); });
}

// The node is built with its song and added to the song's graph. The returned handle lets tests
// keep it after graph edits. replacedSongIsReleased shows the node's link to the song is weak.
NodePtr addNode(const SongPtr &song, const QString &name, const QString &type, QPointF pos)
{
    auto node = std::make_shared<kelt::Node>(song, name, type, pos);
    song->graph()->addNode(node);
    return node;
}

} // namespace

// QtTest runs each private slot as one test, with initTestCase before all of them.
class TestSong : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void defaultSong();
    // Each *_data slot adds rows, and the test slot of the same name runs once per row with the
    // QFETCHed values.
    void defaultPatternLength_data();
    void defaultPatternLength();
    void taintReasons_data();
    void taintReasons();
    void unchangedEditsDoNotTaint_data();
    void unchangedEditsDoNotTaint();
    void untaintKeepsReason();
    void badIndicesDoNothing();
    void nodeBasics();
    void nodePictureResetOnNameOnly();
    void patternRows();
    void neutralRows_data();
    void neutralRows();
    void neutralRowNeedsNodeAndSchema();
    void noteNamesInCells();
    void nodeAtHonoursFlags_data();
    void nodeAtHonoursFlags();
    void fitNodesToRect();
    void fitKeepsPositionsFinite_data();
    void fitKeepsPositionsFinite();
    void placeInRow();
    void connectionsCarrySong();
    void defaultTheme();
    void missingFontWarns();
    void replacedSongIsReleased();
};

void TestSong::initTestCase()
{
    // Fails at once if the running application is not a QGuiApplication, which the song model
    // needs as the note at the top says.
    QVERIFY(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    registerTestTypes();
}

// Pins down what createDefault builds: one Output node at (800,500), one empty pattern "00" of the
// requested length, and one sequencer track bound to that node. The song starts tainted, and
// taintedBy holds "addTrack", the reason recorded last while building.
void TestSong::defaultSong()
{
    const SongPtr song = Song::createDefault(16);
    QVERIFY(song->graph());
    QVERIFY(song->sequencer());
    QVERIFY(song->theme);
    QCOMPARE(song->self.lock(), song);
    QVERIFY(song->tainted);
    QCOMPARE(song->taintedBy, QStringLiteral("addTrack"));

    const QList<NodePtr> nodes = song->graph()->nodes();
    QCOMPARE(nodes.size(), 1);
    const NodePtr output = nodes.first();
    QCOMPARE(output->name, QStringLiteral("Output"));
    QCOMPARE(output->typeName(), QStringLiteral("Output"));
    QCOMPARE(output->pos, QPointF(800, 500));
    QVERIFY(output->processor());
    QCOMPARE(output->song.lock(), song);
    // Unique ids of nodes, patterns and tracks are all 20 characters long.
    QCOMPARE(output->uniqueID.size(), 20);
    QVERIFY(song->graph()->connections.isEmpty());

    QCOMPARE(output->patterns.size(), 1);
    const std::shared_ptr<Pattern> pattern = output->patterns.first();
    QCOMPARE(pattern->name, QStringLiteral("00"));
    QCOMPARE(pattern->length, 16);
    QCOMPARE(pattern->lanes, 1);
    QCOMPARE(pattern->node.lock(), output);
    QVERIFY(pattern->rows.isEmpty());
    QCOMPARE(pattern->uniqueID.size(), 20);

    const std::shared_ptr<Sequencer> seq = song->sequencer();
    QCOMPARE(seq->tracks.size(), 1);
    QCOMPARE(seq->tracks.first()->node.lock(), output);
    QVERIFY(seq->tracks.first()->entries.isEmpty());
    QCOMPARE(seq->tracks.first()->uniqueID.size(), 20);

    const Position &p = seq->position;
    QCOMPARE(p.ticksPerStep, 16);
    QCOMPARE(p.samplesPerTick, 64);
    QCOMPARE(p.ticksPerBeat, 4);
    QCOMPARE(p.beatsPerMinute, 120);
    QCOMPARE(p.samplesPerSecond, 44100);
    QCOMPARE(p.cursorColumn, 0);
    QVERIFY(!p.playing && !p.looping && !p.recording);
    // The cursor reports to its own Position, while playPosCopy has no provider yet.
    QCOMPARE(p.cursor.provider, &p);
    QCOMPARE(p.playPosCopy.provider, nullptr);
    QCOMPARE(p.sequenceEnd.sample, qint64(0));
}

void TestSong::defaultPatternLength_data()
{
    // Lengths of zero or below fall back to 16, and positive ones are kept. Song::createDefault
    // and the Pattern constructor are both checked.
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("length");
    QTest::newRow("zero") << 0 << 16;
    QTest::newRow("negative") << -3 << 16;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("long") << 64 << 64;
}

void TestSong::defaultPatternLength()
{
    QFETCH(int, requested);
    QFETCH(int, length);
    const SongPtr song = Song::createDefault(requested);
    QCOMPARE(song->graph()->nodes().first()->patterns.first()->length, length);
    // The Pattern constructor accepts a null node and applies the same length rule.
    QCOMPARE(Pattern("x", nullptr, requested).length, length);
}

void TestSong::taintReasons_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("reason");
    // Shortcut for the sequencer, captured by value in the rows below.
    auto seq = [](const SongPtr &s) { return s->sequencer(); };
    QTest::newRow("rename") << Edit([](const SongPtr &, const NodePtr &n) { n->setName("Main"); }) << "setName";
    QTest::newRow("move") << Edit([](const SongPtr &, const NodePtr &n) { n->setPos({1, 2}); }) << "setPos";
    QTest::newRow("mute") << Edit([](const SongPtr &, const NodePtr &n) { n->setMute(true); }) << "setMute";
    QTest::newRow("solo") << Edit([](const SongPtr &, const NodePtr &n) { n->setSolo(true); }) << "setSolo";
    QTest::newRow("add pattern") << Edit([](const SongPtr &, const NodePtr &n) {
        n->addPattern(std::make_shared<Pattern>("01", n, 8));
    }) << "addPattern";
    QTest::newRow("add node") << Edit([](const SongPtr &s, const NodePtr &) {
        // Adding a node taints with the generic "topologyChanged", not an add-specific reason.
        s->graph()->addNode(std::make_shared<kelt::Node>(s, "In", "Input", QPointF()));
    }) << "topologyChanged";
    QTest::newRow("connect") << Edit([](const SongPtr &s, const NodePtr &n) {
        // Adding the input node already taints, so the song is untainted again before connect.
        // Only the connect's own reason is then seen.
        auto in = std::make_shared<kelt::Node>(s, "In", "Input", QPointF());
        s->graph()->addNode(in);
        s->untaint("test");
        QVERIFY(s->graph()->connect(in, n).ok);
    }) << "topologyChanged";
    QTest::newRow("remove node") << Edit([](const SongPtr &s, const NodePtr &n) { s->graph()->removeNode(n); })
                                 << "topologyChanged";
    // The default song already has one track for Output, so this adds a second.
    QTest::newRow("add track") << Edit([seq](const SongPtr &s, const NodePtr &n) { seq(s)->addTrack(n); }) << "addTrack";
    QTest::newRow("move track") << Edit([seq](const SongPtr &s, const NodePtr &n) {
        // A second track is needed so moveTrack(0, 1) has a place to move to. The untaint after it
        // keeps addTrack's reason out of the result.
        seq(s)->addTrack(n);
        s->untaint("test");
        QVERIFY(seq(s)->moveTrack(0, 1));
    }) << "moveTrack";
    QTest::newRow("move cursor") << Edit([seq](const SongPtr &s, const NodePtr &) {
        QVERIFY(seq(s)->moveCursorAbsolute(0, 3));
    }) << "moveCursorAbsolute";
    QTest::newRow("move play position") << Edit([seq](const SongPtr &s, const NodePtr &) {
        // Moves the sequence end out to 1 << 20 = 1048576 samples, so position 5 lies inside it.
        // With the default end of 0, the "play position pinned" row shows the move is refused.
        seq(s)->position.sequenceEnd.sample = 1 << 20;
        QVERIFY(seq(s)->movePlayPositionAbsolute(5));
    }) << "movePlayPositionAbsolute";
    QTest::newRow("sequence begin") << Edit([seq](const SongPtr &s, const NodePtr &) {
        // Places the cursor at sample 4096 first. The row expects setSequenceBegin to report a
        // change from there.
        seq(s)->position.cursor.sample = 4096;
        QVERIFY(seq(s)->setSequenceBegin());
    }) << "setSequenceBegin";
    QTest::newRow("sequence end") << Edit([seq](const SongPtr &s, const NodePtr &) {
        seq(s)->position.cursor.sample = 4096;
        QVERIFY(seq(s)->setSequenceEnd());
    }) << "setSequenceEnd";
    QTest::newRow("loop begin") << Edit([seq](const SongPtr &s, const NodePtr &) {
        seq(s)->position.cursor.sample = 4096;
        QVERIFY(seq(s)->setLoopBegin());
    }) << "setLoopBegin";
    // A reason passed to the sequencer's taint reaches the song unchanged.
    QTest::newRow("sequencer taint") << Edit([seq](const SongPtr &s, const NodePtr &) { seq(s)->taint("custom"); })
                                     << "custom";
}

void TestSong::taintReasons()
{
    QFETCH(Edit, edit);
    QFETCH(QString, reason);
    const SongPtr song = Song::createDefault(16);
    const NodePtr output = song->graph()->nodes().first();
    // ignoreMessage also expects the debug line, so untaint must log "Song un-tainted by …" or the
    // test fails.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Song un-tainted by"));
    song->untaint("test");
    QVERIFY(!song->tainted);
    edit(song, output);
    QVERIFY(song->tainted);
    QCOMPARE(song->taintedBy, reason);
}

void TestSong::unchangedEditsDoNotTaint_data()
{
    QTest::addColumn<Edit>("edit");
    // Each edit either restates the current value or is refused by the call, so the song must stay
    // untainted.
    QTest::newRow("same name") << Edit([](const SongPtr &, const NodePtr &n) { n->setName(n->name); });
    QTest::newRow("same position") << Edit([](const SongPtr &, const NodePtr &n) { n->setPos(n->pos); });
    // Adding a node that is already in the graph again is a no-op.
    QTest::newRow("node twice") << Edit([](const SongPtr &s, const NodePtr &n) { s->graph()->addNode(n); });
    QTest::newRow("connect to itself") << Edit([](const SongPtr &s, const NodePtr &n) {
        QVERIFY(!s->graph()->connect(n, n).ok);
    });
    QTest::newRow("move lone track") << Edit([](const SongPtr &s, const NodePtr &) {
        // With only one track there is no index 1 to move to.
        QVERIFY(!s->sequencer()->moveTrack(0, 1));
    });
    QTest::newRow("cursor stays") << Edit([](const SongPtr &s, const NodePtr &) {
        QVERIFY(!s->sequencer()->moveCursorAbsolute(0, 0));
    });
    QTest::newRow("cursor before start") << Edit([](const SongPtr &s, const NodePtr &) {
        // Negative cursor positions are refused rather than reported as a move.
        QVERIFY(!s->sequencer()->moveCursorAbsolute(-4, -5));
    });
    QTest::newRow("play position pinned") << Edit([](const SongPtr &s, const NodePtr &) {
        // The default sequence end is sample 0, so position 40 cannot be reached.
        QVERIFY(!s->sequencer()->movePlayPositionAbsolute(40));
    });
    QTest::newRow("track cells") << Edit([](const SongPtr &s, const NodePtr &n) {
        // Track entry edits are expected not to taint the song, even ones that change the entry
        // list.
        const auto track = s->sequencer()->tracks.first();
        track->setPattern(3, n->patterns.first());
        track->setBreak(5);
        track->insertEntries(0, 2, nullptr);
        track->removeEntries(0, 1);
    });
}

void TestSong::unchangedEditsDoNotTaint()
{
    QFETCH(Edit, edit);
    const SongPtr song = Song::createDefault(16);
    const NodePtr output = song->graph()->nodes().first();
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Song un-tainted by"));
    song->untaint("test");
    edit(song, output);
    QVERIFY(!song->tainted);
}

void TestSong::untaintKeepsReason()
{
    const SongPtr song = Song::createDefault(16);
    // The exact text shows the reason printed in quotes.
    QTest::ignoreMessage(QtDebugMsg, "Song un-tainted by \"saveSong\"");
    song->untaint("saveSong");
    QVERIFY(!song->tainted);
    // Untaint clears only the flag and leaves the last reason in place. Tainting twice with the
    // same reason just sets it again.
    QCOMPARE(song->taintedBy, QStringLiteral("addTrack"));
    song->taint("setName");
    song->taint("setName");
    QVERIFY(song->tainted);
    QCOMPARE(song->taintedBy, QStringLiteral("setName"));
}

void TestSong::badIndicesDoNothing()
{
    const SongPtr song = Song::createDefault(16);
    const NodePtr output = song->graph()->nodes().first();
    const std::shared_ptr<Pattern> pattern = output->patterns.first();

    QTest::ignoreMessage(QtWarningMsg, "Trying to set row on index below zero -1");
    // A negative index warns and leaves rows empty. length stays 16, because rows only grows
    // through setRow.
    pattern->setRow(-1, std::make_shared<Row>(Row{1, 2}));
    QVERIFY(pattern->rows.isEmpty());
    QCOMPARE(pattern->length, 16);
    QVERIFY(!pattern->row(-1));
    // Index 0 is null as well: no row has been set, even though it is within length.
    QVERIFY(!pattern->row(0));
    QVERIFY(!pattern->row(1000));

    Row row{1, 2};
    // A negative index leaves the row as it was, with no padding.
    setRowValue(row, -1, 9, 9);
    QCOMPARE(row, (Row{1, 2}));

    const std::shared_ptr<SequencerTrack> track = song->sequencer()->tracks.first();
    // Sets one entry first, so the comparison below is against a non-empty list.
    track->setPattern(2, pattern);
    const QList<std::shared_ptr<Entry>> before = track->entries;
    // Negative indices, zero or negative counts and out-of-range starts must all leave the entries
    // as they were.
    track->setPattern(-1, pattern);
    track->setBreak(-4);
    track->insertEntries(-1, 3, pattern);
    track->insertEntries(1, 0, pattern);
    track->insertEntries(1, -2, pattern);
    track->insertEntries(40, 0, pattern);
    track->removeEntries(-1, 2);
    track->removeEntries(3, 1);
    track->removeEntries(0, 0);
    track->removeEntries(0, -1);
    QCOMPARE(track->entries, before);
    QVERIFY(!track->entryAtOrBefore(-1));

    const std::shared_ptr<Sequencer> seq = song->sequencer();
    // Any negative index is refused; with one track, 1 is out of range too.
    QVERIFY(!seq->moveTrack(-1, 1));
    QVERIFY(!seq->moveTrack(1, -1));
    QVERIFY(!seq->moveTrack(0, -1));
    QCOMPARE(seq->tracks.first(), track);
}

void TestSong::nodeBasics()
{
    const SongPtr song = Song::createDefault(16);
    const NodePtr a = addNode(song, "a", "Input", {100, 50});
    const NodePtr b = addNode(song, "b", "NoSuchType", {0, 0});
    // Serials go up by one for each node made.
    QCOMPARE(b->serial, a->serial + 1);
    // An Input node only has an output. An unknown type has no processor, so it has no ports and
    // typeName "unknown".
    QVERIFY(!a->hasInput());
    QVERIFY(a->hasOutput());
    QVERIFY(!b->processor());
    QVERIFY(!b->hasInput() && !b->hasOutput());
    QCOMPARE(b->typeName(), QStringLiteral("unknown"));
    // The rectangle is 80 x 44, centred on pos: (100 - 40, 50 - 22) = (60, 28).
    QCOMPARE(a->rect(), QRectF(60, 28, 80, 44));
    QCOMPARE(a->color, QColor::fromHsv(0, 255, 255));
    QCOMPARE(a->badgeSize, 12);
    QCOMPARE(a->muteBadge.bold.size(), QSize(12, 12));
    QVERIFY(!a->soloBadge.plain.isNull());
    QVERIFY(a->image.isNull());
    QCOMPARE(audioNodeOf(*a), std::static_pointer_cast<AudioNode>(a->processor()));

    const auto p1 = std::make_shared<Pattern>("00", a, 4);
    const auto p2 = std::make_shared<Pattern>("01", a, 4);
    a->addPattern(p1);
    a->addPattern(p2);
    a->addPattern(p1); // duplicates are not checked
    QCOMPARE(a->patterns.size(), 3);
    // Lookup is by uniqueID, while hasPatternNamed matches the name.
    QCOMPARE(a->patternById(p2->uniqueID), p2);
    QVERIFY(!a->patternById("missing"));
    QVERIFY(a->hasPatternNamed("01"));
    QVERIFY(!a->hasPatternNamed("02"));
    QVERIFY(p1->uniqueID != p2->uniqueID);
}

void TestSong::nodePictureResetOnNameOnly()
{
    const SongPtr song = Song::createDefault(16);
    const NodePtr n = song->graph()->nodes().first();
    QPixmap picture(4, 4);
    picture.fill(Qt::red);
    n->image = picture;
    // A move keeps the cached picture, while setName, setMute and setSolo each drop it.
    n->setPos({5, 5});
    QVERIFY(!n->image.isNull());
    n->setName("Master");
    QVERIFY(n->image.isNull());
    n->image = picture;
    n->setMute(true);
    QVERIFY(n->image.isNull());
    n->image = picture;
    n->setSolo(true);
    QVERIFY(n->image.isNull());
}

void TestSong::patternRows()
{
    Pattern pattern("00", nullptr, 16);
    for (int i = 0; i < 3; ++i)
        pattern.setRow(i, std::make_shared<Row>(Row{quint32(i)}));
    auto far = std::make_shared<Row>(Row{7});
    // Setting past the end grows rows with nulls and raises length to index + 1 = 21. That is 21
    // slots, 4 filled, so 17 nulls.
    pattern.setRow(20, far);
    QCOMPARE(pattern.rows.size(), 21);
    QCOMPARE(pattern.length, 21);
    QCOMPARE(std::count(pattern.rows.begin(), pattern.rows.end(), nullptr), 17);
    QCOMPARE(pattern.row(20), far);
    QVERIFY(!pattern.row(10));

    auto replaced = std::make_shared<Row>(Row{9});
    // The pattern held the only reference to the old row, so replacing it frees the row.
    std::weak_ptr<Row> old = pattern.rows.at(1);
    pattern.setRow(1, replaced);
    QVERIFY(old.expired());
    // One Row object may sit in two slots. Index 5 is within range, so length stays 21.
    pattern.setRow(5, replaced);
    QCOMPARE(pattern.length, 21);
    QCOMPARE(pattern.rows.size(), 21);

    Row row;
    // Setting index 4 on an empty row pads indices 0 to 3 with the fill 7, giving {7,7,7,7,42}.
    // The next call writes inside the row, so its fill 0 is never used.
    setRowValue(row, 4, 42, 7);
    QCOMPARE(row, (Row{7, 7, 7, 7, 42}));
    setRowValue(row, 1, 3, 0);
    QCOMPARE(row, (Row{7, 3, 7, 7, 42}));
}

void TestSong::neutralRows_data()
{
    QTest::addColumn<int>("lanes");
    QTest::addColumn<Row>("expected");
    // Each lane adds one pair after the two node values: 3 lanes give 2 + 3 x 2 = 8 values.
    QTest::newRow("no lanes") << 0 << Row{255, 65535};
    QTest::newRow("one lane") << 1 << Row{255, 65535, 255, 128};
    QTest::newRow("three lanes") << 3 << Row{255, 65535, 255, 128, 255, 128, 255, 128};
}

void TestSong::neutralRows()
{
    QFETCH(int, lanes);
    QFETCH(Row, expected);
    const SongPtr song = Song::createDefault(16);
    // TestLanes resolves only because initTestCase registered it.
    const NodePtr node = addNode(song, "lanes", "TestLanes", {});
    QVERIFY(node->processor());
    Pattern pattern("00", node, 16);
    // lanes is set straight on the pattern, so the row length follows it.
    pattern.lanes = lanes;
    const std::shared_ptr<Row> row = pattern.neutralRow();
    QVERIFY(row);
    QCOMPARE(*row, expected);
}

void TestSong::neutralRowNeedsNodeAndSchema()
{
    const SongPtr song = Song::createDefault(16);
    QTest::ignoreMessage(QtWarningMsg, "No node, cant make neutral row");
    QVERIFY(!Pattern("00", nullptr, 16).neutralRow());

    // Both a type with no processor and a processor with a null schema end in the "No schema"
    // warning. Each node is named after its type.
    for (const QString type : {"NoSuchType", "TestNoSchema"}) {
        const NodePtr node = addNode(song, type, type, {});
        QTest::ignoreMessage(QtWarningMsg, "No schema, cant make neutral row");
        QVERIFY(!Pattern("00", node, 16).neutralRow());
    }

    // A pattern does not keep its node alive.
    auto node = std::make_shared<kelt::Node>(song, "gone", "TestLanes", QPointF());
    // This node is never added to the graph, so the local handle is its only owner. The reset
    // destroys it.
    Pattern orphan("00", node, 16);
    node.reset();
    QTest::ignoreMessage(QtWarningMsg, "No node, cant make neutral row");
    QVERIFY(!orphan.neutralRow());
}

void TestSong::noteNamesInCells()
{
    const SongPtr song = Song::createDefault(16);
    const NodePtr node = addNode(song, "smp", "Sample", {});
    auto pattern = std::make_shared<Pattern>("00", node, 4);
    node->addPattern(pattern);
    const Schema::Ptr schema = node->processor()->schema();
    // Sample's first parameter is a MIDI note, and its neutral row is {255, 255}.
    QCOMPARE(schema->parameter(0)->valueType, ValueType::MidiNote);

    std::shared_ptr<Row> row = pattern->neutralRow();
    QCOMPARE(*row, (Row{255, 255}));
    // Writes 60 into the first parameter and 254 into the other row. noteName turns these into
    // "C-5" and "OFF".
    setRowValue(*row, 0, 60, 255);
    pattern->setRow(0, row);
    auto off = pattern->neutralRow();
    setRowValue(*off, 0, 254, 255);
    pattern->setRow(2, off);

    QCOMPARE(noteName(int(pattern->row(0)->at(0))), QStringLiteral("C-5"));
    QCOMPARE(noteName(int(pattern->row(2)->at(0))), QStringLiteral("OFF"));
    QVERIFY(!pattern->row(1));
}

void TestSong::nodeAtHonoursFlags_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("acceptNoInput");
    QTest::addColumn<bool>("acceptNoOutput");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<QString>("expected");
    // "in" (Input: no input) at 0,0; "out" (Output: no output) at 30,0 overlaps it;
    // "unknown" (no processor) at 300,0; "fx" (both) at 600,0.
    QTest::newRow("input node with flags") << QPointF(10, 0) << true << true << "" << "in";
    // Nodes are 80 x 44 around their pos, so "in" covers x -40..40 and "out" x -10..70. Point
    // (10,0) lies in both, and "in" is the one returned when both are accepted. Point (60,0) lies
    // only in "out".
    QTest::newRow("input node skipped") << QPointF(10, 0) << false << true << "" << "out";
    QTest::newRow("both skipped") << QPointF(10, 0) << false << false << "" << "";
    QTest::newRow("output skipped") << QPointF(60, 0) << true << false << "" << "";
    QTest::newRow("excluded only hit") << QPointF(60, 0) << true << true << "out" << "";
    QTest::newRow("excluded first hit") << QPointF(10, 0) << true << true << "in" << "out";
    // A node without a processor has neither port, so it is skipped unless nodes without input are
    // accepted.
    QTest::newRow("no processor") << QPointF(300, 0) << false << true << "" << "";
    QTest::newRow("no processor accepted") << QPointF(300, 0) << true << true << "" << "unknown";
    // "fx" spans 560..640 by -22..22, so (639,21) sits just inside its corner. (450,0) lies
    // between "unknown" (260..340) and "fx".
    QTest::newRow("edge inside") << QPointF(639, 21) << false << false << "" << "fx";
    QTest::newRow("empty space") << QPointF(450, 0) << true << true << "" << "";
}

void TestSong::nodeAtHonoursFlags()
{
    QFETCH(QPointF, point);
    QFETCH(bool, acceptNoInput);
    QFETCH(bool, acceptNoOutput);
    QFETCH(QString, exclude);
    QFETCH(QString, expected);
    // A bare song with a graph set by hand has no default Output node, so only the four nodes
    // below exist.
    const SongPtr song = std::make_shared<Song>();
    song->setGraph(std::make_shared<Graph>(song));
    QMap<QString, NodePtr> byName;
    byName["in"] = addNode(song, "in", "Input", {0, 0});
    byName["out"] = addNode(song, "out", "Output", {30, 0});
    byName["unknown"] = addNode(song, "unknown", "NoSuchType", {300, 0});
    byName["fx"] = addNode(song, "fx", "TestLanes", {600, 0});
    // For an empty exclude name, value() yields a null pointer, so nothing is excluded.
    const NodePtr hit = song->graph()->nodeAt(point, acceptNoInput, acceptNoOutput, byName.value(exclude));
    QCOMPARE(hit ? hit->name : QString(), expected);
}

void TestSong::fitNodesToRect()
{
    const SongPtr song = Song::createDefault(16);
    const NodePtr a = song->graph()->nodes().first();
    a->setPos({0, 0});
    const NodePtr b = addNode(song, "b", "Input", {100, 50});
    const NodePtr c = addNode(song, "c", "Input", {50, 25});
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Song un-tainted by"));
    song->untaint("test");
    // 1000 x 600 less 100 on each side: 800 x 400, scale min(8, 8) = 8.
    song->graph()->fitNodesToRect(QRectF(0, 0, 1000, 600), QMarginsF(100, 100, 100, 100),
                                  song->graph()->nodes());
    // The bounding box (0,0)-(100,50) is scaled by 8 and placed at the inner corner (100,100): b
    // maps to (900,500), c to (500,300).
    QCOMPARE(a->pos, QPointF(100, 100));
    QCOMPARE(b->pos, QPointF(900, 500));
    QCOMPARE(c->pos, QPointF(500, 300));
    QCOMPARE(song->taintedBy, QStringLiteral("setPos"));

    // Wider than tall: centred horizontally.
    song->untaint("test");
    // Positions are set directly, bypassing setPos, so nothing taints before the fit.
    b->pos = {100, 10};
    a->pos = {0, 0};
    song->graph()->fitNodesToRect(QRectF(0, 0, 1000, 600), QMarginsF(100, 100, 100, 100), {a, b});
    // The box is 100 x 10, so the scale is min(800/100, 400/10) = 8. The scaled height of 80 is
    // centred on y 300, giving 260 and 340.
    QCOMPARE(a->pos, QPointF(100, 300 - 40));
    QCOMPARE(b->pos, QPointF(900, 300 + 40));

    // Already in place: nothing changes.
    song->untaint("test");
    // Refitting nodes that are already placed changes nothing, and an empty list is a no-op. So
    // setPos with an unchanged point does not taint.
    song->graph()->fitNodesToRect(QRectF(0, 0, 1000, 600), QMarginsF(100, 100, 100, 100), {a, b});
    QVERIFY(!song->tainted);
    song->graph()->fitNodesToRect(QRectF(0, 0, 1000, 600), QMarginsF(), {});
    QVERIFY(!song->tainted);
}

void TestSong::fitKeepsPositionsFinite_data()
{
    QTest::addColumn<QList<QPointF>>("positions");
    QTest::addColumn<QRectF>("rect");
    // Each row has a zero-width or zero-height box, or a rectangle whose margins leave a negative
    // inner size. The fit must still produce finite positions.
    QTest::newRow("single node") << QList<QPointF>{{5, 7}} << QRectF(0, 0, 400, 200);
    QTest::newRow("same x") << QList<QPointF>{{5, 7}, {5, 70}} << QRectF(0, 0, 400, 200);
    QTest::newRow("same y") << QList<QPointF>{{5, 7}, {50, 7}} << QRectF(0, 0, 400, 200);
    QTest::newRow("rect smaller than margins") << QList<QPointF>{{0, 0}, {50, 70}} << QRectF(0, 0, 10, 10);
}

void TestSong::fitKeepsPositionsFinite()
{
    QFETCH(QList<QPointF>, positions);
    QFETCH(QRectF, rect);
    const SongPtr song = Song::createDefault(16);
    QList<NodePtr> nodes;
    for (const QPointF &p : positions)
        nodes.append(addNode(song, "n", "Input", p));
    song->graph()->fitNodesToRect(rect, QMarginsF(20, 20, 20, 20), nodes);
    const QRectF inner = rect.marginsRemoved(QMarginsF(20, 20, 20, 20));
    for (const NodePtr &n : nodes) {
        QVERIFY(std::isfinite(n->pos.x()) && std::isfinite(n->pos.y()));
        // Containment is checked only when the inner rectangle has a positive size.
        if (inner.width() > 0 && inner.height() > 0)
            QVERIFY(inner.adjusted(-0.001, -0.001, 0.001, 0.001).contains(n->pos));
    }
    if (positions.size() == 1)
        QCOMPARE(nodes.first()->pos, inner.center());
}

void TestSong::placeInRow()
{
    const SongPtr song = Song::createDefault(16);
    const NodePtr a = addNode(song, "a", "Input", {});
    const NodePtr b = addNode(song, "b", "Input", {});
    // Each call puts the node at the cursor's x and at y 88 for cursor y 2, then moves the cursor
    // right by 80, the node width. The cursor's y is left as it is.
    QPointF cursor(10, 2);
    song->graph()->placeInRow(cursor, a);
    song->graph()->placeInRow(cursor, b);
    QCOMPARE(a->pos, QPointF(10, 88));
    QCOMPARE(b->pos, QPointF(90, 88));
    QCOMPARE(cursor, QPointF(170, 2));
}

void TestSong::connectionsCarrySong()
{
    const SongPtr song = Song::createDefault(16);
    const NodePtr out = song->graph()->nodes().first();
    const NodePtr in = addNode(song, "in", "Input", {});
    QVERIFY(song->graph()->connect(in, out).ok);
    QCOMPARE(song->graph()->connections.size(), 1);
    const std::shared_ptr<Connection> c = song->graph()->connections.first();
    QCOMPARE(c->song.lock(), song);
    QCOMPARE(c->from, in);
    QCOMPARE(c->to, out);
    // A new connection holds a weak link to the song and has no cable yet, only a stale flag.
    QVERIFY(c->cableStale);
    QVERIFY(!c->cable);
    // Output has no output port, so the reverse connection is refused.
    QVERIFY(!song->graph()->connect(out, in).ok);
    // connect marks the graph's topology dirty.
    QVERIFY(song->graph()->topologyDirty);
}

void TestSong::defaultTheme()
{
    // The bundled fonts load without a warning: any message fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const ViewTheme theme = ViewTheme::makeDefault();
    for (const QFont &font : {theme.displayFont, theme.textFont, theme.textFont2}) {
        // Equal families mean the font was found rather than replaced by a fallback.
        QVERIFY2(QFontInfo(font).family() == font.family(), qPrintable(font.family()));
        QCOMPARE(font.pointSize(), 12);
    }
    // The grids are laid out by the advance of "M": their font is monospaced, the display
    // font is not.
    for (const QFont &font : {theme.textFont, theme.textFont2}) {
        const QFontMetrics metrics(font);
        QVERIFY(QFontInfo(font).fixedPitch());
        // Each listed character must advance as far as "M".
        for (const QChar c : QStringLiteral(".0iF#-"))
            QCOMPARE(metrics.horizontalAdvance(c), metrics.horizontalAdvance(QLatin1Char('M')));
    }
    QVERIFY(!QFontInfo(theme.displayFont).fixedPitch());
    QVERIFY(QFontMetrics(theme.displayFont).horizontalAdvance(QStringLiteral("i"))
            < QFontMetrics(theme.displayFont).horizontalAdvance(QStringLiteral("M")));
    // A second song's theme has the same fonts.
    QCOMPARE(ViewTheme::makeDefault().textFont, theme.textFont);

    const QColor pale(0xda, 0xd6, 0xc9);
    // The one pale colour serves all five members.
    QCOMPARE(theme.paleBrush.color(), pale);
    QCOMPARE(theme.paleCellBrush.color(), pale);
    QCOMPARE(theme.nodeBackground, pale);
    QCOMPARE(theme.paleColor, pale);
    QCOMPARE(theme.background, pale);
    QCOMPARE(theme.greenMarkBrush, theme.greenMarkBrush2);
    QCOMPARE(theme.insetLarge, theme.insetLarge2);
    QCOMPARE(theme.insetLarge, QMargins(3, 3, 3, 3));
    QCOMPARE(theme.insetSmall, QMargins(1, 1, 1, 1));
    QCOMPARE(theme.renderHints, 0);
    QCOMPARE(theme.shadowBrush.color(), QColor(0, 0, 0, 20));
    QCOMPARE(theme.textColor, QColor(1, 1, 1));
    QCOMPARE(theme.roseLight, blendColors(QColor(0xc7, 0xad, 0xa9), Qt::white, 0.5f));
    QCOMPARE(theme.slateDarkLight,
             blendColors(blendColors(QColor(0xa9, 0xae, 0xc7), Qt::black, 0.5f), Qt::white, 0.5f));
    QCOMPARE(theme.greenTintBrush.color(), blendColors(pale, QColor(0x44, 0xff, 0x44), 0.0625f));
    QCOMPARE(theme.midCellBrushLight.color(), blendColors(QColor(0xbd, 0xb5, 0x9f), Qt::white, 0.75f));
    QCOMPARE(theme.markDotPen.style(), Qt::DotLine);
    QCOMPARE(theme.gridPen.widthF(), 2.0);
    QCOMPARE(theme.linePen.capStyle(), Qt::SquareCap);
    QCOMPARE(theme.linePen.joinStyle(), Qt::BevelJoin);

    // A copy is an independent value.
    const SongPtr song = Song::createDefault(16);
    {
        // Changes to the copy inside this scope must not reach the song's theme.
        ViewTheme copy = *song->theme;
        copy.background = Qt::black;
        copy.textFont.setPointSize(30);
    }
    QCOMPARE(song->theme->background, pale);
    QVERIFY(song->theme->textFont.pointSize() != 30);
}

void TestSong::missingFontWarns()
{
    const QString path = QStringLiteral(":/font/no-such-face.otf");
    QTest::ignoreMessage(QtWarningMsg, "Could not find font \":/font/no-such-face.otf\"");
    // A missing resource warns with the quoted path and returns a default QFont.
    QCOMPARE(ViewTheme::loadFont(path), QFont());
    // A file that is no font.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("text.ttf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a font");
    file.close();
    // Either warning is accepted for a file that is not a font. The temporary directory is removed
    // when it leaves scope.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not find font|^No font families")));
    QCOMPARE(ViewTheme::loadFont(file.fileName()), QFont());
}

void TestSong::replacedSongIsReleased()
{
    SongPtr song = Song::createDefault(16);
    NodePtr out = song->graph()->nodes().first();
    NodePtr in = addNode(song, "in", "Input", {});
    QVERIFY(song->graph()->connect(in, out).ok);
    // Adds a pattern, a track and an entry pointing at it, all linked to the nodes, so any
    // ownership loop among them would keep objects alive below.
    in->addPattern(std::make_shared<Pattern>("00", in, 4));
    song->sequencer()->addTrack(in);
    song->sequencer()->tracks.last()->setPattern(0, in->patterns.first());

    std::weak_ptr<Song> oldSong = song;
    std::weak_ptr<kelt::Node> oldNode = out;
    std::weak_ptr<Processor> oldProcessor = out->processor();
    std::weak_ptr<Pattern> oldPattern = in->patterns.first();
    std::weak_ptr<Connection> oldConnection = song->graph()->connections.first();
    std::weak_ptr<Sequencer> oldSequencer = song->sequencer();

    song = Song::createDefault(16);
    // Our own handles to the nodes keep only the nodes alive, not the song.
    QVERIFY(oldSong.expired());
    QVERIFY(oldSequencer.expired());
    QVERIFY(oldConnection.expired());
    QVERIFY(!oldNode.expired());
    QVERIFY(out->song.expired());
    out->setName("after"); // taints nothing, crashes nothing
    out.reset();
    in.reset();
    QVERIFY(oldNode.expired());
    // Once the test's own handles are dropped, the node, its processor and the pattern are all
    // freed.
    QVERIFY(oldProcessor.expired());
    QVERIFY(oldPattern.expired());
}

VANTOR_TEST_MAIN(TestSong)
#include "tst_song.moc"
