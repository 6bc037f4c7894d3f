// The sequence clipboard: the block's bytes, cut and paste, the refusals and hostile blocks
// offered through the system clipboard.
#include "common/TestMain.h"
#include "SequencerViewFixture.h"

#include "tracker/editors/SequenceBlock.h"

#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QMimeData>
#include <QRandomGenerator>
#include <QtTest>

using sequencerfixture::Fixture;

namespace {

// Hands the bytes to the system clipboard under the sequence MIME type, as another program could.
// QClipboard takes ownership of the QMimeData, so it is not deleted here.
void offer(const QByteArray &bytes)
{
    auto *mime = new QMimeData();
    mime->setData(sequenceMimeType, bytes);
    QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

// Reads back the sequence bytes the view last copied. It returns an empty array when the clipboard
// holds no MIME data or none of that type.
QByteArray clipboardBlock()
{
    const QMimeData *mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return mime ? mime->data(sequenceMimeType) : QByteArray();
}

// A block written field by field, for blocks the view would never write.
template <typename... Fields>
QByteArray fields(const Fields &...values)
{
    QByteArray bytes;
    // The fold writes each argument in order with QDataStream's defaults: four bytes for a qint32
    // or quint32, one for a bool, and for a QString a quint32 byte length followed by its UTF-16
    // data.
    QDataStream out(&bytes, QIODevice::WriteOnly);
    (out << ... << values);
    return bytes;
}

} // namespace

class TestSequencerViewClipboard : public QObject {
    Q_OBJECT
private slots:
    void copyWritesTheLayout();
    void cutThenPasteElsewhere();
    void cellKindsPaste();
    void pastePastTheEndGrows();
    void refusals_data();
    void refusals();
    void hostileBlocks_data();
    void hostileBlocks();
    void everyTruncationRefused();
    void byteFlipsChangeNothing();
    void blockRoundTrip();
};

void TestSequencerViewClipboard::copyWritesTheLayout()
{
    Fixture f;
    f.put(0, 0, f.alpha->patterns.at(1));
    f.moveTo(0, 0);
    // Shift+Right widens the selection from track 0 to track 1 over the single step 0. The block
    // therefore holds two cells: the pattern in track 0 and an empty one in track 1.
    QTest::keyClick(f.view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
    const QByteArray bytes = clipboardBlock();
    // The size follows from the layout read below. Five qint32 take 20 bytes, three bools take 3,
    // and three 20-character strings take 4 + 40 bytes each, or 132. That makes 155 in all, which
    // also requires the pattern id to be 20 characters long.
    QCOMPARE(bytes.size(), 155);
    // Copying leaves the selection active, while the cut below clears it.
    QVERIFY(f.view->selectionActive);

    // The block is read back field by field: first track, track count, one node id per track,
    // first step and step count. Then each cell has a presence flag and, when present, its type, a
    // pattern flag and, when that is set, the pattern id.
    QDataStream in(bytes);
    qint32 firstTrack = -1, trackCount = -1, firstStep = -1, stepCount = -1, type = -1;
    QString id0, id1, patternId;
    bool present = false, hasPattern = false, second = true;
    in >> firstTrack >> trackCount >> id0 >> id1 >> firstStep >> stepCount >> present >> type >> hasPattern
        >> patternId >> second;
    QCOMPARE(in.status(), QDataStream::Ok);
    // atEnd shows that the absent second cell carries nothing after its flag.
    QVERIFY(in.atEnd());
    QCOMPARE(firstTrack, 0);
    QCOMPARE(trackCount, 2);
    QCOMPARE(id0, f.alpha->uniqueID);
    QCOMPARE(id1, f.beta->uniqueID);
    QCOMPARE(firstStep, 0);
    QCOMPARE(stepCount, 1);
    QVERIFY(present);
    QCOMPARE(type, 0);
    QVERIFY(hasPattern);
    QCOMPARE(patternId, f.alpha->patterns.at(1)->uniqueID);
    QVERIFY(!second);
    QCOMPARE(f.alpha->uniqueID.size(), 20);
}

void TestSequencerViewClipboard::cutThenPasteElsewhere()
{
    Fixture f;
    f.put(0, 1, f.alpha->patterns.at(0));
    f.put(0, 2, f.alpha->patterns.at(2));
    // Adds a break in track 1 at step 1, so the cut block carries a break cell besides patterns
    // and absent cells.
    f.track(1).setBreak(1 * f.tps());
    f.put(1, 3, f.beta->patterns.at(1));
    // Cells at the target that the block overwrites.
    f.put(0, 9, f.alpha->patterns.at(1));
    f.put(1, 10, f.beta->patterns.at(0));
    // From here, two Shift+Down and one Shift+Right select steps 1 to 3 over tracks 0 and 1.
    f.moveTo(0, 1);
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(f.view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_Right, Qt::ShiftModifier);
    // Clearing the taint first shows that the cut alone tainted the song, under its own name.
    f.song->untaint(QStringLiteral("test"));
    QTest::keyClick(f.view, Qt::Key_X, Qt::ControlModifier);
    QVERIFY(!f.view->selectionActive);
    QVERIFY(f.song->tainted);
    QCOMPARE(f.song->taintedBy, QStringLiteral("cutSelection"));
    // The cut empties every selected cell, the break included.
    for (int s = 1; s <= 3; ++s) {
        QCOMPARE(f.cellText(0, s), QString());
        QCOMPARE(f.cellText(1, s), QString());
    }
    f.moveTo(0, 8);
    QSignalSpy moved(f.view, &SequencerView::cursorChanged);
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.song->taintedBy, QStringLiteral("pasteClipboard"));
    // Pasting at step 8 lays steps 1 to 3 on steps 8 to 10. A1 at (0, 9) becomes A2 and B0 at (1,
    // 10) becomes B1. The absent step 3 of track 0 leaves step 10 empty.
    const QStringList want0{"A0", "A2", ""};
    const QStringList want1{"break", "", "B1"};
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(f.cellText(0, 8 + r), want0.at(r));
        QCOMPARE(f.cellText(1, 8 + r), want1.at(r));
    }
    // The paste writes cells without moving the cursor or emitting cursorChanged.
    QCOMPARE(moved.size(), 0);
    QCOMPARE(f.position().cursor.step(), 8);
}

void TestSequencerViewClipboard::cellKindsPaste()
{
    Fixture f;
    // Track 0 now holds a mute at step 0, a break at step 1 and A2 at step 2, the three steps
    // selected below.
    f.track(0).entries = {std::make_shared<Entry>(Entry::TypeMute, nullptr)};
    f.track(0).setBreak(1 * f.tps());
    f.put(0, 2, f.alpha->patterns.at(2));
    f.moveTo(0, 0);
    QTest::keyClick(f.view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
    // A mute is copied as type 2 without pattern.
    {
        QDataStream in(clipboardBlock());
        qint32 a, b, c, d, type = -1;
        QString id;
        bool present = false, hasPattern = true;
        in >> a >> b >> id >> c >> d >> present >> type >> hasPattern;
        QVERIFY(present);
        QCOMPARE(type, 2);
        QVERIFY(!hasPattern);
    }
    // The third pattern is unknown in the node the block is pasted into.
    const std::shared_ptr<Pattern> gone = f.alpha->patterns.takeLast();
    f.put(0, 6, f.alpha->patterns.at(1));
    f.put(0, 7, f.alpha->patterns.at(1));
    f.put(0, 8, f.alpha->patterns.at(1));
    f.moveTo(0, 6);
    // The three cells land on steps 6 to 8. The mute clears A1 at step 6 and the break lands on
    // step 7, while the cell naming the unknown pattern leaves step 8's A1 as it was.
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.cellText(0, 6), QString());
    QCOMPARE(f.cellText(0, 7), QStringLiteral("break"));
    QCOMPARE(f.cellText(0, 8), QStringLiteral("A1"));
    Q_UNUSED(gone);
}

void TestSequencerViewClipboard::pastePastTheEndGrows()
{
    Fixture f;
    f.put(2, 0, f.gamma->patterns.at(0));
    f.moveTo(2, 0);
    // beginSelection and moveCursorAbsolute select column 2 from step 0 to step 3 without key
    // events. Clearing selectionActive after the copy leaves no selection when pasting.
    f.view->beginSelection();
    f.view->moveCursorAbsolute(2, 3);
    f.view->copy();
    f.view->selectionActive = false;
    f.moveTo(2, 20);
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    // The block covers steps 0 to 3, so it lands on steps 20 to 23. With 23 as the last target
    // step, the track ends at 23 * tps + 1 entries.
    QCOMPARE(f.cellText(2, 20), QStringLiteral("G0"));
    // Absent cells past the end still empty the target rows, which grows the track.
    QCOMPARE(f.track(2).entries.size(), 23 * f.tps() + 1);
}

void TestSequencerViewClipboard::refusals_data()
{
    QTest::addColumn<int>("cursorColumn");
    QTest::addColumn<bool>("swapTracks");
    QTest::addColumn<bool>("dropLastTrack");
    QTest::addColumn<QString>("warning");
    // The block copied in refusals starts at column 1 and spans columns 1 and 2. Each row breaks
    // one of those: the cursor sits at column 0, column 2 is removed, or the two columns are
    // swapped so column 1 holds another node.
    QTest::newRow("another column") << 0 << false << false << "Paste: cursor not at original start column";
    QTest::newRow("not enough tracks") << 1 << false << true << "Paste: not enough tracks";
    QTest::newRow("same nodes in another order") << 1 << true << false << "Paste: track mismatch at column 1";
}

void TestSequencerViewClipboard::refusals()
{
    QFETCH(int, cursorColumn);
    QFETCH(bool, swapTracks);
    QFETCH(bool, dropLastTrack);
    QFETCH(QString, warning);
    Fixture f;
    f.put(1, 0, f.beta->patterns.at(0));
    f.put(2, 1, f.gamma->patterns.at(0));
    f.moveTo(1, 0);
    f.view->beginSelection();
    // Selects columns 1 and 2 over steps 0 and 1; the block records column 1 as its start and both
    // columns' node ids.
    f.view->moveCursorAbsolute(2, 1);
    f.view->copy();
    f.view->selectionActive = false;
    if (swapTracks)
        f.seq()->tracks.swapItemsAt(1, 2);
    if (dropLastTrack)
        f.seq()->tracks.removeLast();
    f.moveTo(cursorColumn, 4);
    const auto before = f.snapshot();
    // Each row expects exactly its own warning, since QtTest fails a test whose ignored message
    // never arrives.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    // A refused paste leaves every track as it was and the song untainted.
    QCOMPARE(f.snapshot(), before);
    QVERIFY(!f.song->tainted);
}

void TestSequencerViewClipboard::hostileBlocks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("plainText");
    // The 20 'x' characters match a node id's length, so hostileBlocks can swap this placeholder's
    // bytes for alpha's id without changing the block's size.
    const QString id(20, QLatin1Char('x'));
    // No node id follows a track count of -1, so reading must stop at the count.
    QTest::newRow("negative track count") << fields(qint32(0), qint32(-1), qint32(0), qint32(1), false) << false;
    // Only one id follows a count of 0x7FFFFFFF, so the block runs out long before the count does.
    QTest::newRow("huge track count") << fields(qint32(0), qint32(0x7FFFFFFF), id, qint32(0), qint32(1), false) << false;
    // 0x7FFFFFF0 plus 0x20 exceeds the largest qint32, so first track plus track count overflows.
    QTest::newRow("first track past 2^31") << fields(qint32(0x7FFFFFF0), qint32(0x20), id, qint32(0), qint32(1), false)
                                           << false;
    QTest::newRow("negative first track") << fields(qint32(-2), qint32(1), id, qint32(0), qint32(1), false) << false;
    QTest::newRow("negative step count") << fields(qint32(0), qint32(1), id, qint32(0), qint32(-5)) << false;
    // The step count promises a billion cells while only ten bytes follow.
    QTest::newRow("a billion steps over 10 bytes")
        << fields(qint32(0), qint32(1), id, qint32(0), qint32(1000000000)) + QByteArray(10, '\0') << false;
    // A string length of 0xFFFFFFFE announces almost 4 GiB of text, and only 16 bytes follow.
    QByteArray hugeText = fields(qint32(0), qint32(1), quint32(0xFFFFFFFE));
    hugeText += QByteArray(16, 'a');
    QTest::newRow("text length 0xFFFFFFFE") << hugeText << false;
    // QString lengths count UTF-16 bytes, so an odd length of 3 cannot be valid.
    QTest::newRow("odd text length") << fields(qint32(0), qint32(1), quint32(3)) + QByteArray(8, 'a') << false;
    // Type 7 lies outside the types this test uses: 0 for a pattern, 1 for a break, 2 for a mute.
    QTest::newRow("type out of range") << fields(qint32(0), qint32(1), id, qint32(0), qint32(1), true, qint32(7), false)
                                       << false;
    // A break cell (type 1) whose pattern flag is set and that carries a pattern id.
    QTest::newRow("break with a pattern") << fields(qint32(0), qint32(1), id, qint32(0), qint32(1), true, qint32(1), true, id)
                                          << false;
    // A complete block with one absent cell, followed by an extra qint32.
    QTest::newRow("trailing bytes") << fields(qint32(0), qint32(1), id, qint32(0), qint32(1), false, qint32(9)) << false;
    QTest::newRow("empty") << QByteArray() << false;
    // Plain text with no sequence MIME data: the paste changes nothing and, unlike the other rows,
    // expects no warning.
    QTest::newRow("plain text only") << QByteArray("0 1 alpha 0 1") << true;
}

void TestSequencerViewClipboard::hostileBlocks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, plainText);
    Fixture f;
    // The blocks name the first track's node where they carry an id.
    const QByteArray idText = fields(f.alpha->uniqueID);
    const QByteArray placeholder = fields(QString(20, QLatin1Char('x')));
    // Every row that carries an id then names alpha, so a refusal comes from the damaged field
    // rather than an unknown node.
    bytes.replace(placeholder, idText);
    f.put(0, 0, f.alpha->patterns.at(0));
    f.put(0, 2, f.alpha->patterns.at(1));
    f.moveTo(0, 1);
    const auto before = f.snapshot();
    if (plainText) {
        QApplication::clipboard()->setText(QString::fromLatin1(bytes));
    } else {
        offer(bytes);
        QTest::ignoreMessage(QtWarningMsg, "Paste: damaged sequence block");
    }
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.snapshot(), before);
    QVERIFY(!f.song->tainted);
}

void TestSequencerViewClipboard::everyTruncationRefused()
{
    Fixture f;
    // Steps 0 to 2 hold A0, A1, A2 in track 0 and B0, nothing, B0 in track 1; setBreak then puts a
    // break at track 1's step 1.
    for (int s = 0; s < 3; ++s) {
        f.put(0, s, f.alpha->patterns.at(s));
        f.put(1, s, s == 1 ? nullptr : f.beta->patterns.at(s % 2));
    }
    f.track(1).setBreak(1 * f.tps());
    f.moveTo(0, 0);
    f.view->beginSelection();
    f.view->moveCursorAbsolute(1, 2);
    f.view->copy();
    f.view->selectionActive = false;
    const QByteArray whole = clipboardBlock();
    QVERIFY(whole.size() > 100);
    f.moveTo(0, 5);
    const auto before = f.snapshot();
    // Any warning mentioning Paste other than the damaged-block one fails the test, so each
    // truncation must be refused for damage and for no other reason.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!Paste: damaged sequence block).*Paste")));
    // Every proper prefix, from empty to one byte short, must be refused and leave the song
    // unchanged.
    for (int n = 0; n < whole.size(); ++n) {
        offer(whole.left(n));
        QTest::ignoreMessage(QtWarningMsg, "Paste: damaged sequence block");
        QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.snapshot(), before);
    }
    QVERIFY(!f.song->tainted);
    offer(whole);
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
    // The whole block still pastes, with the copy's step 1 landing on step 6.
    QCOMPARE(f.cellText(0, 6), QStringLiteral("A1"));
    QCOMPARE(f.cellText(1, 6), QStringLiteral("break"));
}

void TestSequencerViewClipboard::byteFlipsChangeNothing()
{
    Fixture f;
    for (int s = 0; s < 4; ++s) {
        // Steps 0 to 3 hold A0 A1 A2 A0 in track 0 and B0 B1 B0 B1 in track 1.
        f.put(0, s, f.alpha->patterns.at(s % 3));
        f.put(1, s, f.beta->patterns.at(s % 2));
    }
    f.moveTo(0, 0);
    f.view->beginSelection();
    f.view->moveCursorAbsolute(1, 3);
    f.view->copy();
    f.view->selectionActive = false;
    const QByteArray whole = clipboardBlock();
    // Pasted where it came from, any block the flips leave readable writes what is there.
    f.moveTo(0, 0);
    const auto before = f.snapshot();
    // Seed 21 repeats the same 400 flips on every run.
    QRandomGenerator random(21);
    for (int i = 0; i < 400; ++i) {
        QByteArray bytes = whole;
        const int at = int(random.bounded(bytes.size()));
        // XOR with a value from 1 to 255 always changes the chosen byte.
        bytes[at] = char(bytes.at(at) ^ char(1 + random.bounded(255)));
        offer(bytes);
        QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier);
        for (int t = 0; t < 3; ++t) {
            // Whether the flipped block is refused or accepted, track lengths and cell texts stay
            // the originals.
            QCOMPARE(f.track(t).entries.size(), before.at(t).size());
            for (int s = 0; s < 4; ++s)
                QCOMPARE(f.cellText(t, s), t == 2 ? QString() : (t == 0 ? QStringLiteral("A%1").arg(s % 3) : QStringLiteral("B%1").arg(s % 2)));
        }
    }
    QCOMPARE(f.position().cursor.step(), 0);
}

void TestSequencerViewClipboard::blockRoundTrip()
{
    SequenceBlock block;
    block.firstTrack = 3;
    // An empty node id must survive the round trip as well.
    block.nodeIds = {QStringLiteral("n1"), QString()};
    block.firstStep = 7;
    block.stepCount = 2;
    SequenceBlock::Cell pattern;
    pattern.present = true;
    pattern.hasPattern = true;
    pattern.patternId = QStringLiteral("p");
    SequenceBlock::Cell brk;
    brk.present = true;
    brk.type = 1;
    SequenceBlock::Cell mute;
    mute.present = true;
    mute.type = 2;
    // Four cells for two ids and two steps; the last, default-constructed, stays absent.
    block.cells = {pattern, brk, mute, SequenceBlock::Cell()};
    const std::optional<SequenceBlock> read = SequenceBlock::read(block.write());
    QVERIFY(read);
    QCOMPARE(read->firstTrack, 3);
    QCOMPARE(read->nodeIds, block.nodeIds);
    QCOMPARE(read->firstStep, 7);
    QCOMPARE(read->stepCount, 2);
    QCOMPARE(read->cells.size(), 4);
    QCOMPARE(read->cell(0, 0).patternId, QStringLiteral("p"));
    QCOMPARE(read->cell(0, 1).type, 1);
    QCOMPARE(read->cell(1, 0).type, 2);
    QVERIFY(!read->cell(1, 1).present);
}

VANTOR_TEST_MAIN(TestSequencerViewClipboard)
#include "tst_sequencerview_clipboard.moc"
