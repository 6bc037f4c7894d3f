// Cursor arithmetic of the pattern editor over several row layouts.
#include "common/LogCatcher.h"
#include "common/TestMain.h"
#include "tracker/editors/PatternCursor.h"
#include "tracker/engine/processors/ParameterSchema.h"

#include <QtTest>

namespace {

// The four helpers give each parameter kind a one-letter name; the expectations below imply widths
// of 2 digits for a byte, 1 for a switch, 3 for a note and 4 for a word.
ParameterSchema::Ptr byte() { return ParameterSchema::makeByte(QStringLiteral("b"), QString(), 0, 255, 255, 0); }
ParameterSchema::Ptr toggle() { return ParameterSchema::makeSwitch(QStringLiteral("s"), QString(), 0, 1, 2, 0, false); }
ParameterSchema::Ptr note() { return ParameterSchema::makeNote(QStringLiteral("n"), QString(), 0, 255, 255, 255); }
ParameterSchema::Ptr word() { return ParameterSchema::makeWord(QStringLiteral("w"), QString(), 0, 65534, 65535, 0); }

// "example": node Byte, Switch (3 digits); lanes of Note, Byte (5 digits).
// "laneOnly": no node parameters; lanes of Byte, Note. "nodeOnly": node Byte, Word; no lanes.
Schema::Ptr schemaNamed(const QString &name)
{
    // Any name other than the three known layouts returns nullptr, which the "none" rows use to
    // test a cursor with no schema.
    auto s = std::make_shared<Schema>();
    if (name == QLatin1String("example")) {
        s->nodeParameters << byte() << toggle();
        s->trackParameters << note() << byte();
    } else if (name == QLatin1String("laneOnly")) {
        s->trackParameters << byte() << note();
    } else if (name == QLatin1String("nodeOnly")) {
        s->nodeParameters << byte() << word();
    } else {
        return nullptr;
    }
    return s;
}

} // namespace

class TestPatternCursor : public QObject {
    Q_OBJECT
private slots:
    void moves_data();
    void moves();
    void counts_data();
    void counts();
    void verboseWarnings();
    void refitBoundsRowAndRederivesDigit();
};

// Each row sets a layout and a start position, makes one absolute move, and checks the return
// value and every derived field afterwards.
void TestPatternCursor::moves_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<int>("tickCount");
    QTest::addColumn<int>("startTick");
    QTest::addColumn<int>("startDigit");
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("argument");
    QTest::addColumn<bool>("result");
    // tick, digit, previousDigit, digitInColumn, digitInParameter, valueIndex, parameterInColumn,
    // column, digitInParameterCount
    QTest::addColumn<QList<int>>("expected");

    // In "example" the node column holds digits 0 to 2 and each lane holds 5, so lane 1 (column 1)
    // spans digits 3 to 7 and its note's middle digit is 4; landing there moves on to 5, and
    // coming from 6 moves back to 3.
    QTest::newRow("forward onto a note's sharp skips right")
        << "example" << 16 << 0 << 3 << "digit" << 4 << true << QList<int>{0, 5, 4, 2, 2, 2, 0, 1, 3};
    QTest::newRow("backward onto a note's sharp skips left")
        << "example" << 16 << 0 << 6 << "digit" << 4 << true << QList<int>{0, 3, 4, 0, 0, 2, 0, 1, 3};
    // From digit 5 (third note digit of column 1), column 2 starts at 8, so keeping digitInColumn
    // 2 gives digit 10 and valueIndex 4 (two node values plus two per earlier lane).
    QTest::newRow("lane to lane keeps the place") << "example" << 16 << 0 << 5 << "column" << 2 << true
                                                  << QList<int>{0, 10, 5, 2, 2, 4, 0, 2, 3};
    // The node column's layout differs from a lane's, so the place is not kept: the cursor goes to
    // the lane's first digit, 8.
    QTest::newRow("node column to a lane starts it") << "example" << 16 << 0 << 1 << "column" << 2 << true
                                                     << QList<int>{0, 8, 1, 0, 0, 4, 0, 2, 3};
    QTest::newRow("back to the node column") << "example" << 16 << 0 << 10 << "column" << 0 << true
                                             << QList<int>{0, 0, 10, 0, 0, 0, 0, 0, 2};
    // An over-range column and an over-range digit (the row after next) both end in column 256,
    // one past the last lane, where digitInParameterCount is 0.
    QTest::newRow("column 300 is 256, past the 255th lane")
        << "example" << 16 << 0 << 0 << "column" << 300 << true << QList<int>{0, 1278, 0, 5, 2, 512, 2, 256, 0};
    // Digit 21 is 3 digits into column 4, which starts at 3 + 3*5 = 18, so it is the byte's first
    // digit and valueIndex is 2 + 3*2 + 1 = 9.
    QTest::newRow("a later lane's byte") << "example" << 16 << 0 << 0 << "digit" << 21 << true
                                         << QList<int>{0, 21, 0, 3, 0, 9, 1, 4, 2};
    QTest::newRow("digit past the end bounded") << "example" << 16 << 0 << 0 << "digit" << 100000 << true
                                                << QList<int>{0, 1282, 0, 5, 2, 512, 2, 256, 0};
    QTest::newRow("negative digit bounded to 0") << "example" << 16 << 0 << 2 << "digit" << -7 << true
                                                 << QList<int>{0, 0, 2, 0, 0, 0, 0, 0, 2};
    // A refused move leaves previousDigit at 0, from the earlier move from 0 to the start digit 2.
    QTest::newRow("same digit refused") << "example" << 16 << 0 << 2 << "digit" << 2 << false
                                        << QList<int>{0, 2, 0, 2, 0, 1, 1, 0, 1};
    QTest::newRow("same column refused") << "example" << 16 << 0 << 5 << "column" << 1 << false
                                         << QList<int>{0, 5, 0, 2, 2, 2, 0, 1, 3};
    QTest::newRow("tick -5 is 0") << "example" << 16 << 3 << 0 << "tick" << -5 << true
                                  << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 2};
    QTest::newRow("tick past the end is the last") << "example" << 16 << 0 << 0 << "tick" << 26 << true
                                                   << QList<int>{15, 0, 0, 0, 0, 0, 0, 0, 2};
    // With no ticks the cursor cannot leave tick 0, so the move reports false.
    QTest::newRow("tickCount 0 keeps tick 0") << "example" << 0 << 0 << 0 << "tick" << 5 << false
                                              << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 2};
    // With no node parameters, digit 0 already belongs to column 1, and column 0 holds no digits.
    QTest::newRow("no node parameters: digit 0 is lane 0")
        << "laneOnly" << 16 << 0 << 4 << "digit" << 0 << true << QList<int>{0, 0, 4, 0, 0, 0, 0, 1, 2};
    // Digit 12 is note digit 0 of column 3 (digits 10 to 14); column 1 keeps digitInColumn 2,
    // which gives digit 2 and valueIndex 1.
    QTest::newRow("no node parameters: column 1 from a later lane")
        << "laneOnly" << 16 << 0 << 12 << "column" << 1 << true << QList<int>{0, 2, 12, 2, 0, 1, 1, 1, 3};
    // Byte plus word gives 6 node digits, so 100 is bounded to 5, the word's last digit.
    QTest::newRow("no lanes: bounded to the node digits")
        << "nodeOnly" << 16 << 0 << 0 << "digit" << 100 << true << QList<int>{0, 5, 0, 5, 3, 1, 1, 0, 4};
    QTest::newRow("no schema: digit stays 0") << "none" << 16 << 0 << 0 << "digit" << 5 << false
                                              << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("no schema: column stays 0") << "none" << 16 << 0 << 0 << "column" << 3 << false
                                               << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("no schema: ticks still move") << "none" << 16 << 0 << 0 << "tick" << 7 << true
                                                 << QList<int>{7, 0, 0, 0, 0, 0, 0, 0, 0};
}

void TestPatternCursor::moves()
{
    QFETCH(QString, schema);
    QFETCH(int, tickCount);
    QFETCH(int, startTick);
    QFETCH(int, startDigit);
    QFETCH(QString, call);
    QFETCH(int, argument);
    QFETCH(bool, result);
    QFETCH(QList<int>, expected);

    vantor::test::LogCatcher log;
    PatternCursor cursor;
    cursor.schema = schemaNamed(schema);
    cursor.tickCount = tickCount;
    // The start is set with the same move calls, and their results are ignored because the start
    // may equal the current position, which would report false.
    cursor.moveTickAbsolute(startTick);
    cursor.moveDigitAbsolute(startDigit);
    // Start digits are chosen off note sharps, so this check fails if a skip shifted the start.
    QCOMPARE(cursor.digit, startDigit);

    bool moved = false;
    if (call == QLatin1String("digit"))
        moved = cursor.moveDigitAbsolute(argument);
    else if (call == QLatin1String("column"))
        moved = cursor.moveColumnAbsolute(argument);
    else
        moved = cursor.moveTickAbsolute(argument);
    QCOMPARE(moved, result);
    // The order matches the comment above the "expected" column.
    const QList<int> actual{cursor.tick,           cursor.digit,     cursor.previousDigit,
                            cursor.digitInColumn,  cursor.digitInParameter, cursor.valueIndex,
                            cursor.parameterInColumn, cursor.column, cursor.digitInParameterCount()};
    QCOMPARE(actual, expected);
    // Quiet unless asked to talk.
    QCOMPARE(log.messages(), QStringList());
}

void TestPatternCursor::counts_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("columns");

    // 3 node digits plus 256 lanes of 5 digits each; the column count stays 256 even for the
    // layout with no lanes.
    QTest::newRow("example") << "example" << 3 + 256 * 5 << 256;
    QTest::newRow("lane only") << "laneOnly" << 256 * 5 << 256;
    QTest::newRow("node only") << "nodeOnly" << 6 << 256;
    QTest::newRow("no schema") << "none" << 0 << 0;
}

void TestPatternCursor::counts()
{
    QFETCH(QString, schema);
    QFETCH(int, digits);
    QFETCH(int, columns);
    PatternCursor cursor;
    cursor.schema = schemaNamed(schema);
    QCOMPARE(cursor.digitInPatternCount(), digits);
    QCOMPARE(cursor.columnsInPatternCount(), columns);
}

void TestPatternCursor::verboseWarnings()
{
    vantor::test::LogCatcher log;
    PatternCursor cursor;
    // Only with verbose set do refused or out-of-range calls write the warnings checked below.
    cursor.verbose = true;
    QCOMPARE(cursor.digitInParameterCount(), 0);
    // The default tickCount allows tick 1, so the first move succeeds and repeating it is a zero
    // delta.
    QVERIFY(cursor.moveTickAbsolute(1));
    QVERIFY(!cursor.moveTickAbsolute(1));
    // Column 0 is already the current column, so even without a schema this counts as a zero delta
    // rather than a missing schema.
    QVERIFY(!cursor.moveColumnAbsolute(0));
    QVERIFY(log.contains(QStringLiteral("No schema in digitInParameterCount")));
    QVERIFY(log.contains(QStringLiteral("Delta Zero in moveTickAbsolute")));
    QVERIFY(log.contains(QStringLiteral("Delta Zero in moveColumnAbsolute")));

    cursor.schema = schemaNamed(QStringLiteral("example"));
    log.clear();
    // In column 256 there is no parameter, so asking for its digit count logs a range warning and
    // gives 0.
    QVERIFY(cursor.moveColumnAbsolute(300));
    QCOMPARE(cursor.column, 256);
    QCOMPARE(cursor.digitInParameterCount(), 0);
    QVERIFY(log.contains(QStringLiteral("parameter out of range in digitInParameterCount")));
}

void TestPatternCursor::refitBoundsRowAndRederivesDigit()
{
    PatternCursor cursor;
    cursor.schema = schemaNamed(QStringLiteral("example"));
    cursor.tickCount = 64;
    cursor.moveTickAbsolute(40);
    // Digit 8 is digit 0 of column 2 in "example", the place that refit must re-read under the new
    // layout.
    cursor.moveDigitAbsolute(8); // first digit of lane 1

    // A shorter pattern of a node with another layout: the row and the digit's meaning follow.
    cursor.schema = schemaNamed(QStringLiteral("laneOnly"));
    cursor.tickCount = 16;
    // refit is called after schema and tickCount change, so the tick and the digit fit the new
    // pattern.
    cursor.refit();
    // Tick 40 is bounded to the last tick of 16, which is 15.
    QCOMPARE(cursor.tick, 15);
    // Digit 8 is now the sharp sign of lane 1's note: the cursor stands on its octave.
    QCOMPARE(cursor.digit, 9);
    // In "laneOnly" column 2 spans digits 5 to 9, so 8 falls on its note, and valueIndex 3 counts
    // the byte and note of column 1 and the byte of column 2.
    QCOMPARE(cursor.column, 2);
    QCOMPARE(cursor.digitInParameter, 2);
    QCOMPARE(cursor.valueIndex, 3);
    QCOMPARE(cursor.digitInParameterCount(), 3);

    // Without a schema, refit sets the digit and the column back to 0.
    cursor.schema.reset();
    cursor.refit();
    QCOMPARE(cursor.digit, 0);
    QCOMPARE(cursor.column, 0);
}

VANTOR_TEST_MAIN(TestPatternCursor)
#include "tst_patterncursor.moc"
