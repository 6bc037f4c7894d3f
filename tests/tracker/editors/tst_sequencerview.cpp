// The sequencer editor driven by real mouse, wheel and key events: cursor, selection, row edits,
// pattern labels, navigation, the node picker, the marks of changes and a damaged song.
#include "common/TestMain.h"
#include "PatternViewFixture.h"
#include "SequencerViewFixture.h"

#include "tracker/editors/SelectNodeDialog.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/song/SongFile.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>

using sequencerfixture::Fixture;
using patternfixture::ModalScript;

namespace {

// Presses each key text ("Shift+Down", "Ctrl+End", "a") on the view.
void pressKeys(QWidget *view, const QStringList &keys)
{
    // One-character texts are typed as characters. Space, "." and "," are the exceptions and, like
    // longer texts such as "Del" or "Shift+Down", are parsed by QKeySequence. Only the first key
    // combination of the sequence is sent, so "Ctrl+-" arrives as Key_Minus with the Control
    // modifier.
    for (const QString &k : keys) {
        if (k.size() == 1 && !k.at(0).isSpace() && k != QLatin1String(".") && k != QLatin1String(",")) {
            QTest::keyClick(view, k.at(0).toLatin1());
            continue;
        }
        const QKeyCombination combo = QKeySequence(k)[0];
        QTest::keyClick(view, combo.key(), combo.keyboardModifiers());
    }
}

// Sends a wheel event at the view's centre whose angle delta is the given eighths of a degree, 120
// per notch, with an empty pixel delta and no button or modifier held. sendEvent delivers it at
// once, so the cursor can be checked right after the call.
void wheel(QWidget *view, QPoint eighths)
{
    const QPointF pos(view->width() / 2.0, view->height() / 2.0);
    QWheelEvent event(pos, view->mapToGlobal(pos), QPoint(), eighths, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
}

// Renders one block and returns the root mean square of its bufferSize mixed samples. The result
// is exactly 0.0 only when every sample in the block is zero, which the silence checks rely on.
double blockRms(KeltPlayer &player)
{
    player.renderBlock();
    double sum = 0.0;
    for (qint64 i = 0; i < player.bufferSize; ++i)
        sum += player.mixBuffer.data[i] * player.mixBuffer.data[i];
    return std::sqrt(sum / double(player.bufferSize));
}

// Matches the full action text, mnemonic ampersand included, so "&Erase Entry" must be passed as
// written. It returns nullptr when nothing matches, and the callers that dereference the result
// directly assume the entry exists.
QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

// Each slot is one test. A slot ending in _data fills the rows that QtTest feeds, one row at a
// time, to the slot of the same name without the suffix.
class TestSequencerView : public QObject {
    Q_OBJECT
private slots:
    void constants();
    void markerPaths_data();
    void markerPaths();
    void metaObject();
    void press_data();
    void press();
    void gutterClick_data();
    void gutterClick();
    void dragSelects();
    void wheelSteps_data();
    void wheelSteps();
    void cursorKeys_data();
    void cursorKeys();
    void shiftExtendsMouseSelection();
    void lastStep_data();
    void lastStep();
    void rowKeys_data();
    void rowKeys();
    void consumedKeys_data();
    void consumedKeys();
    void patternLabels_data();
    void patternLabels();
    void typedLabelReachesPlayer();
    void enterPattern_data();
    void enterPattern();
    void editsTaint_data();
    void editsTaint();
    void ticksPerStep();
    void moveTracks();
    void removeTrack_data();
    void removeTrack();
    void markersByKeys();
    void pickerAddsUntilCancel();
    void noSecondTrackForANode();
    void pickerOffersOnlyCurrentSong();
    void addTrackMenuPreselects();
    void damagedSongRunsEverything();
};

void TestSequencerView::constants()
{
    // The alphabet holds digits, then lower-case letters, then upper-case letters: '9' sits at 9,
    // 'z' at 35 and 'Z' at 61. So a typed 'a' stands for pattern index 10 and 'A' for 36, as the
    // label tests expect, and '-' has no place in it.
    QCOMPARE(patternKeyAlphabet.size(), 62);
    QCOMPARE(patternKeyAlphabet.indexOf(QLatin1Char('9')), 9);
    QCOMPARE(patternKeyAlphabet.indexOf(QLatin1Char('z')), 35);
    QCOMPARE(patternKeyAlphabet.indexOf(QLatin1Char('Z')), 61);
    QCOMPARE(patternKeyAlphabet.indexOf(QLatin1Char('-')), -1);
    QCOMPARE(emptyEntryText, QString::fromUtf8("\u00b7\u00b7"));
    QCOMPARE(sequenceMimeType, QStringLiteral("application/x-kelt-sequence"));
}

void TestSequencerView::markerPaths_data()
{
    // Each row pairs a stored marker path with its up and down flags, and lists the four path
    // elements expected, in order.
    QTest::addColumn<QPainterPath>("path");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::newRow("play") << playPositionMarkerPath << false << false
                          << QList<QPointF>{{6, 1}, {0, 1}, {0, 0}, {6, 0}};
    QTest::newRow("loop") << loopBeginMarkerPath << true << true << QList<QPointF>{{5, 1}, {0, -4}, {0, 5}, {5, 0}};
    QTest::newRow("end") << sequenceEndMarkerPath << true << false << QList<QPointF>{{6, 2}, {0, -4}, {0, 1}, {6, 1}};
    QTest::newRow("begin") << sequenceBeginMarkerPath << false << true
                           << QList<QPointF>{{6, 0}, {0, 0}, {0, 5}, {6, -1}};
}

void TestSequencerView::markerPaths()
{
    QFETCH(QPainterPath, path);
    QFETCH(bool, up);
    QFETCH(bool, down);
    QFETCH(QList<QPointF>, points);
    // Both the stored constant and a path freshly built by markerPath from the same flags must
    // match the points, so the constants and the builder cannot drift apart.
    for (const QPainterPath &p : {path, markerPath(up, down)}) {
        QCOMPARE(p.elementCount(), points.size());
        for (int i = 0; i < points.size(); ++i)
            QCOMPARE(QPointF(p.elementAt(i)), points.at(i));
        // The path must open with a move and its fourth element must be a line; the two middle
        // elements are checked only for position.
        QVERIFY(p.elementAt(0).isMoveTo());
        QVERIFY(p.elementAt(3).isLineTo());
    }
}

void TestSequencerView::metaObject()
{
    // methodOffset skips the methods inherited from base classes, so index o is the first method
    // SequencerView declares. The four signatures pin the order and argument types of its first
    // four methods.
    const QMetaObject &mo = SequencerView::staticMetaObject;
    QCOMPARE(QString::fromLatin1(mo.className()), QStringLiteral("SequencerView"));
    const int o = mo.methodOffset();
    QCOMPARE(mo.method(o).methodSignature(), QByteArray("navigate(QString)"));
    QCOMPARE(mo.method(o + 1).methodSignature(), QByteArray("cursorChanged()"));
    QCOMPARE(mo.method(o + 2).methodSignature(), QByteArray("ticksPerStepChanged(int)"));
    QCOMPARE(mo.method(o + 3).methodSignature(), QByteArray("playPositionChanged(Position)"));
}

void TestSequencerView::press_data()
{
    // scroll is the first visible step; column and row are counted inside the visible grid.
    QTest::addColumn<int>("scroll");
    QTest::addColumn<int>("column"); // -1: right of the last track
    QTest::addColumn<int>("row");    // -1: the heading row
    QTest::addColumn<int>("wantColumn");
    QTest::addColumn<int>("wantStep");
    // The click lands on track 1, row 3 with no scroll, so the cursor and the anchor go to column
    // 1, step 3.
    QTest::newRow("cell") << 0 << 1 << 3 << 1 << 3;
    // A click 40 pixels right of the last track is held to the last column, 2, and keeps the
    // clicked row.
    QTest::newRow("right of the last track") << 0 << -1 << 2 << 2 << 2;
    // A heading click counts as the row above the first visible one. With no scroll that is step
    // -1, held at 0; with 10 steps scrolled it is step 9.
    QTest::newRow("heading at the top") << 0 << 1 << -1 << 1 << 0;
    QTest::newRow("heading scrolled") << 10 << 2 << -1 << 2 << 9;
}

void TestSequencerView::press()
{
    QFETCH(int, scroll);
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(int, wantColumn);
    QFETCH(int, wantStep);
    Fixture f;
    // The cursor is placed five rows below the intended top, then scrollStep is forced to scroll,
    // so the grid's first visible row is exactly step scroll.
    f.moveTo(0, scroll + 5);
    f.position().scrollStep = scroll;
    QSignalSpy moved(f.view, &SequencerView::cursorChanged);
    QPoint at = f.cellCentre(column < 0 ? 0 : column, row < 0 ? scroll : scroll + row);
    // Gutter plus three track widths is the right edge of the last track; 40 pixels more lands in
    // empty space.
    if (column < 0)
        at.setX(f.view->gutterWidth() + 3 * f.view->trackWidth() + 40);
    if (row < 0)
        at.setY(f.view->headerHeight() / 2);
    // The anchor must equal the new cursor so that a later Shift key extends the selection from
    // the clicked cell.
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(f.position().cursorColumn, wantColumn);
    QCOMPARE(f.position().cursor.step(), qint64(wantStep));
    QCOMPARE(f.view->selectionAnchorTrack, wantColumn);
    QCOMPARE(f.view->selectionAnchorStep, qint64(wantStep));
    QVERIFY(!f.view->selectionActive);
    QVERIFY(f.view->hasFocus());
}

void TestSequencerView::gutterClick_data()
{
    // Markers are given in steps. A click in the gutter sets the play position, held inside the
    // begin and end markers.
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("wantStep");
    // Row 5 lies between steps 2 and 10 and is kept as it is.
    QTest::newRow("inside the markers") << 2 << 10 << 5 << 5;
    // Row 1 is before begin 2, so the play position is raised to step 2.
    QTest::newRow("before the begin") << 2 << 10 << 1 << 2;
    // Row 14 is past end 10, so it is lowered to step 10.
    QTest::newRow("after the end") << 2 << 10 << 14 << 10;
    // With both markers at 0, every row maps to step 0.
    QTest::newRow("end at 0 holds it at 0") << 0 << 0 << 6 << 0;
}

void TestSequencerView::gutterClick()
{
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(int, row);
    QFETCH(int, wantStep);
    Fixture f;
    // samplesPerStep converts steps into the sample positions that the markers store.
    const qint64 perStep = f.position().cursor.samplesPerStep();
    f.position().sequenceBegin.sample = begin * perStep;
    f.position().sequenceEnd.sample = end * perStep;
    // A selection is switched on by hand, to show that a gutter click clears it.
    f.view->selectionActive = true;
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(f.view->gutterWidth() / 2, f.cellCentre(0, row).y()));
    // The play position is compared in ticks: for row 5 that is 5 * f.tps().
    QCOMPARE(f.position().playPos.tick(), qint64(wantStep) * f.tps());
    QVERIFY(!f.view->selectionActive);
    // A gutter click leaves the cursor at its start, column 0, step 0.
    QCOMPARE(f.position().cursorColumn, 0);
    QCOMPARE(f.position().cursor.step(), 0);
}

void TestSequencerView::dragSelects()
{
    Fixture f;
    // A press alone only sets the anchor; the selection starts once the mouse reaches another
    // cell.
    QTest::mousePress(f.view, Qt::LeftButton, Qt::NoModifier, f.cellCentre(0, 1));
    QVERIFY(!f.view->selectionActive);
    QTest::mouseMove(f.view, f.cellCentre(2, 4));
    // QTRY_VERIFY keeps processing events until the condition holds or times out, so the check
    // does not depend on the move being handled at once.
    QTRY_VERIFY(f.view->selectionActive);
    qint64 firstStep = 0, lastStep = 0;
    int firstTrack = 0, lastTrack = 0;
    // The bounds span the anchor cell (track 0, step 1) and the cell under the mouse (track 2,
    // step 4).
    f.view->selectionBounds(firstStep, lastStep, firstTrack, lastTrack);
    QCOMPARE(firstStep, 1);
    QCOMPARE(lastStep, 4);
    QCOMPARE(firstTrack, 0);
    QCOMPARE(lastTrack, 2);
    // Back on the anchor the selection stays.
    QTest::mouseMove(f.view, f.cellCentre(0, 1));
    QTRY_COMPARE(f.position().cursor.step(), 1);
    QVERIFY(f.view->selectionActive);
    QTest::mouseRelease(f.view, Qt::LeftButton, Qt::NoModifier, f.cellCentre(0, 1));
    // Releasing the button ends the drag but keeps the selection for later edits.
    QVERIFY(!f.view->dragging);
    QVERIFY(f.view->selectionActive);

    // Without tracks a drag moves nothing.
    f.seq()->tracks.clear();
    QTest::mousePress(f.view, Qt::LeftButton, Qt::NoModifier, f.cellCentre(0, 2));
    const qint64 step = f.position().cursor.step();
    QTest::mouseMove(f.view, f.cellCentre(1, 6));
    QTest::mouseRelease(f.view, Qt::LeftButton, Qt::NoModifier, f.cellCentre(1, 6));
    QCOMPARE(f.position().cursor.step(), step);
    QCOMPARE(f.position().cursorColumn, -1);
}

void TestSequencerView::wheelSteps_data()
{
    // eighths is the wheel's angle delta; the cursor starts at column 1, step 5.
    QTest::addColumn<QPoint>("eighths");
    QTest::addColumn<int>("wantStep");
    QTest::addColumn<int>("wantColumn");
    // 59 eighths, just under half a notch, move nothing, while 60 move one step. Negative y moves
    // down and positive y moves up.
    QTest::newRow("59 eighths stay") << QPoint(0, -59) << 5 << 1;
    QTest::newRow("60 eighths move down") << QPoint(0, -60) << 6 << 1;
    QTest::newRow("60 eighths move up") << QPoint(0, 60) << 4 << 1;
    // 240 eighths, two notches, move two steps up, from 5 to 3.
    QTest::newRow("two notches up") << QPoint(0, 240) << 3 << 1;
    // A horizontal notch moves one column: positive x moves right, negative x moves left.
    QTest::newRow("horizontal notch") << QPoint(120, 0) << 5 << 2;
    QTest::newRow("horizontal back") << QPoint(-120, 0) << 5 << 0;
}

void TestSequencerView::wheelSteps()
{
    QFETCH(QPoint, eighths);
    QFETCH(int, wantStep);
    QFETCH(int, wantColumn);
    Fixture f;
    f.moveTo(1, 5);
    // The selection is switched on by hand, because wheel moves must keep it.
    f.view->selectionActive = true;
    wheel(f.view, eighths);
    QCOMPARE(f.position().cursor.step(), qint64(wantStep));
    QCOMPARE(f.position().cursorColumn, wantColumn);
    QVERIFY(f.view->selectionActive);
}

void TestSequencerView::cursorKeys_data()
{
    // Each row sets the start cursor, presses the keys in order, and gives the final cursor and
    // whether a selection is active.
    QTest::addColumn<int>("startColumn");
    QTest::addColumn<int>("startStep");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("wantColumn");
    QTest::addColumn<int>("wantStep");
    QTest::addColumn<bool>("selected");
    QTest::newRow("down") << 0 << 0 << QStringList{"Down"} << 0 << 1 << false;
    QTest::newRow("up at the top") << 0 << 0 << QStringList{"Up"} << 0 << 0 << false;
    QTest::newRow("right") << 0 << 3 << QStringList{"Right"} << 1 << 3 << false;
    QTest::newRow("left at the first track") << 0 << 3 << QStringList{"Left"} << 0 << 3 << false;
    QTest::newRow("right past the last track") << 2 << 3 << QStringList{"Right"} << 2 << 3 << false;
    // Page keys move 16 steps: Page Up from 10 stops at step 0 and Page Down from 10 reaches 26.
    QTest::newRow("page up from 10") << 1 << 10 << QStringList{"PgUp"} << 1 << 0 << false;
    QTest::newRow("page down") << 1 << 10 << QStringList{"PgDown"} << 1 << 26 << false;
    // End and Home go to the last and first column and keep the step; Ctrl+Home goes to step 0 and
    // keeps the column.
    QTest::newRow("end") << 0 << 4 << QStringList{"End"} << 2 << 4 << false;
    QTest::newRow("home") << 2 << 4 << QStringList{"Home"} << 0 << 4 << false;
    QTest::newRow("first step") << 2 << 7 << QStringList{"Ctrl+Home"} << 2 << 0 << false;
    // Shift with a cursor key starts or extends a selection, so two Shift+Down presses take the
    // cursor from 2 to 4.
    QTest::newRow("select down twice") << 1 << 2 << QStringList{"Shift+Down", "Shift+Down"} << 1 << 4 << true;
    QTest::newRow("select right") << 0 << 2 << QStringList{"Shift+Right"} << 1 << 2 << true;
    // Shift+Up from 2 selects up to 1, then Page Down moves 16 steps to 17 and the selection stays
    // on.
    QTest::newRow("page keeps the selection") << 0 << 2 << QStringList{"Shift+Up", "PgDown"} << 0 << 17 << true;
    // A cursor key without Shift moves the cursor and drops the selection.
    QTest::newRow("cursor key drops it") << 1 << 2 << QStringList{"Shift+Down", "Down"} << 1 << 4 << false;
    QTest::newRow("left drops it") << 1 << 2 << QStringList{"Shift+Down", "Left"} << 0 << 3 << false;
}

void TestSequencerView::cursorKeys()
{
    QFETCH(int, startColumn);
    QFETCH(int, startStep);
    QFETCH(QStringList, keys);
    QFETCH(int, wantColumn);
    QFETCH(int, wantStep);
    QFETCH(bool, selected);
    Fixture f;
    f.moveTo(startColumn, startStep);
    // The song snapshot taken before the keys must equal the one after, because none of these keys
    // edits the song; no key may reach the host either.
    const auto before = f.snapshot();
    pressKeys(f.view, keys);
    QCOMPARE(f.position().cursorColumn, wantColumn);
    QCOMPARE(f.position().cursor.step(), qint64(wantStep));
    QCOMPARE(f.view->selectionActive, selected);
    QCOMPARE(f.snapshot(), before);
    QVERIFY(f.host.keys.isEmpty());
}

void TestSequencerView::shiftExtendsMouseSelection()
{
    Fixture f;
    // The drag from track 0, step 2 to track 1, step 3 fixes the anchor; the Shift keys then move
    // only the opposite corner.
    QTest::mousePress(f.view, Qt::LeftButton, Qt::NoModifier, f.cellCentre(0, 2));
    QTest::mouseMove(f.view, f.cellCentre(1, 3));
    QTest::mouseRelease(f.view, Qt::LeftButton, Qt::NoModifier, f.cellCentre(1, 3));
    QTRY_VERIFY(f.view->selectionActive);
    pressKeys(f.view, {"Shift+Down", "Shift+Right"});
    qint64 firstStep = 0, lastStep = 0;
    int firstTrack = 0, lastTrack = 0;
    f.view->selectionBounds(firstStep, lastStep, firstTrack, lastTrack);
    // The anchor stays where the drag began.
    QCOMPARE(firstStep, 2);
    QCOMPARE(lastStep, 4);
    QCOMPARE(firstTrack, 0);
    QCOMPARE(lastTrack, 2);
}

void TestSequencerView::lastStep_data()
{
    // entries puts a pattern on track 1 at tick entries - 1. Track 2 always has one at tick 5.
    // endStep sets the sequence end marker.
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("endStep");
    QTest::addColumn<int>("wantStep");
    // At 16 ticks per step, tick 39 falls in step 2 and tick 5 in step 0; Ctrl+End lands one step
    // past the latest of them, at 3.
    QTest::newRow("longest track") << 40 << 0 << 3;
    // A sequence end at step 9 lies beyond 3, so it wins.
    QTest::newRow("later sequence end") << 40 << 9 << 9;
    QTest::newRow("earlier sequence end") << 40 << 1 << 3;
    // With only track 2's entry, at step 0, Ctrl+End goes to step 1.
    QTest::newRow("no entries") << 0 << 0 << 1;
}

void TestSequencerView::lastStep()
{
    QFETCH(int, entries);
    QFETCH(int, endStep);
    QFETCH(int, wantStep);
    Fixture f;
    // The tick arithmetic in the rows holds only at 16 ticks per step.
    QCOMPARE(f.position().ticksPerStep, 16);
    if (entries > 0)
        f.track(1).setPattern(entries - 1, f.beta->patterns.first());
    f.track(2).setPattern(5, f.gamma->patterns.first());
    f.position().sequenceEnd.sample = endStep * f.position().cursor.samplesPerStep();
    f.moveTo(1, 0);
    pressKeys(f.view, {"Ctrl+End"});
    QCOMPARE(f.position().cursor.step(), qint64(wantStep));
    QCOMPARE(f.position().cursorColumn, 1);
}

void TestSequencerView::rowKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("wantAlpha"); // steps 0..4 of the first track after the key
    QTest::addColumn<QStringList>("wantBeta");  // of the second
    QTest::addColumn<int>("wantStep");
    // Track 0 holds A0, A1 and A2 at steps 0 to 2; track 1 holds B0, B1 and a break at step 2. The
    // cursor stands on track 0, step 1.
    const QStringList alpha{"A0", "A1", "A2", "", ""};
    const QStringList beta{"B0", "B1", "break", "", ""};
    // "." erases the entry under the cursor and "," writes a break there; both then move the
    // cursor down to step 2.
    QTest::newRow("erase") << "." << QStringList{"A0", "", "A2", "", ""} << beta << 2;
    QTest::newRow("break") << "," << QStringList{"A0", "break", "A2", "", ""} << beta << 2;
    // Del and Ins shift the rest of the current track up or down by one step and keep the cursor;
    // the other track stays as it was.
    QTest::newRow("delete row") << "Del" << QStringList{"A0", "A2", "", "", ""} << beta << 1;
    QTest::newRow("insert row") << "Ins" << QStringList{"A0", "", "A1", "A2", ""} << beta << 1;
    QTest::newRow("wide delete") << "Ctrl+D" << QStringList{"A0", "A2", "", "", ""}
                                 << QStringList{"B0", "break", "", "", ""} << 1;
    QTest::newRow("wide insert") << "Ctrl+I" << QStringList{"A0", "", "A1", "A2", ""}
                                 << QStringList{"B0", "", "B1", "break", ""} << 1;
}

void TestSequencerView::rowKeys()
{
    QFETCH(QString, key);
    QFETCH(QStringList, wantAlpha);
    QFETCH(QStringList, wantBeta);
    QFETCH(int, wantStep);
    Fixture f;
    for (int i = 0; i < 3; ++i)
        f.put(0, i, f.alpha->patterns.at(i));
    f.put(1, 0, f.beta->patterns.at(0));
    f.put(1, 1, f.beta->patterns.at(1));
    // setBreak takes a tick, so 2 * f.tps() is the first tick of step 2.
    f.track(1).setBreak(2 * f.tps());
    f.moveTo(0, 1);
    pressKeys(f.view, {key});
    QStringList gotAlpha, gotBeta;
    // Steps 3 and 4 are read as well, to see what the shifts leave behind.
    for (int s = 0; s < 5; ++s) {
        gotAlpha << f.cellText(0, s);
        gotBeta << f.cellText(1, s);
    }
    QCOMPARE(gotAlpha, wantAlpha);
    QCOMPARE(gotBeta, wantBeta);
    QCOMPARE(f.position().cursor.step(), qint64(wantStep));
}

void TestSequencerView::consumedKeys_data()
{
    QTest::addColumn<QString>("key");
    // Each key must leave focus in the view and change neither the song, the tracks, the cursor
    // nor the taint flag, and no press may reach the host.
    QTest::newRow("tab") << "Tab";
    QTest::newRow("backtab") << "Shift+Tab";
    // A letter that names no existing pattern, and '-', which is outside the label alphabet, enter
    // nothing.
    QTest::newRow("letter without pattern") << "q";
    QTest::newRow("minus") << "-";
}

void TestSequencerView::consumedKeys()
{
    QFETCH(QString, key);
    Fixture f;
    f.put(0, 0, f.alpha->patterns.at(0));
    f.moveTo(0, 0);
    // The filter installed on the host counts the key presses it sees; the test expects none.
    sequencerfixture::KeyFilter filter;
    f.host.installEventFilter(&filter);
    const auto before = f.snapshot();
    const int tracks = int(f.seq()->tracks.size());
    pressKeys(f.view, {key});
    QVERIFY(f.view->hasFocus());
    QCOMPARE(f.snapshot(), before);
    QCOMPARE(int(f.seq()->tracks.size()), tracks);
    QCOMPARE(f.position().cursor.step(), 0);
    QVERIFY(f.host.keys.isEmpty());
    QCOMPARE(filter.presses, 0);
    QVERIFY(!f.song->tainted);
}

void TestSequencerView::patternLabels_data()
{
    // patterns is how many patterns the beta node has; the key is typed on track 1, step 2.
    QTest::addColumn<int>("patterns");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("wantIndex"); // -1: nothing entered
    // 'a' stands for index 10, the last of 11 patterns; 'b' means 11, one past the end.
    QTest::newRow("a with 11 patterns") << 11 << "a" << 10;
    QTest::newRow("b with 11 patterns") << 11 << "b" << -1;
    // 'A' means 36, which exists with 40 patterns and is missing with 11.
    QTest::newRow("A means 36") << 40 << "A" << 36;
    QTest::newRow("A with 11 patterns") << 11 << "A" << -1;
    QTest::newRow("digit") << 11 << "3" << 3;
}

void TestSequencerView::patternLabels()
{
    QFETCH(int, patterns);
    QFETCH(QString, key);
    QFETCH(int, wantIndex);
    Fixture f;
    while (f.beta->patterns.size() < patterns)
        f.beta->addPattern(std::make_shared<Pattern>(QStringLiteral("P%1").arg(f.beta->patterns.size()), f.beta, 16));
    f.moveTo(1, 2);
    // Taint is cleared after the padding, so only the key's effect is observed.
    f.song->untaint(QStringLiteral("test"));
    sequencerfixture::KeyFilter filter;
    f.host.installEventFilter(&filter);
    QTest::keyClick(f.view, key.at(0).toLatin1());
    // No key may leave the view, whether a pattern matches or not.
    QCOMPARE(filter.presses, 0);
    QVERIFY(f.host.keys.isEmpty());
    // A key whose index has no pattern leaves the cell empty, the cursor on step 2 and the song
    // untainted.
    if (wantIndex < 0) {
        QVERIFY(!f.cell(1, 2));
        QCOMPARE(f.position().cursor.step(), 2);
        QVERIFY(!f.song->tainted);
        return;
    }
    // A hit writes that pattern into the cell, moves the cursor one step down to 3 and taints the
    // song.
    QVERIFY(f.cell(1, 2));
    QCOMPARE(f.cell(1, 2)->pattern, f.beta->patterns.at(wantIndex));
    QCOMPARE(f.position().cursor.step(), 3);
    QVERIFY(f.song->tainted);
}

void TestSequencerView::typedLabelReachesPlayer()
{
    Fixture f;
    // A saw whose pattern "1" plays A3 on its first row, into the output.
    std::shared_ptr<kelt::Node> output;
    // The Output node is found by its type name among the graph's nodes.
    for (const auto &n : f.song->graph()->nodes())
        if (n->typeName() == QLatin1String("Output"))
            output = n;
    QVERIFY(output);
    // Connecting the alpha saw to the output lets its sound reach the mix that the player renders.
    f.song->graph()->connect(f.alpha, output);
    f.alpha->patterns.at(1)->setRow(0, std::make_shared<Row>(Row{57, 255}));
    KeltPlayer player;
    player.verbose = false;
    // The player renders the fixture's own song object, so the typed edit reaches it without a
    // reload.
    player.setSong(f.song);
    f.moveTo(0, 0);
    // The empty cell leaves the saw silent once its starting level has ramped down.
    int blocks = 0;
    // Blocks are rendered, up to 64, until one is fully silent; the test fails if the saw never
    // ramps down.
    while (blockRms(player) != 0.0 && blocks < 64)
        ++blocks;
    QVERIFY(blocks < 64);
    QCOMPARE(blockRms(player), 0.0);
    // '1' stands for pattern index 1 in the label alphabet.
    QTest::keyClick(f.view, '1');
    QCOMPARE(f.cell(0, 0)->pattern, f.alpha->patterns.at(1));
    // A stopped song starts no note; played, the typed pattern's note sounds at once.
    QCOMPARE(blockRms(player), 0.0);
    f.position().playing = true;
    // Once playing is set, the very next block already carries the note, with an RMS above 0.01.
    QVERIFY(blockRms(player) > 0.01);
}

void TestSequencerView::enterPattern_data()
{
    QTest::addColumn<int>("cell"); // 0 pattern, 1 break, 2 empty, 3 past the end
    QTest::addColumn<bool>("withPattern");
    QTest::newRow("pattern") << 0 << true;
    QTest::newRow("break") << 1 << false;
    QTest::newRow("empty") << 2 << false;
    QTest::newRow("past the end") << 3 << false;
}

void TestSequencerView::enterPattern()
{
    QFETCH(int, cell);
    QFETCH(bool, withPattern);
    Fixture f;
    // Track 1 holds pattern 1 at step 0, a break at step 1 and an empty entry at step 3. So step 2
    // is an empty step inside the track and step 9 is past its last entry.
    f.put(1, 0, f.beta->patterns.at(1));
    f.track(1).setBreak(1 * f.tps());
    f.track(1).setPattern(3 * f.tps(), nullptr);
    f.moveTo(1, cell == 3 ? 9 : cell);
    QSignalSpy spy(f.view, &SequencerView::navigate);
    // In every case Return emits navigate once; only a cell holding a pattern adds that pattern's
    // ID to the target.
    QTest::keyClick(f.view, Qt::Key_Return);
    QCOMPARE(spy.size(), 1);
    const QString want = withPattern
                             ? QStringLiteral("pattern(%1,%2)").arg(f.beta->uniqueID, f.beta->patterns.at(1)->uniqueID)
                             : QStringLiteral("pattern(%1)").arg(f.beta->uniqueID);
    QCOMPARE(spy.first().first().toString(), want);
    // The keypad's Enter counts as Return.
    QTest::keyClick(f.view, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(spy.size(), 2);
}

void TestSequencerView::editsTaint_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("tainted");
    // Each edit key and each context menu entry changes the song and must taint it.
    for (const char *key : {"a", ".", ",", "Del", "Ins", "Ctrl+D", "Ctrl+I"})
        QTest::newRow(key) << QString::fromLatin1(key) << true;
    for (const char *entry : {"&Erase Entry", "&Break Entry", "&Delete Row", "&Insert Row", "Wide &Insert",
                              "Wide &Delete"})
        QTest::newRow(entry) << QString::fromLatin1(entry) << true;
    // Cut, paste and a new ticks-per-step value taint the song. Copy, a refused paste, setting the
    // same ticks per step and erasing an already empty cell must not.
    QTest::newRow("cut") << "cut" << true;
    QTest::newRow("paste") << "paste" << true;
    QTest::newRow("ticks per step") << "tps" << true;
    QTest::newRow("same ticks per step") << "same tps" << false;
    QTest::newRow("copy") << "copy" << false;
    QTest::newRow("refused paste") << "refused paste" << false;
    QTest::newRow("erase of an empty cell in the list") << "erase empty" << false;
}

void TestSequencerView::editsTaint()
{
    QFETCH(QString, edit);
    QFETCH(bool, tainted);
    Fixture f;
    // The alpha node is padded to 11 patterns so that a typed 'a', index 10, names a pattern.
    while (f.alpha->patterns.size() < 11)
        f.alpha->addPattern(std::make_shared<Pattern>(QStringLiteral("P%1").arg(f.alpha->patterns.size()), f.alpha, 16));
    // Track 0 gets patterns 0, 1, 2, 0 at steps 0 to 3. Track 1 gets an empty entry at step 3, so
    // its step 1 is an empty cell inside its list.
    for (int s = 0; s < 4; ++s)
        f.put(0, s, f.alpha->patterns.at(s % 3));
    f.track(1).setPattern(3 * f.tps(), nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.kelt"));
    // Saving and loading again leaves the song untainted, the state each edit is measured from;
    // the view is then given the loaded song.
    QVERIFY(saveSong(f.song, path));
    QVERIFY(loadSong(f.song, path));
    QVERIFY(!f.song->tainted);
    f.view->setSong(f.song);
    f.view->moveCursorAbsolute(0, 1);

    // A block of the first track's steps 1 and 2, for the pastes.
    f.view->beginSelection();
    f.view->moveCursorAbsolute(0, 2);
    f.view->copy();
    f.view->selectionActive = false;
    f.view->moveCursorAbsolute(0, 1);
    // The taint flag is cleared once the clipboard block is built, so only the edit below can set
    // it.
    f.song->untaint(QStringLiteral("test"));

    if (edit == QLatin1String("cut")) {
        // Cut and copy need a selection: Shift+Down selects steps 1 to 2, then the flag is cleared
        // again so the cut alone is measured.
        pressKeys(f.view, {"Shift+Down"});
        f.song->untaint(QStringLiteral("test"));
        pressKeys(f.view, {"Ctrl+X"});
    } else if (edit == QLatin1String("paste")) {
        // The paste goes to step 6 of column 0, the column the block was copied from.
        f.view->moveCursorAbsolute(0, 6);
        f.song->untaint(QStringLiteral("test"));
        pressKeys(f.view, {"Ctrl+V"});
    } else if (edit == QLatin1String("refused paste")) {
        // Pasting into column 1 is refused because the block came from column 0; the refusal logs
        // the warning that the test expects.
        f.view->moveCursorAbsolute(1, 6);
        f.song->untaint(QStringLiteral("test"));
        QTest::ignoreMessage(QtWarningMsg, "Paste: cursor not at original start column");
        pressKeys(f.view, {"Ctrl+V"});
    } else if (edit == QLatin1String("copy")) {
        pressKeys(f.view, {"Shift+Down"});
        f.song->untaint(QStringLiteral("test"));
        pressKeys(f.view, {"Ctrl+C"});
    } else if (edit == QLatin1String("tps")) {
        // A changed value records setTicksPerStep as the source of the taint.
        f.view->setTicksPerStep(8);
        QCOMPARE(f.song->taintedBy, QStringLiteral("setTicksPerStep"));
    } else if (edit == QLatin1String("same tps")) {
        f.view->setTicksPerStep(f.position().ticksPerStep);
    } else if (edit == QLatin1String("erase empty")) {
        // Track 1, step 1 lies before the track's empty entry at step 3, so erasing it finds
        // nothing to change.
        f.view->moveCursorAbsolute(1, 1);
        f.song->untaint(QStringLiteral("test"));
        // The menu is rebuilt for the cursor cell before its entry is triggered.
        f.view->updateContextMenu();
        menuAction(f.view->contextMenu, QStringLiteral("&Erase Entry"))->trigger();
    } else if (edit.startsWith(QLatin1Char('&')) || edit.startsWith(QLatin1String("Wide"))) {
        // The right click opens the context menu on track 0, step 1, where the entry must be
        // enabled; the popup is hidden and the action is then triggered directly.
        QTest::mouseClick(f.view, Qt::RightButton, Qt::NoModifier, f.cellCentre(0, 1));
        QTRY_VERIFY(f.view->contextMenu->isVisible());
        QAction *action = menuAction(f.view->contextMenu, edit);
        QVERIFY(action);
        QVERIFY(action->isEnabled());
        f.view->contextMenu->hide();
        action->trigger();
    } else {
        pressKeys(f.view, {edit});
    }
    QCOMPARE(f.song->tainted, tainted);
}

void TestSequencerView::ticksPerStep()
{
    Fixture f;
    QSignalSpy spy(f.view, &SequencerView::ticksPerStepChanged);
    // At 48000 samples per second and 4 ticks per step, the samples per tick come to 6000.
    f.position().samplesPerSecond = 48000;
    f.view->setTicksPerStep(4);
    // The change emits ticksPerStepChanged once, carrying the new value.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().first().toInt(), 4);
    QCOMPARE(f.position().ticksPerStep, 4);
    QCOMPARE(f.position().samplesPerTick, 6000);
    // The cells are read at the first tick of each step.
    f.track(0).setPattern(8, f.alpha->patterns.at(2));
    QCOMPARE(f.cellText(0, 2), QStringLiteral("A2"));

    // A view that was never given a song emits nothing for the call.
    SequencerView empty;
    QSignalSpy none(&empty, &SequencerView::ticksPerStepChanged);
    empty.setTicksPerStep(3);
    QCOMPARE(none.size(), 0);
}

void TestSequencerView::moveTracks()
{
    Fixture f;
    // The cursor starts on column 1 of Alpha, Beta, Gamma.
    f.moveTo(1, 2);
    QSignalSpy spy(f.view, &SequencerView::cursorChanged);
    // Ctrl+Left swaps the cursor's track with its left neighbour; the cursor follows the track and
    // cursorChanged is emitted once.
    pressKeys(f.view, {"Ctrl+Left"});
    QCOMPARE(f.track(0).node.lock(), f.beta);
    QCOMPARE(f.track(1).node.lock(), f.alpha);
    QCOMPARE(f.position().cursorColumn, 0);
    QCOMPARE(spy.size(), 1);
    // At the first column nothing moves and no signal follows.
    pressKeys(f.view, {"Ctrl+Left"}); // already first
    QCOMPARE(f.track(0).node.lock(), f.beta);
    QCOMPARE(spy.size(), 1);
    f.view->moveCursorAbsolute(1, 2);
    // From column 1 the first Ctrl+Right moves Alpha to the last column; the second finds no
    // column to its right and does nothing.
    pressKeys(f.view, {"Ctrl+Right", "Ctrl+Right"});
    QCOMPARE(f.track(2).node.lock(), f.alpha);
    QCOMPARE(f.position().cursorColumn, 2);
    // The menu's entries are enabled only where a move is possible.
    f.view->updateContextMenu();
    QVERIFY(!menuAction(f.view->contextMenu, QStringLiteral("Move Track &Right"))->isEnabled());
    QVERIFY(menuAction(f.view->contextMenu, QStringLiteral("Move Track &Left"))->isEnabled());
    menuAction(f.view->contextMenu, QStringLiteral("Move Track &Left"))->trigger();
    QCOMPARE(f.track(1).node.lock(), f.alpha);
    QCOMPARE(f.position().cursorColumn, 1);
}

void TestSequencerView::removeTrack_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("cursorAfter");
    // Removing the middle track leaves the cursor on column 1, now Gamma. Removing the last track
    // moves the cursor to the new last column. The menu case removes the first track and leaves
    // the cursor at 0.
    QTest::newRow("key, middle") << false << 1 << QStringList{"Alpha", "Gamma"} << 1;
    QTest::newRow("key, last") << false << 2 << QStringList{"Alpha", "Beta"} << 1;
    QTest::newRow("menu, first") << true << 0 << QStringList{"Beta", "Gamma"} << 0;
}

void TestSequencerView::removeTrack()
{
    QFETCH(bool, byMenu);
    QFETCH(int, column);
    QFETCH(QStringList, left);
    QFETCH(int, cursorAfter);
    Fixture f;
    f.put(1, 0, f.beta->patterns.at(0));
    f.moveTo(column, 1);
    QSignalSpy cursor(f.view, &SequencerView::cursorChanged);
    if (byMenu) {
        QTest::mouseClick(f.view, Qt::RightButton, Qt::NoModifier, f.cellCentre(column, 1));
        QTRY_VERIFY(f.view->contextMenu->isVisible());
        QAction *action = menuAction(f.view->contextMenu, QStringLiteral("&Remove Track"));
        QVERIFY(action && action->isEnabled());
        f.view->contextMenu->hide();
        action->trigger();
    } else {
        // Ctrl+- removes the cursor's track.
        pressKeys(f.view, {"Ctrl+-"});
    }
    QStringList names;
    for (const auto &track : f.seq()->tracks)
        names << track->node.lock()->name;
    QCOMPARE(names, left);
    QCOMPARE(f.position().cursorColumn, cursorAfter);
    QVERIFY(cursor.size() >= 1);
    QVERIFY(f.song->tainted);
    QCOMPARE(f.song->taintedBy, QStringLiteral("removeTrack"));
    // The node stays in the song.
    QCOMPARE(f.song->graph()->nodes().size(), 4);

    // Down to no track at all: the key then changes nothing and the menu entry is off.
    pressKeys(f.view, {"Ctrl+-", "Ctrl+-", "Ctrl+-"});
    QVERIFY(f.seq()->tracks.isEmpty());
    QCOMPARE(f.position().cursorColumn, -1);
    f.view->updateContextMenu();
    QVERIFY(!menuAction(f.view->contextMenu, QStringLiteral("&Remove Track"))->isEnabled());
}

void TestSequencerView::markersByKeys()
{
    Fixture f;
    // Each marker is stored in samples, as the cursor step times samplesPerStep.
    const qint64 perStep = f.position().cursor.samplesPerStep();
    f.moveTo(0, 8);
    // Ctrl+E, Ctrl+B and Ctrl+L set the sequence end, the sequence begin and the loop begin at the
    // cursor's step; the menu entry then does the same as Ctrl+L.
    pressKeys(f.view, {"Ctrl+E"});
    QCOMPARE(f.position().sequenceEnd.sample, 8 * perStep);
    f.view->moveCursorAbsolute(0, 2);
    pressKeys(f.view, {"Ctrl+B"});
    QCOMPARE(f.position().sequenceBegin.sample, 2 * perStep);
    f.view->moveCursorAbsolute(0, 4);
    pressKeys(f.view, {"Ctrl+L"});
    QCOMPARE(f.position().loopBegin.sample, 4 * perStep);
    f.view->moveCursorAbsolute(0, 5);
    f.view->updateContextMenu();
    menuAction(f.view->contextMenu, QStringLiteral("Set &Loop Begin"))->trigger();
    QCOMPARE(f.position().loopBegin.sample, 5 * perStep);
}

namespace {

// Lists the picker's combo box entries in the order shown.
QStringList offeredNames(const SelectNodeDialog *dialog)
{
    QStringList names;
    for (int i = 0; i < dialog->ui.comboBoxNodes->count(); ++i)
        names << dialog->ui.comboBoxNodes->itemText(i);
    return names;
}

// The names of the graph's nodes that no track plays.
QStringList untrackedNames(const sequencerfixture::Fixture &f)
{
    QStringList names;
    for (const auto &node : f.song->graph()->nodes()) {
        // A track counts only if its node can still be locked, so a track whose node is gone marks
        // no node as tracked.
        bool tracked = false;
        for (const auto &track : f.seq()->tracks)
            tracked = tracked || track->node.lock() == node;
        if (!tracked)
            names << node->name;
    }
    // The names are sorted, so the result compares equal to other sorted lists whatever the
    // graph's node order.
    names.sort();
    return names;
}

} // namespace

void TestSequencerView::pickerAddsUntilCancel()
{
    Fixture f;
    // Alpha and Gamma without their tracks: the picker offers them, never Beta, which has one.
    f.seq()->tracks.removeAt(2);
    f.seq()->tracks.removeAt(0);
    QList<QStringList> offered;
    // Each handler checks the picker, records what it offers, picks the named node and presses OK.
    auto choose = [&offered](const QString &name) {
        return [&offered, name](QWidget *w) {
            auto *dialog = qobject_cast<SelectNodeDialog *>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Select Node to add"));
            offered << offeredNames(dialog);
            dialog->ui.comboBoxNodes->setCurrentText(name);
            QTest::mouseClick(dialog->ui.pushButtonOK, Qt::LeftButton);
        };
    };
    // ModalScript hands each modal dialog in turn to its next handler: Gamma is picked, then
    // Alpha, then the third picker is cancelled.
    ModalScript script({choose(QStringLiteral("Gamma")), choose(QStringLiteral("Alpha")), [&offered](QWidget *w) {
                            auto *dialog = qobject_cast<SelectNodeDialog *>(w);
                            offered << offeredNames(dialog);
                            QTest::mouseClick(dialog->ui.pushButtonCancel, Qt::LeftButton);
                        }});
    // One Ctrl+Plus keeps reopening the picker after each accepted node until it is cancelled.
    QTest::keyClick(f.view, Qt::Key_Plus, Qt::ControlModifier);
    QVERIFY(script.done());
    QCOMPARE(f.seq()->tracks.size(), 3);
    // The new tracks are appended after Beta's, in the order they were picked.
    QCOMPARE(f.track(1).node.lock(), f.gamma);
    QCOMPARE(f.track(2).node.lock(), f.alpha);
    // The node picked last is remembered, and the picker's node list is empty after the cancel.
    QCOMPARE(f.view->lastAddedNode, f.alpha);
    QVERIFY(f.view->selectNodeDialog->nodes.isEmpty());
    QCOMPARE(offered.size(), 3);
    // Each picker leaves out the node just given a track: the first offers both Alpha and Gamma,
    // the second only Alpha, the third neither.
    QVERIFY(offered[0].contains(QStringLiteral("Alpha")) && offered[0].contains(QStringLiteral("Gamma")));
    QVERIFY(offered[1].contains(QStringLiteral("Alpha")) && !offered[1].contains(QStringLiteral("Gamma")));
    QVERIFY(!offered[2].contains(QStringLiteral("Alpha")) && !offered[2].contains(QStringLiteral("Gamma")));
    for (const QStringList &names : std::as_const(offered))
        QVERIFY(!names.contains(QStringLiteral("Beta")));
    // The last picker offered exactly the nodes still without a track.
    QCOMPARE(offered[2], untrackedNames(f));
}

// A node plays from one track: the picker, the add-track menu and the view's own call never
// give it a second; once every node has one the picker stops, and offers nothing to accept.
void TestSequencerView::noSecondTrackForANode()
{
    Fixture f;
    // Delta is added so there is a node that, as checked below, has no track.
    f.add(QStringLiteral("Saw"), QStringLiteral("Delta"), 1);
    f.song->untaint(QStringLiteral("test"));
    const int tracks = int(f.seq()->tracks.size());
    // Beta already has a track, so the call adds none and leaves the song untainted.
    f.view->addTrack(f.beta);
    QCOMPARE(int(f.seq()->tracks.size()), tracks);
    QVERIFY(!f.song->tainted);

    const QStringList untracked = untrackedNames(f);
    QVERIFY(untracked.contains(QStringLiteral("Delta")));
    // The add-track menu lists exactly the untracked nodes, separators aside.
    f.view->updateAddTrackMenu();
    QStringList listed;
    for (QAction *action : f.view->addTrackMenu->actions())
        if (!action->isSeparator())
            listed << action->text();
    listed.sort();
    QCOMPARE(listed, untracked);
    f.view->updateContextMenu();
    QVERIFY(menuAction(f.view->contextMenu, QStringLiteral("&Add Track..."))->isEnabled());

    // Each run takes the first node offered; the one after the last would be an empty picker.
    QList<std::function<void(QWidget *)>> picks;
    for (int i = 0; i < untracked.size(); ++i)
        picks << [](QWidget *w) {
            auto *dialog = qobject_cast<SelectNodeDialog *>(w);
            QVERIFY(dialog && dialog->ui.pushButtonOK->isEnabled());
            QTest::mouseClick(dialog->ui.pushButtonOK, Qt::LeftButton);
        };
    bool emptyShown = false;
    picks << [&emptyShown](QWidget *w) {
        emptyShown = true;
        QTest::mouseClick(qobject_cast<SelectNodeDialog *>(w)->ui.pushButtonCancel, Qt::LeftButton);
    };
    ModalScript script(picks);
    QTest::keyClick(f.view, Qt::Key_Plus, Qt::ControlModifier);
    // script.next counts the handlers used: every OK handler and not the cancel one, because no
    // picker opens once no node is left.
    QCOMPARE(script.next, int(untracked.size()));
    QVERIFY(!emptyShown);
    script.timer.stop();
    QCOMPARE(int(f.seq()->tracks.size()), tracks + int(untracked.size()));
    QVERIFY(untrackedNames(f).isEmpty());

    // Every node has its track: the menu entry is off, and the key shows a picker with nothing
    // to accept.
    f.view->updateContextMenu();
    QVERIFY(!menuAction(f.view->contextMenu, QStringLiteral("&Add Track..."))->isEnabled());
    ModalScript none({[](QWidget *w) {
        auto *dialog = qobject_cast<SelectNodeDialog *>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->ui.comboBoxNodes->count(), 0);
        QVERIFY(!dialog->ui.pushButtonOK->isEnabled());
        QTest::mouseClick(dialog->ui.pushButtonCancel, Qt::LeftButton);
    }});
    // The key still opens a picker, but with an empty list and a disabled OK button.
    QTest::keyClick(f.view, Qt::Key_Plus, Qt::ControlModifier);
    QVERIFY(none.done());
    QCOMPARE(int(f.seq()->tracks.size()), tracks + int(untracked.size()));
}

void TestSequencerView::pickerOffersOnlyCurrentSong()
{
    Fixture f;
    // A first run on the fixture's song fills the picker and is cancelled; the second run then
    // shows whether the picker is refilled from the new song.
    ModalScript first({[](QWidget *w) {
        QTest::mouseClick(qobject_cast<SelectNodeDialog *>(w)->ui.pushButtonCancel, Qt::LeftButton);
    }});
    f.view->addTrackFromDialog();
    QVERIFY(first.done());

    // A fresh default song with a Delta saw node replaces the fixture's song in the view.
    auto other = Song::createDefault(16);
    auto delta = std::make_shared<kelt::Node>(other, QStringLiteral("Delta"), QStringLiteral("Saw"), QPointF());
    other->graph()->addNode(delta);
    f.view->setSong(other);
    QStringList offered;
    ModalScript second({[&offered](QWidget *w) {
        auto *dialog = qobject_cast<SelectNodeDialog *>(w);
        for (int i = 0; i < dialog->ui.comboBoxNodes->count(); ++i)
            offered << dialog->ui.comboBoxNodes->itemText(i);
        dialog->ui.comboBoxNodes->setCurrentText(QStringLiteral("Delta"));
        QTest::mouseClick(dialog->ui.pushButtonOK, Qt::LeftButton);
    },
                        [](QWidget *w) {
                            QTest::mouseClick(qobject_cast<SelectNodeDialog *>(w)->ui.pushButtonCancel, Qt::LeftButton);
                        }});
    const int before = int(other->sequencer()->tracks.size());
    // Only the first handler runs: Delta is picked and no second picker opens.
    f.view->addTrackFromDialog();
    // With Delta's track every node of the song has one: no picker follows.
    QCOMPARE(second.next, 1);
    QVERIFY(offered.contains(QStringLiteral("Delta")));
    // None of the fixture's nodes may be offered once the view shows the other song.
    for (const char *old : {"Alpha", "Beta", "Gamma"})
        QVERIFY2(!offered.contains(QString::fromLatin1(old)), old);
    QCOMPARE(int(other->sequencer()->tracks.size()), before + 1);
    // The new track is appended to the other song's sequencer, not to the fixture's.
    QCOMPARE(other->sequencer()->tracks.last()->node.lock(), delta);
}

void TestSequencerView::addTrackMenuPreselects()
{
    Fixture f;
    // Ctrl+Return opens the add-track menu with an entry already active; here that is the graph's
    // first node.
    pressKeys(f.view, {"Ctrl+Return"});
    QTRY_VERIFY(f.view->addTrackMenu->isVisible());
    QVERIFY(f.view->addTrackMenu->activeAction());
    QCOMPARE(f.view->addTrackMenu->activeAction()->text(), f.song->graph()->nodes().first()->name);
    f.view->addTrackMenu->hide();
    // The node added last is preselected while it is offered (here Beta, whose track went).
    f.seq()->tracks.removeAt(1);
    f.view->lastAddedNode = f.beta;
    pressKeys(f.view, {"Ctrl+Return"});
    QTRY_VERIFY(f.view->addTrackMenu->isVisible());
    QCOMPARE(f.view->addTrackMenu->activeAction()->text(), QStringLiteral("Beta"));
    int tracks = int(f.seq()->tracks.size());
    // Triggering the active entry appends a track for its node.
    f.view->addTrackMenu->activeAction()->trigger();
    f.view->addTrackMenu->hide();
    QCOMPARE(int(f.seq()->tracks.size()), tracks + 1);
    QCOMPARE(f.seq()->tracks.last()->node.lock(), f.beta);
    // Now it has its track and is not offered: the first node offered is preselected.
    pressKeys(f.view, {"Ctrl+Return"});
    QTRY_VERIFY(f.view->addTrackMenu->isVisible());
    QVERIFY(f.view->addTrackMenu->activeAction());
    const QString first = f.view->addTrackMenu->activeAction()->text();
    QCOMPARE(first, f.song->graph()->nodes().first()->name);
    // Beta and Gamma both have tracks, so neither appears in the menu.
    for (QAction *action : f.view->addTrackMenu->actions())
        QVERIFY(action->text() != QLatin1String("Beta") && action->text() != QLatin1String("Gamma"));
    tracks = int(f.seq()->tracks.size());
    f.view->addTrackMenu->activeAction()->trigger();
    f.view->addTrackMenu->hide();
    QCOMPARE(int(f.seq()->tracks.size()), tracks + 1);
    QCOMPARE(f.seq()->tracks.last()->node.lock()->name, first);
}

void TestSequencerView::damagedSongRunsEverything()
{
    // A file whose second track names no node, with 0 ticks per step.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.kelt"));
    {
        Fixture source;
        source.put(0, 0, source.alpha->patterns.at(0));
        // Track 1 loses its node and all its entries, and ticks per step is forced to 0 before the
        // save. The source fixture is destroyed at the closing brace, so only the file links the
        // two fixtures.
        source.track(1).node.reset();
        source.track(1).entries.clear();
        source.position().ticksPerStep = 0;
        QVERIFY(saveSong(source.song, path));
    }
    Fixture f;
    QVERIFY(loadSong(f.song, path));
    // No step is shorter than a tick: the reader makes it one.
    QCOMPARE(f.position().ticksPerStep, 1);
    QVERIFY(!f.track(1).node.lock());
    f.view->setSong(f.song);
    f.moveTo(1, 0);
    // grab paints the view into an image; a non-null result shows that painting ran with the
    // nodeless track.
    QVERIFY(!f.view->grab().isNull());

    // A block for the track without node.
    f.view->beginSelection();
    f.view->copy();
    // Any picker that a shortcut opens is cancelled; done() at the end checks that one was.
    ModalScript cancel({[](QWidget *w) {
        QTest::mouseClick(qobject_cast<SelectNodeDialog *>(w)->ui.pushButtonCancel, Qt::LeftButton);
    }});
    // Every shortcut registered for the sequencer editor is pressed. After each one the add-track
    // menu is hidden in case it opened, the cursor goes back to the nodeless track and the view is
    // painted again.
    for (const ShortcutEntry &e : shortcutRegistry()) {
        if (e.context != QLatin1String("sequence_editor"))
            continue;
        const QKeyCombination combo = e.key[0];
        QTest::keyClick(f.view, combo.key(), combo.keyboardModifiers());
        f.view->addTrackMenu->hide();
        f.view->moveCursorAbsolute(1, 0);
        QVERIFY(!f.view->grab().isNull());
    }
    // Labels from the start, middle and end of the alphabet are typed on the nodeless track.
    for (const char *key : {"0", "a", "Z"})
        QTest::keyClick(f.view, key[0]);
    f.view->moveCursorAbsolute(1, 0);
    f.view->updateContextMenu();
    QStringList entries;
    // The context menu is rebuilt at the nodeless track, and every entry except separators and Add
    // Track is collected, 13 in all.
    for (QAction *action : f.view->contextMenu->actions())
        if (!action->isSeparator() && action->text() != QLatin1String("&Add Track..."))
            entries << action->text();
    QCOMPARE(entries.size(), 13);
    // Each entry is triggered with the cursor back on track 1, step 0 and the menu rebuilt, so
    // every action starts from the nodeless cell whatever the previous one did.
    for (const QString &entry : entries) {
        f.view->moveCursorAbsolute(1, 0);
        f.view->updateContextMenu();
        menuAction(f.view->contextMenu, entry)->trigger();
    }
    // A click on a cell, a click near the left edge in the gutter, and one wheel notch down finish
    // the run on the nodeless track.
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, f.cellCentre(1, 2));
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(2, f.cellCentre(1, 2).y()));
    wheel(f.view, QPoint(0, -120));
    QVERIFY(!f.view->grab().isNull());
    QVERIFY(cancel.done());
}

VANTOR_TEST_MAIN(TestSequencerView)
#include "tst_sequencerview.moc"
