// The pattern clipboard: copy, cut and paste through the system clipboard, the parameter
// window's Copy, and damaged or hostile blocks offered by another program.
#include "PatternViewFixture.h"
#include "common/LogCatcher.h"
#include "common/TestMain.h"
#include "tracker/editors/ParameterView.h"
#include "tracker/editors/PatternBlock.h"

#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>
#include <climits>

using namespace patternfixture;

namespace {

// The MIME format under which the view reads and writes pattern blocks; offer and clipboardBytes
// both go through it, so a test sees exactly the bytes a paste would read.
const QString mime = QStringLiteral("application/x-kelt-pattern");

// Puts raw bytes on the system clipboard as another program would, bypassing the view's own copy;
// QClipboard takes ownership of the QMimeData, so it is not deleted here.
void offer(const QByteArray &bytes)
{
    auto *data = new QMimeData();
    data->setData(mime, bytes);
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

QByteArray clipboardBytes()
{
    // With no data on the clipboard, or none in this format, the result is an empty array rather
    // than a failure.
    const QMimeData *data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data ? data->data(mime) : QByteArray();
}

// Every row of the pattern as a comparable value (absent rows as an empty marker).
QList<QList<qint64>> snapshot(const Pattern &pattern)
{
    // An absent row becomes {-1}, which no stored row can equal. The final entry holds length and
    // lanes, so a paste that grew or reshaped the pattern also shows up as a difference.
    QList<QList<qint64>> rows;
    for (const auto &row : pattern.rows) {
        QList<qint64> values{-1};
        if (row)
            values = QList<qint64>(row->cbegin(), row->cend());
        rows.append(values);
    }
    rows.append({pattern.length, pattern.lanes});
    return rows;
}

// From (top, fromDigit), selects with Shift+Right and Shift+Down presses.
void selectBlock(Fixture &f, int top, int fromDigit, int rows, int rightPresses)
{
    f.view->moveTick(top);
    f.view->moveDigit(fromDigit);
    // Escape comes first, so the Shift presses start a fresh selection at the cursor instead of
    // extending one left over from an earlier step.
    QTest::keyClick(f.view, Qt::Key_Escape);
    for (int i = 0; i < rightPresses; ++i)
        QTest::keyClick(f.view, Qt::Key_Right, Qt::ShiftModifier);
    for (int i = 0; i < rows; ++i)
        QTest::keyClick(f.view, Qt::Key_Down, Qt::ShiftModifier);
}

} // namespace

class TestPatternViewClipboard : public QObject {
    Q_OBJECT
private slots:
    void oneFieldCopyLayout();
    void parameterWindowCopyPastes();
    void oneFieldPaste_data();
    void oneFieldPaste();
    void laneBlockFollowsCursorLane();
    void mixedBlockOnlyIntoItsNode();
    void pasteStopsAtPatternEnd();
    void absentCellsClearExistingRows();
    void cutClearsAndCopies();
    void hostileBlocks_data();
    void hostileBlocks();
    void everyTruncationRefused();
};

void TestPatternViewClipboard::oneFieldCopyLayout()
{
    Fixture f;
    f.show(f.tb303);
    f.put(0, 1, 0x40);
    f.put(1, 1, 255); // neutral
    // Row 2 absent. Select Volume (value index 1) on rows 0..2 with Ctrl+B / Ctrl+E.
    f.view->moveDigit(3);
    // Ctrl+B at row 0 marks the start and Ctrl+E at row 2 the end, giving a three-row block on
    // Volume alone.
    QTest::keyClick(f.view, Qt::Key_B, Qt::ControlModifier);
    f.view->moveTick(2);
    QTest::keyClick(f.view, Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);

    QByteArray expected;
    {
        QDataStream out(&expected, QIODevice::WriteOnly);
        // Expected layout: source ID, 3 rows, 1 header; the header is name, type 2, node-parameter
        // flag, index 1 and column 0; then one cell per row. Only row 0 is present (0x40). The
        // neutral 255 on row 1 is written as absent, just like the missing row 2.
        out << f.tb303->processor()->uniqueID() << qint32(3) << qint32(1);
        out << QStringLiteral("Volume") << qint32(2) << true << qint32(1) << qint32(0);
        out << true << quint32(0x40) << false << false;
    }
    QCOMPARE(clipboardBytes(), expected);
    QVERIFY(f.view->selectionActive); // a copy keeps the selection
    // Copying changes nothing in the song, so the song must stay untainted.
    QVERIFY(!f.song->tainted);

    // A lane field: index is the place in the lane, column the lane + 1.
    f.suzu->patterns.first()->lanes = 3;
    // Digit 8 + 2 * 6 + 3 = 23 puts the cursor on lane 2's Velocity.
    f.show(f.suzu, 0, 8 + 2 * 6 + 3); // lane 2's Velocity
    // Field 4 + 2 * 3 + 1 = 11: four node fields come before the lanes, each lane has three
    // fields, and Velocity is the second of lane 2.
    f.put(0, 4 + 2 * 3 + 1, 0x22);
    QTest::keyClick(f.view, Qt::Key_Escape);
    QTest::keyClick(f.view, Qt::Key_E, Qt::ControlModifier); // rows 0..0
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
    const std::optional<PatternBlock> block = PatternBlock::read(clipboardBytes());
    QVERIFY(block);
    QCOMPARE(block->headers.size(), 1);
    QCOMPARE(block->headers.first().name, QStringLiteral("Velocity"));
    QCOMPARE(block->headers.first().isNodeParameter, false);
    QCOMPARE(block->headers.first().index, 1);
    QCOMPARE(block->headers.first().column, 3);
    QCOMPARE(block->rowCount, 1);
    QCOMPARE(block->cells.first().value, quint32(0x22));
}

void TestPatternViewClipboard::parameterWindowCopyPastes()
{
    Fixture f;
    const auto processor = f.tb303->processor();
    // The node values are initialised before two of them are set, so the Copy button has a full
    // set to read.
    processor->initNodeValues();
    processor->nodeValues[1] = 0x33; // Volume
    processor->nodeValues[5] = 0x44; // Cutoff
    ParameterView window;
    window.setNode(f.tb303);
    QTest::mouseClick(window.ui.pushButtonCopy, Qt::LeftButton);
    QVERIFY(!clipboardBytes().isEmpty());

    // Digit 8 is in the node column. A node-parameter block goes back to its own fields, so the
    // exact cursor field does not matter.
    f.show(f.tb303, 3, 8); // anywhere in the node column
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    const auto row = f.pattern()->row(3);
    QVERIFY(row);
    QCOMPARE(row->at(1), quint32(0x33));
    QCOMPARE(row->at(5), quint32(0x44));
    QCOMPARE(row->at(0), quint32(255)); // the note's value is its neutral: absent in the block
    QCOMPARE(f.song->taintedBy, QStringLiteral("pasteClipboard"));
    QCOMPARE(f.view->cursor->tick, 3); // paste moves nothing
}

void TestPatternViewClipboard::oneFieldPaste_data()
{
    QTest::addColumn<int>("destinationDigit");
    QTest::addColumn<int>("valueIndex");
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("warning");

    QTest::newRow("same field") << 3 << 1 << true << QString();
    // Cutoff (index 5) has the same type as Volume, so the block lands there even though the field
    // is a different one.
    QTest::newRow("another byte") << 8 << 5 << true << QString();
    // The clipboard holds type 2 (Volume); field 0 is type 3 and field 2 is type 1, so both pastes
    // are refused with the exact warning logged.
    QTest::newRow("a note field") << 0 << 0 << false << "Paste: ValueType mismatch (clipboard: 2 dest: 3 )";
    QTest::newRow("a switch field") << 5 << 2 << false << "Paste: ValueType mismatch (clipboard: 2 dest: 1 )";
}

void TestPatternViewClipboard::oneFieldPaste()
{
    QFETCH(int, destinationDigit);
    QFETCH(int, valueIndex);
    QFETCH(bool, pasted);
    QFETCH(QString, warning);

    Fixture f;
    f.show(f.tb303);
    f.put(0, 1, 0x40);
    f.put(1, 1, 0x41);
    selectBlock(f, 0, 3, 2, 0);
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
    f.view->moveTick(6);
    f.view->moveDigit(destinationDigit);
    // Guards the data table: each destination digit must map to the value index the row claims.
    QCOMPARE(f.view->cursor->valueIndex, valueIndex);
    const auto before = snapshot(*f.pattern());
    // Clearing the taint first means the check after the paste reflects only the paste.
    f.song->untaint(QStringLiteral("test"));
    vantor::test::LogCatcher log;
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    if (pasted) {
        QCOMPARE(f.stored(6, valueIndex), 0x40);
        QCOMPARE(f.stored(7, valueIndex), 0x41);
        QVERIFY(f.song->tainted);
    } else {
        QCOMPARE(snapshot(*f.pattern()), before);
        QVERIFY(!f.song->tainted);
        // On failure, every captured log message is printed, joined by '|'.
        QVERIFY2(log.messages().contains(warning), qPrintable(log.messages().join(QLatin1Char('|'))));
    }
}

void TestPatternViewClipboard::laneBlockFollowsCursorLane()
{
    Fixture f;
    f.suzu->patterns.first()->lanes = 3;
    f.show(f.suzu);
    // Lane 0's Note and Velocity on rows 0..1.
    f.put(0, 4, 50);
    f.put(0, 5, 0x60);
    f.put(1, 4, 51);
    f.put(1, 5, 0x61);
    // Two Shift+Right presses from digit 8 span fields 4..5 (lane 0's Note and Velocity).
    selectBlock(f, 0, 8, 2, 2); // over the note's sharp sign onto Velocity
    QCOMPARE(f.view->selectionFirst, 4);
    QCOMPARE(f.view->selectionLast, 5);
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
    // The cursor on lane 2's Mode: the block lands on lane 2's Note and Velocity.
    f.view->moveTick(4);
    // Digit 8 + 2 * 6 + 5 is lane 2's Mode, in column 3. The block is placed from the first field
    // of the cursor's lane, not from the cursor field.
    f.view->moveDigit(8 + 2 * 6 + 5);
    QCOMPARE(f.view->cursor->column, 3);
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    // Lane 2's Note is field 4 + 2 * 3 = 10, and its Velocity is 11.
    QCOMPARE(f.stored(4, 10), 50);
    QCOMPARE(f.stored(4, 11), 0x60);
    QCOMPARE(f.stored(5, 10), 51);
    QCOMPARE(f.stored(5, 11), 0x61);
    QCOMPARE(f.stored(4, 12), 2); // lane 2's Mode untouched: its neutral
}

void TestPatternViewClipboard::mixedBlockOnlyIntoItsNode()
{
    Fixture f;
    f.show(f.suzu);
    f.put(0, 3, 0x13); // BellSize, the last node byte
    f.put(0, 4, 60);   // lane 0's Note
    // The selection covers field 3 (node) and field 4 (lane 0), so the copied block mixes node and
    // lane fields.
    selectBlock(f, 0, 6, 1, 2);
    QCOMPARE(f.view->selectionFirst, 3);
    QCOMPARE(f.view->selectionLast, 4);
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
    const QByteArray block = clipboardBytes();

    // Into the same node: back to the same fields, wherever the cursor is.
    f.view->moveTick(9);
    f.view->moveDigit(0);
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.stored(9, 3), 0x13);
    QCOMPARE(f.stored(9, 4), 60);

    // Into another node of the same type: refused.
    auto other = f.add(QStringLiteral("Kagura Suzu"));
    f.show(other, 2, 0);
    const auto before = snapshot(*f.pattern());
    vantor::test::LogCatcher log;
    // The saved bytes are put back on the clipboard. The block's source ID is the first node's, so
    // the paste is refused even though the type matches.
    offer(block);
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(snapshot(*f.pattern()), before);
    QVERIFY(log.contains(QStringLiteral("Paste: processor type mismatch (clipboard:")));
}

void TestPatternViewClipboard::pasteStopsAtPatternEnd()
{
    Fixture f;
    f.show(f.tb303);
    for (int r = 0; r < 8; ++r)
        f.put(r, 1, quint32(r + 1));
    selectBlock(f, 0, 3, 8, 0);
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
    f.view->moveTick(13);
    f.view->moveDigit(8);
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    // Eight rows pasted from tick 13 into a 16-row pattern: only ticks 13..15 are written (values
    // 1..3), and the rest is dropped.
    QCOMPARE(f.stored(13, 5), 1);
    QCOMPARE(f.stored(15, 5), 3);
    // Neither the length nor the row list grows past the end.
    QCOMPARE(f.pattern()->length, 16);
    QCOMPARE(f.pattern()->rows.size(), 16);
}

void TestPatternViewClipboard::absentCellsClearExistingRows()
{
    Fixture f;
    f.show(f.tb303);
    // A selection over rows that do not exist copies only absent cells.
    selectBlock(f, 10, 3, 3, 0);
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
    f.put(0, 1, 0x70);
    f.put(0, 5, 0x71);
    f.view->moveTick(0);
    f.view->moveDigit(3);
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    // An absent cell writes the field's neutral over an existing row. Cutoff (field 5) is outside
    // the one-field block and is left alone.
    QCOMPARE(f.stored(0, 1), 255); // cleared
    QCOMPARE(f.stored(0, 5), 0x71);
    // Absent cells never create rows: rows 1 and 2 are still missing (-1).
    QCOMPARE(f.stored(1, 1), -1); // no row created
    QCOMPARE(f.stored(2, 1), -1);
}

void TestPatternViewClipboard::cutClearsAndCopies()
{
    Fixture f;
    f.show(f.tb303);
    f.put(0, 1, 0x40);
    f.put(0, 2, 1);
    // From digit 3, two Shift+Right presses cover fields 1..2.
    selectBlock(f, 0, 3, 2, 2);
    f.song->untaint(QStringLiteral("test"));
    QTest::keyClick(f.view, Qt::Key_X, Qt::ControlModifier);
    // The cut writes each field's neutral: 255 for field 1 and 2 for field 2.
    QCOMPARE(f.stored(0, 1), 255);
    QCOMPARE(f.stored(0, 2), 2);
    QCOMPARE(f.stored(1, 1), -1); // rows are not created by a cut
    QVERIFY(!f.view->selectionActive);
    QCOMPARE(f.song->taintedBy, QStringLiteral("cutSelection"));
    f.view->moveTick(5);
    f.view->moveDigit(3);
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    // The clipboard holds the values that were there before the cut, not the neutrals.
    QCOMPARE(f.stored(5, 1), 0x40);
    QCOMPARE(f.stored(5, 2), 1);
}

void TestPatternViewClipboard::hostileBlocks_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Suzu has N = 4 node bytes and T = 3 track parameters (Note, Velocity, Mode); 2 lanes.
    auto block = [](qint32 rows, QList<PatternBlock::Header> headers, QString source = QString()) {
        PatternBlock b;
        b.source = source;
        b.rowCount = rows;
        b.headers = headers;
        // The cell count is computed in qint64, so rows times headers cannot overflow int. Every
        // cell is present with value 7.
        for (qint64 i = 0; i < qint64(rows) * headers.size(); ++i)
            b.cells.append({true, 7});
        return b.write();
    };
    auto header = [](qint32 type, qint32 index, qint32 column) {
        // A header counts as a node parameter exactly when its column is 0.
        return PatternBlock::Header{QStringLiteral("p"), type, column == 0, index, column};
    };
    // Writes a stream by hand, in the field order a real block uses, so counts and lengths can
    // contradict the bytes that follow.
    auto raw = [](const std::function<void(QDataStream &)> &write) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        write(out);
        return bytes;
    };

    // The row count is negative, while one header and one cell follow.
    QTest::newRow("negative row count") << raw([](QDataStream &out) {
        out << QString() << qint32(-5) << qint32(1) << QStringLiteral("p") << qint32(2) << true << qint32(0)
            << qint32(0) << true << quint32(7);
    });
    // INT_MAX rows are claimed, but only a single cell is supplied.
    QTest::newRow("huge row count") << raw([](QDataStream &out) {
        out << QString() << qint32(INT_MAX) << qint32(1) << QStringLiteral("p") << qint32(2) << true << qint32(0)
            << qint32(0) << true << quint32(7);
    });
    // A negative header count, with nothing after it.
    QTest::newRow("negative column count") << raw([](QDataStream &out) { out << QString() << qint32(1) << qint32(-1); });
    QTest::newRow("huge column count") << raw([](QDataStream &out) {
        out << QString() << qint32(1) << qint32(INT_MAX) << QStringLiteral("p") << qint32(2) << true << qint32(0)
            << qint32(0);
    });
    // The string length prefix claims far more bytes than the stream holds.
    QTest::newRow("huge text length") << raw([](QDataStream &out) { out << quint32(0x7FFFFFF0) << qint32(1); });
    QTest::newRow("same column, negative index")
        << block(1, {header(2, -1, 0), header(2, 1, 0)});
    QTest::newRow("same column, huge index")
        << block(1, {header(2, INT_MAX, 0), header(2, 1, 0)});
    // A lane has three fields (indices 0..2), so index 3 lies past it.
    QTest::newRow("same lane, index past the lane")
        << block(1, {header(3, 0, 1), header(3, 3, 1)});
    QTest::newRow("mixed, negative column")
        << block(1, {header(2, 0, 0), header(3, 0, -5)});
    QTest::newRow("mixed, huge column")
        << block(1, {header(2, 0, 0), header(3, 0, INT_MAX)});
    // With two lanes, lane columns are 1 and 2, so column 3 has no lane.
    QTest::newRow("mixed, column past the lanes")
        << block(1, {header(2, 0, 0), header(3, 0, 3)});
    QTest::newRow("mixed, index past the lane")
        << block(1, {header(2, 0, 0), header(3, 3, 1)});
    QTest::newRow("mixed, negative index")
        << block(1, {header(2, -4, 0), header(3, 0, 1)});
    QTest::newRow("one column, wrong type") << block(1, {header(4, 0, 0)});
    // Type -1 is what a field that is not there reads as: it must not pass for a match. Here
    // the destination 4 + (column - 1) * 3 + 1 is 2^32 + 1, past every field, and would be
    // narrowed onto node field 1.
    QTest::newRow("mixed, unknown type wrapping onto a field")
        << block(1, {header(2, 0, 0), header(-1, 1, 1431655765)});
    // The node column has four fields (0..3), so index 4 lies past it.
    QTest::newRow("same column, unknown type past the column")
        << block(1, {header(2, 0, 0), header(-1, 4, 0)});
    QTest::newRow("one column, unknown type") << block(1, {header(-1, 0, 0)});
    QTest::newRow("one column, type 0") << block(1, {header(0, 0, 0)});
    // Chopping three bytes cuts the last cell short.
    QTest::newRow("cells missing") << block(1, {header(2, 0, 0), header(2, 1, 0)}).chopped(3);
    QTest::newRow("trailing junk only") << QByteArray(3, '\xff');
    QTest::newRow("empty") << QByteArray();
}

void TestPatternViewClipboard::hostileBlocks()
{
    QFETCH(QByteArray, bytes);

    Fixture f;
    // Two lanes, with data in the node column and in lane 1, so any stray write changes the
    // snapshot.
    f.suzu->patterns.first()->lanes = 2;
    f.show(f.suzu, 2, 8);
    f.put(2, 4, 40);
    f.put(3, 9, 0x11);
    const auto before = snapshot(*f.pattern());
    f.song->untaint(QStringLiteral("test"));

    // A mixed block must also come from this node to be pasted at all.
    std::optional<PatternBlock> parsed = PatternBlock::read(bytes);
    // Only bytes that parse as a mixed block get the fixture node's source. Unparsable bytes and
    // one-column blocks are offered exactly as given.
    if (parsed && parsed->headers.size() > 1) {
        parsed->source = f.suzu->processor()->uniqueID();
        bytes = parsed->write();
    }
    offer(bytes);
    // Pastes are tried with the cursor in the node column, at lane 0's first digit, at lane 1's
    // first digit (8 + 6) and on lane 1's Mode (8 + 6 + 5).
    for (int digit : {0, 8, 14, 19}) {
        f.view->moveDigit(digit);
        QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(snapshot(*f.pattern()), before);
    }
    QVERIFY(!f.song->tainted);
}

void TestPatternViewClipboard::everyTruncationRefused()
{
    Fixture f;
    f.suzu->patterns.first()->lanes = 2;
    f.show(f.suzu);
    f.put(0, 3, 0x13);
    f.put(0, 4, 60);
    f.put(1, 5, 0x21);
    // Two rows and four Shift+Right presses from digit 6 give a mixed block that starts at node
    // field 3 and runs into lane 0.
    selectBlock(f, 0, 6, 2, 4);
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
    const QByteArray valid = clipboardBytes();
    QVERIFY(PatternBlock::read(valid));

    f.view->moveTick(8);
    f.view->moveDigit(8);
    const auto before = snapshot(*f.pattern());
    f.song->untaint(QStringLiteral("test"));
    // Every proper prefix, from empty up to one byte short, must be refused without changing the
    // pattern; the failing size is printed.
    for (qsizetype size = 0; size < valid.size(); ++size) {
        offer(valid.left(size));
        QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
        QVERIFY2(snapshot(*f.pattern()) == before, qPrintable(QString::number(size)));
    }
    QVERIFY(!f.song->tainted);
    // The whole block still pastes.
    offer(valid);
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    // The complete mixed block returns to fields 3, 4 and 5, shifted to start at tick 8.
    QCOMPARE(f.stored(8, 3), 0x13);
    QCOMPARE(f.stored(8, 4), 60);
    QCOMPARE(f.stored(9, 5), 0x21);
}

VANTOR_TEST_MAIN(TestPatternViewClipboard)
#include "tst_patternview_clipboard.moc"
