// The keyboard help says what the keys do. Every row of the tracker's shortcut table is served
// where it is shown: a view row by that view's bindings, a global row by the main window. And
// in the main window, the key a row lists, pressed in its view, does what the row's details say.

#include "KeltTestTools.h"
#include "common/ModalKeys.h"
#include "common/TestMain.h"

#include "appkit/ShortcutDispatcher.h"
#include "appkit/ShortcutRegistry.h"
#include "tracker/app/Kelt.h"
#include "tracker/app/KeltForm.h"
#include "tracker/app/ShellConstants.h"
#include "tracker/app/TrackerShortcuts.h"
#include "tracker/editors/NodeView.h"
#include "tracker/editors/PatternCursor.h"
#include "tracker/editors/PatternView.h"
#include "tracker/editors/SequencerView.h"
#include "tracker/engine/processors/ParameterSchema.h"
#include "tracker/engine/processors/Schema.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"

#include <QApplication>
#include <QShortcut>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

// Builds the whole table afresh on every call and returns the first row whose id matches; an
// unknown id yields a default-constructed entry, which everyRowIsServed catches by checking that
// the id is not empty.
ShortcutEntry tableRow(const QString &id)
{
    QList<ShortcutEntry> table;
    registerTrackerShortcuts(table);
    for (const ShortcutEntry &e : table)
        if (e.id == id)
            return e;
    return ShortcutEntry();
}

// The help row's key as a press: key and modifiers of its one combination.
void pressListedKey(QWidget *target, const ShortcutEntry &row)
{
    // Only the first combination of the sequence is pressed, so the row must have a key; help-only
    // rows with an empty key must never reach here.
    const QKeyCombination combination = row.key[0];
    QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
}

// Three arranged nodes in the song, each with two patterns of 64 rows.
QList<std::shared_ptr<kelt::Node>> addThreeNodes(const std::shared_ptr<Song> &song)
{
    // Nodes sit at x = 200, 350 and 500 because the list grows as they are made, and their
    // patterns are named by first letter and index, such as A0 and A1 for Alpha.
    QList<std::shared_ptr<kelt::Node>> nodes;
    for (const char *name : {"Alpha", "Beta", "Gamma"}) {
        auto node = std::make_shared<kelt::Node>(song, QString::fromLatin1(name), QStringLiteral("Saw"),
                                                 QPointF(200 + 150 * nodes.size(), 200));
        for (int p = 0; p < 2; ++p)
            node->addPattern(std::make_shared<Pattern>(QStringLiteral("%1%2").arg(QLatin1Char(name[0])).arg(p),
                                                       node, 64));
        song->graph()->addNode(node);
        nodes.append(node);
    }
    return nodes;
}

} // namespace

// One main window, song and node set serve every test function; initTestCase builds them once, and
// init rebuilds the sequencer tracks before each data row so that one row's edits cannot shift the
// next row's start.
class TestKeyHelp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void everyRowIsServed_data();
    void everyRowIsServed();
    void sequencerKeys_data();
    void sequencerKeys();
    void patternKeys_data();
    void patternKeys();
    void helpOnlyKeys();
    void pageKeys_data();
    void pageKeys();

private:
    QWidget *showContext(const QString &context);

    // Entered first in initTestCase; if entering fails, the case stops before any window is made.
    KeltTestHome home;
    std::unique_ptr<Kelt> window;
    std::shared_ptr<Song> song;
    // Index 1 (Beta) is the node that the pattern editor opens and whose track is the middle one
    // in the sequencer.
    QList<std::shared_ptr<kelt::Node>> nodes;
};

void TestKeyHelp::initTestCase()
{
    QVERIFY(home.enter());
    window = makeKeltWindow();
    QVERIFY(activateKelt(window.get()));
    song = window->currentSong();
    QVERIFY(song);
    // Nodes are added only once; init clears and re-adds their tracks, but the nodes and their
    // patterns persist across rows.
    nodes = addThreeNodes(song);
}

void TestKeyHelp::cleanupTestCase()
{
    // Releases the window here, at the end of the case, instead of leaving it until the test
    // object is destroyed.
    window.reset();
}

void TestKeyHelp::init()
{
    // A menu or dialog of the row before may have taken the activation.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    // Waits up to 20 s for any modal dialog, such as one opened by a command that was answered
    // with Esc, to go away before the window is activated again.
    QVERIFY(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 20000));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get(), 20000));
    // One track per node, empty, in node order; the views take the song afresh.
    song->sequencer()->tracks.clear();
    for (const auto &node : nodes)
        song->sequencer()->addTrack(node);
    // Handing the same song over again makes the views pick up the rebuilt tracks; untainting
    // afterwards clears the change marker that the rebuild set.
    window->setSong(song);
    song->untaint(QStringLiteral("test"));
}

// Shows the page of a shortcut context and gives its view the focus; returns the view.
QWidget *TestKeyHelp::showContext(const QString &context)
{
    QWidget *view = nullptr;
    // Each context maps to one page: the sequencer, the pattern editor showing Beta's first
    // pattern, and the node page for every other context.
    if (context == sequencerContext) {
        window->navigate(QStringLiteral("sequencer"));
        view = window->form()->pageSequencer;
    } else if (context == patternEditorContext) {
        const std::shared_ptr<kelt::Node> node = nodes.at(1);
        window->navigate(QStringLiteral("pattern(%1,%2)").arg(node->uniqueID, node->patterns.first()->uniqueID));
        view = window->form()->pagePatterns;
    } else {
        window->navigate(QStringLiteral("node"));
        view = window->form()->pageNodes;
    }
    view->setFocus();
    return view;
}

void TestKeyHelp::everyRowIsServed_data()
{
    QTest::addColumn<QString>("id");
    QList<ShortcutEntry> table;
    registerTrackerShortcuts(table);
    for (const ShortcutEntry &e : table)
        QTest::newRow(qPrintable(e.id)) << e.id;
}

void TestKeyHelp::everyRowIsServed()
{
    QFETCH(QString, id);
    const ShortcutEntry row = tableRow(id);
    QVERIFY(!row.id.isEmpty());
    // The window serves the global keys and Alt+B with shortcuts of its own.
    if (row.context == globalShortcutContext || id == QLatin1String("pat.base_octave")) {
        int found = 0;
        for (const QShortcut *shortcut : window->findChildren<QShortcut *>())
            found += shortcut->key() == row.key && shortcut->isEnabled();
        QCOMPARE(found, 1);
        return;
    }
    // The help-only rows are checked by pressing their keys below.
    if (row.key.isEmpty()) {
        QCOMPARE(row.context, patternEditorContext);
        return;
    }
    QWidget *view = showContext(row.context);
    const ShortcutDispatcher *dispatcher = nullptr;
    // Each view exposes its dispatcher differently: the sequencer and pattern views hold it
    // through a smart pointer, while the node view holds it as a plain member.
    if (row.context == sequencerContext)
        dispatcher = static_cast<SequencerView *>(view)->shortcutDispatcher.get();
    else if (row.context == patternEditorContext)
        dispatcher = static_cast<PatternView *>(view)->dispatcher.get();
    else
        dispatcher = &static_cast<NodeView *>(view)->shortcuts;
    QVERIFY(dispatcher);
    // Matching the context shows that the row is wired to the view it is listed under, not just to
    // some view.
    QCOMPARE(dispatcher->context(), row.context);
    // Commands that ask something are answered with Esc.
    ModalKeys answer;
    // The answer object lives until this function returns, so it covers the command that
    // handleKeyEvent runs.
    answer.press({QKeyCombination(Qt::Key_Escape)});
    const QKeyCombination combination = row.key[0];
    // The event goes straight to the dispatcher rather than through focus, so a true result means
    // that the dispatcher itself has a binding for the key.
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QVERIFY2(dispatcher->handleKeyEvent(&press), qPrintable(id + QStringLiteral(" is bound to nothing")));
}

void TestKeyHelp::sequencerKeys_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("details");
    QTest::addColumn<int>("track");          // the cursor afterwards, from track 1 at step 20
    QTest::addColumn<int>("step");
    // Each list holds four numbers, for example Shift+Up from track 1, step 20 gives {1, 1, 19,
    // 20}.
    QTest::addColumn<QList<int>>("selection"); // first and last track, first and last step; empty: none
    const QList<int> none;
    QTest::newRow("Left") << "seq.cursor_left" << "Move cursor one track left" << 0 << 20 << none;
    QTest::newRow("Right") << "seq.cursor_right" << "Move cursor one track right" << 2 << 20 << none;
    QTest::newRow("Up") << "seq.cursor_up" << "Move cursor up one step" << 1 << 19 << none;
    QTest::newRow("Down") << "seq.cursor_down" << "Move cursor down one step" << 1 << 21 << none;
    // PgUp and PgDown move 16 steps from step 20, giving 20 - 16 = 4 and 20 + 16 = 36.
    QTest::newRow("PgUp") << "seq.page_up" << "Move cursor up 16 steps" << 1 << 4 << none;
    QTest::newRow("PgDown") << "seq.page_down" << "Move cursor down 16 steps" << 1 << 36 << none;
    QTest::newRow("Home") << "seq.home" << "Move to first track" << 0 << 20 << none;
    QTest::newRow("End") << "seq.end" << "Move to last track" << 2 << 20 << none;
    QTest::newRow("Ctrl+Home") << "seq.first_step" << "Move cursor to first step" << 1 << 0 << none;
    // The longest track holds entries up to step 30: the end of the sequence is the step after.
    QTest::newRow("Ctrl+End") << "seq.last_step" << "Move cursor to the end of the sequence" << 1 << 31 << none;
    // The selection is anchored where the cursor started, at track 1, step 20, and it reaches to
    // where the cursor ends, so Shift+Left covers tracks 0 to 1.
    QTest::newRow("Shift+Left") << "seq.sel_left" << "Extend selection one track left" << 0 << 20
                                << QList<int>{0, 1, 20, 20};
    QTest::newRow("Shift+Right") << "seq.sel_right" << "Extend selection one track right" << 2 << 20
                                 << QList<int>{1, 2, 20, 20};
    QTest::newRow("Shift+Up") << "seq.sel_up" << "Extend selection up one step" << 1 << 19
                              << QList<int>{1, 1, 19, 20};
    QTest::newRow("Shift+Down") << "seq.sel_down" << "Extend selection down one step" << 1 << 21
                                << QList<int>{1, 1, 20, 21};
    // The track goes with the cursor.
    QTest::newRow("Ctrl+Left") << "seq.move_track_left" << "Reorder track to the left" << 0 << 20 << none;
    QTest::newRow("Ctrl+Right") << "seq.move_track_right" << "Reorder track to the right" << 2 << 20 << none;
}

void TestKeyHelp::sequencerKeys()
{
    QFETCH(QString, id);
    QFETCH(QString, details);
    QFETCH(int, track);
    QFETCH(int, step);
    QFETCH(QList<int>, selection);
    const ShortcutEntry row = tableRow(id);
    QCOMPARE(row.context, sequencerContext);
    QCOMPARE(row.details, details);

    auto *view = static_cast<SequencerView *>(showContext(sequencerContext));
    QTRY_VERIFY_WITH_TIMEOUT(view->hasFocus(), 20000);
    QCOMPARE(view->sequencer, song->sequencer());
    Position &position = song->sequencer()->position;
    // Clamped to 1 so that a ticksPerStep of zero still places the entry below at step 30 instead
    // of at tick 0.
    const int tps = std::max(1, position.ticksPerStep);
    const std::shared_ptr<SequencerTrack> middle = song->sequencer()->tracks.at(1);
    // Puts Beta's first pattern on Gamma's track at step 30, which makes Gamma's the longest track
    // for the Ctrl+End row.
    song->sequencer()->tracks.at(2)->setPattern(30 * tps, middle->node.lock()->patterns.first());
    view->moveCursorAbsolute(1, 20);
    // The view persists across rows, so a selection left by an earlier Shift row is dropped before
    // the key is pressed.
    view->selectionActive = false;
    QCOMPARE(position.cursorColumn, 1);
    QCOMPARE(view->cursorStep(), qint64(20));

    pressListedKey(view, row);
    QCOMPARE(position.cursorColumn, track);
    QCOMPARE(view->cursorStep(), qint64(step));
    // Beta's track stays current when the cursor remains on track 1, and also after a reorder,
    // because the track moves with the cursor; for example, after Ctrl+Left the cursor is on track
    // 0, which is now Beta's.
    QCOMPARE(view->currentTrack() == middle, id.startsWith(QLatin1String("seq.move_track")) || track == 1);
    QCOMPARE(view->selectionActive, !selection.isEmpty());
    if (!selection.isEmpty()) {
        qint64 firstStep = 0;
        qint64 lastStep = 0;
        int firstTrack = 0;
        int lastTrack = 0;
        // The bounds come out as steps first and then tracks, so they are reordered here to match
        // the table's track-first lists.
        view->selectionBounds(firstStep, lastStep, firstTrack, lastTrack);
        QCOMPARE(QList<int>({firstTrack, lastTrack, int(firstStep), int(lastStep)}), selection);
    }
}

void TestKeyHelp::patternKeys_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("details");
    QTest::addColumn<int>("tick"); // the cursor afterwards, from tick 20 on the volume's first digit
    QTest::addColumn<int>("digit");
    // A Saw row: note (letter, separator, octave) at digits 0 to 2, volume at 3 and 4.
    QTest::newRow("Left") << "pat.cursor_left" << "Move cursor one digit left" << 20 << 2;
    // Right and Left move one digit from the volume's first digit (3), to 4 and 2; PgUp gives 20 -
    // 16 = 4, and Ctrl+End gives 63, the last of the pattern's 64 rows.
    QTest::newRow("Right") << "pat.cursor_right" << "Move cursor one digit right" << 20 << 4;
    QTest::newRow("Up") << "pat.cursor_up" << "Move cursor up one tick" << 19 << 3;
    QTest::newRow("Down") << "pat.cursor_down" << "Move cursor down one tick" << 21 << 3;
    QTest::newRow("PgUp") << "pat.page_up" << "Move cursor up 16 ticks" << 4 << 3;
    QTest::newRow("PgDown") << "pat.page_down" << "Move cursor down 16 ticks" << 36 << 3;
    QTest::newRow("Home") << "pat.home" << "Move to first digit" << 20 << 0;
    QTest::newRow("End") << "pat.end" << "Move to last digit" << 20 << 4;
    QTest::newRow("Ctrl+Home") << "pat.first_tick" << "Move cursor to first tick" << 0 << 3;
    QTest::newRow("Ctrl+End") << "pat.last_tick" << "Move cursor to last tick" << 63 << 3;
    // Erasing clears the value and also moves the cursor down one tick, so the cursor ends at 21.
    QTest::newRow("Erase") << "pat.erase_value" << "Clear value at cursor" << 21 << 3;
}

void TestKeyHelp::patternKeys()
{
    QFETCH(QString, id);
    QFETCH(QString, details);
    QFETCH(int, tick);
    QFETCH(int, digit);
    const ShortcutEntry row = tableRow(id);
    QCOMPARE(row.context, patternEditorContext);
    QCOMPARE(row.details, details);

    auto *view = static_cast<PatternView *>(showContext(patternEditorContext));
    QTRY_VERIFY_WITH_TIMEOUT(view->hasFocus(), 20000);
    QVERIFY(view->pattern);
    // A volume typed at tick 20 (the cursor then moves down).
    view->moveTick(20);
    view->moveDigit(3);
    QTest::keyClick(view, Qt::Key_7);
    // The cursor is on the row below by now but still in the volume column, so valueIndex still
    // names the volume value.
    const int volume = view->cursor->valueIndex;
    const ParameterSchema::Ptr parameter = view->cursor->schema->parameter(volume);
    QVERIFY(parameter);
    // A missing row, or a row too short to hold the volume, counts as the neutral value, so an
    // erase that drops the row entirely also passes.
    const auto stored = [&] {
        const std::shared_ptr<Row> r = view->pattern->row(20);
        return r && volume < r->size() ? r->at(volume) : parameter->neutral;
    };
    // The typed digit must have stored something other than neutral; otherwise the erase check
    // below would prove nothing.
    QVERIFY(stored() != parameter->neutral);
    // Typing moved the cursor to tick 21, so it is moved back to tick 20 to give every row the
    // same start.
    view->moveTick(20);
    QCOMPARE(view->cursor->tick, 20);
    QCOMPARE(view->cursor->digit, 3);
    pressListedKey(view, row);
    QCOMPARE(view->cursor->tick, tick);
    QCOMPARE(view->cursor->digit, digit);
    // Only the erase row may leave the stored volume neutral; each movement key must leave it as
    // it was typed.
    QCOMPARE(stored() == parameter->neutral, id == QLatin1String("pat.erase_value"));
}

// The three rows without a key describe keys the pattern editor handles itself.
void TestKeyHelp::helpOnlyKeys()
{
    QCOMPARE(tableRow(QStringLiteral("pat.note_input")).details, QStringLiteral("Piano keyboard layout (Z-M, Q-P)"));
    QCOMPARE(tableRow(QStringLiteral("pat.octave_up")).details, QStringLiteral("Increase base octave (Numpad *)"));
    QCOMPARE(tableRow(QStringLiteral("pat.octave_down")).details, QStringLiteral("Decrease base octave (Numpad /)"));
    auto *view = static_cast<PatternView *>(showContext(patternEditorContext));
    QTRY_VERIFY_WITH_TIMEOUT(view->hasFocus(), 20000);
    // The octave is set to a known 4 first; one Numpad * raises it to 5, and two Numpad / then
    // lower it to 3.
    view->setBaseOctave(4);
    QTest::keyClick(view, Qt::Key_Asterisk, Qt::KeypadModifier);
    QCOMPARE(view->baseOctave, 5);
    QTest::keyClick(view, Qt::Key_Slash, Qt::KeypadModifier);
    QTest::keyClick(view, Qt::Key_Slash, Qt::KeypadModifier);
    QCOMPARE(view->baseOctave, 3);
    // On the note digit, Z is the base octave's C and Q the C above; M and P end the two rows.
    view->moveTick(0);
    view->moveDigit(0);
    const QList<std::pair<Qt::Key, int>> keys = {
        {Qt::Key_Z, 36}, {Qt::Key_M, 47}, {Qt::Key_Q, 48}, {Qt::Key_P, 64}};
    for (int i = 0; i < keys.size(); ++i) {
        QTest::keyClick(view, keys.at(i).first);
        const std::shared_ptr<Row> written = view->pattern->row(i);
        QVERIFY(written && !written->isEmpty());
        // Value index 0 is the note column, and each key advances the cursor one tick, so the four
        // notes land on ticks 0 to 3.
        QCOMPARE(int(written->at(0)), keys.at(i).second);
        QCOMPARE(view->cursor->tick, i + 1);
    }
}

void TestKeyHelp::pageKeys_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("details");
    // The expected page may be the shown page itself or a widget inside it, as matched after the
    // press.
    QTest::addColumn<QString>("page"); // the page's object name
    QTest::newRow("F2") << "global.pattern_editor" << "Navigate to pattern editor" << "pagePatterns";
    QTest::newRow("F3") << "global.node_graph" << "Navigate to node graph" << "pageNodes";
    QTest::newRow("F4") << "global.sequencer" << "Navigate to sequencer" << "pageSequencer";
    QTest::newRow("Return in the pattern editor") << "pat.sequencer" << "Navigate to sequencer" << "pageSequencer";
    QTest::newRow("Return in the sequencer") << "seq.enter_pattern" << "Enter the pattern at cursor"
                                             << "pagePatterns";
}

void TestKeyHelp::pageKeys()
{
    QFETCH(QString, id);
    QFETCH(QString, details);
    QFETCH(QString, page);
    const ShortcutEntry row = tableRow(id);
    QCOMPARE(row.details, details);
    // Pressed in the view of the row's context; the global rows from the mixer page.
    QWidget *target = nullptr;
    if (row.context == globalShortcutContext) {
        // Global rows are pressed from the mixer page, so their target differs from the page they
        // lead to.
        window->goToMixer();
        target = window->form()->stackedWidgetMain->currentWidget();
        QCOMPARE(target->objectName(), QStringLiteral("pageMixer"));
    } else {
        target = showContext(row.context);
    }
    target->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(target->hasFocus(), 20000);
    const std::shared_ptr<kelt::Node> node = nodes.at(1);
    const std::shared_ptr<Pattern> second = node->patterns.at(1);
    if (id == QLatin1String("seq.enter_pattern")) {
        auto *view = static_cast<SequencerView *>(target);
        const int tps = std::max(1, song->sequencer()->position.ticksPerStep);
        // Beta's second pattern is placed at step 3 of Beta's track, with the cursor on it, so
        // Return must open that pattern rather than Beta's first.
        song->sequencer()->tracks.at(1)->setPattern(3 * tps, second);
        view->moveCursorAbsolute(1, 3);
    }
    pressListedKey(target, row);
    QWidget *shown = window->form()->stackedWidgetMain->currentWidget();
    const QWidget *inside = shown->findChild<QWidget *>(page);
    // On failure the message names the page that is actually shown.
    QVERIFY2(shown->objectName() == page || inside, qPrintable(shown->objectName()));
    if (id == QLatin1String("seq.enter_pattern")) {
        QCOMPARE(window->form()->pagePatterns->node, node);
        QCOMPARE(window->form()->pagePatterns->pattern, second);
    }
}

VANTOR_TEST_MAIN(TestKeyHelp)
#include "tst_keyhelp.moc"
