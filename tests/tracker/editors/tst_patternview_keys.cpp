// The pattern editor's keyboard, driven by real key events: entry by value kind, stepping,
// octave keys, cursor and selection keys, row edits and interpolation.
#include "PatternViewFixture.h"
#include "common/TestMain.h"

#include <QSignalSpy>
#include <QtTest>

using namespace patternfixture;

namespace {
// Two uses in the data tables: as an initial value it means nothing is put before the key, and as
// an expected value it means the row holds no such value. The tests compare it with f.stored(), so
// a missing value must read back as -1.
constexpr qint64 absent = -1;

// Digits of the fixture's layouts. TB-303: Note 0-2, Volume 3-4, Accent 5, Slide 6, Waveform 7,
// Cutoff 8-9. Delay: four words of 4 digits. Kagura Suzu: four node bytes (0-7), lanes of Note,
// Velocity, Mode (6 digits, value indexes 4 + 3 x lane).
std::shared_ptr<kelt::Node> nodeNamed(Fixture &f, const QString &name)
{
    // Any other name, a misspelt one included, falls back to the TB-303, so a typo in a data row
    // quietly tests the wrong node.
    if (name == QLatin1String("delay"))
        return f.delay;
    if (name == QLatin1String("suzu"))
        return f.suzu;
    return f.tb303;
}

// A key press and release; keys beyond ASCII (the minus sign) carry their text themselves.
void press(QWidget *widget, int key, int modifiers)
{
    // Below 0x80 a Qt::Key code is the character itself, so QTest::keyClick can send it. Above
    // that, for example 0x2212 (the minus sign in stepping_data), the same code is also sent as
    // the event's text on both press and release.
    if (key < 0x80) {
        QTest::keyClick(widget, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        return;
    }
    const QString text = QString(QChar(char16_t(key)));
    QTest::sendKeyEvent(QTest::Press, widget, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
    QTest::sendKeyEvent(QTest::Release, widget, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
}
} // namespace

// QTest runs each private slot as a test. A slot with a _data twin runs once per newRow of that
// table, and it reads the row's columns with QFETCH in the order they were added.
class TestPatternViewKeys : public QObject {
    Q_OBJECT
private slots:
    void entry_data();
    void entry();
    void commandKeysWriteNothing_data();
    void commandKeysWriteNothing();
    void ctrlBindingsStillRun();
    void stepping_data();
    void stepping();
    void octaveKeys();
    void cursorKeys_data();
    void cursorKeys();
    void endWithAllLanes();
    void shiftArrowSelections();
    void markKeysCycleModes();
    void deleteAndInsertRows();
    void interpolations_data();
    void interpolations();
    void unhandledKeyReachesParent();
    void shorterPatternBoundsCursor();
};

// The last column is the cursor's tick after the key: 1 where a key wrote and the cursor stepped
// down, 0 where nothing happened. The note rows show note = 12 × octave + key offset: Z at octave
// 4 gives 48, at octave 9 gives 108. P adds 28, giving 76 and 136, with no cap at 127.
void TestPatternViewKeys::entry_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<int>("lanes");
    QTest::addColumn<int>("octave");
    QTest::addColumn<int>("digit");
    QTest::addColumn<qint64>("initial");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<int>("row");

    const int none = Qt::NoModifier;
    const int pad = Qt::KeypadModifier;
    // Starting from absent, every written row also proves that the other values of the new row are
    // filled with each parameter's neutral (see entry()).
    QTest::newRow("Z octave 4") << "tb303" << 1 << 4 << 0 << absent << int(Qt::Key_Z) << none << qint64(48) << 1;
    QTest::newRow("S octave 4") << "tb303" << 1 << 4 << 0 << absent << int(Qt::Key_S) << none << qint64(49) << 1;
    QTest::newRow("L octave 4") << "tb303" << 1 << 4 << 0 << absent << int(Qt::Key_L) << none << qint64(61) << 1;
    QTest::newRow("Q octave 4") << "tb303" << 1 << 4 << 0 << absent << int(Qt::Key_Q) << none << qint64(60) << 1;
    QTest::newRow("P octave 4") << "tb303" << 1 << 4 << 0 << absent << int(Qt::Key_P) << none << qint64(76) << 1;
    QTest::newRow("Z octave 9") << "tb303" << 1 << 9 << 0 << absent << int(Qt::Key_Z) << none << qint64(108) << 1;
    QTest::newRow("P octave 9") << "tb303" << 1 << 9 << 0 << absent << int(Qt::Key_P) << none << qint64(136) << 1;
    QTest::newRow("L octave 9") << "tb303" << 1 << 9 << 0 << absent << int(Qt::Key_L) << none << qint64(121) << 1;
    QTest::newRow("shifted Z still a note") << "tb303" << 1 << 4 << 0 << absent << int(Qt::Key_Z)
                                            << int(Qt::ShiftModifier) << qint64(48) << 1;
    // On the main keyboard 1 gives note off (254), while 2 is a note of the upper row, C#5 = 61.
    // On the keypad 1 is also note off, but 2 writes nothing and leaves the cursor on row 0.
    QTest::newRow("1 is note off") << "tb303" << 1 << 4 << 0 << absent << int(Qt::Key_1) << none << qint64(254) << 1;
    QTest::newRow("keypad 1 is note off") << "tb303" << 1 << 4 << 0 << absent << int(Qt::Key_1) << pad
                                          << qint64(254) << 1;
    QTest::newRow("keypad 2 enters no note") << "tb303" << 1 << 4 << 0 << absent << int(Qt::Key_2) << pad << absent
                                             << 0;
    QTest::newRow("2 is an upper-row note") << "tb303" << 1 << 4 << 0 << absent << int(Qt::Key_2) << none
                                            << qint64(61) << 1;
    QTest::newRow("K is no note") << "tb303" << 1 << 4 << 0 << absent << int(Qt::Key_K) << none << absent << 0;
    // Each hex key replaces one nibble. On a neutral byte the other nibble reads as 0 (F gives
    // 0xF0), and on the second digit 0xF0 with 3 becomes 0xF3. The keypad's 7 on the first digit
    // turns 0x05 into 0x75.
    QTest::newRow("F on a neutral byte") << "tb303" << 1 << 4 << 3 << absent << int(Qt::Key_F) << none
                                         << qint64(0xF0) << 1;
    QTest::newRow("3 on the second digit") << "tb303" << 1 << 4 << 4 << qint64(0xF0) << int(Qt::Key_3) << none
                                           << qint64(0xF3) << 1;
    QTest::newRow("keypad hex digit") << "tb303" << 1 << 4 << 3 << qint64(0x05) << int(Qt::Key_7) << pad
                                      << qint64(0x75) << 1;
    QTest::newRow("G is no hex digit") << "tb303" << 1 << 4 << 3 << qint64(0x05) << int(Qt::Key_G) << none
                                       << qint64(0x05) << 0;
    // A switch takes only 0 or 1 from the main keyboard or the keypad; 2 is refused and the cursor
    // stays on row 0.
    QTest::newRow("switch on") << "tb303" << 1 << 4 << 5 << absent << int(Qt::Key_1) << none << qint64(1) << 1;
    QTest::newRow("keypad switch off") << "tb303" << 1 << 4 << 5 << qint64(1) << int(Qt::Key_0) << pad << qint64(0)
                                       << 1;
    QTest::newRow("2 is no switch digit") << "tb303" << 1 << 4 << 5 << absent << int(Qt::Key_2) << none << absent
                                          << 0;
    // The octave digit keeps the semitone: C#4 = 49 with 6 becomes 49 + 2 × 12 = 73.
    QTest::newRow("octave 6 on C#4") << "tb303" << 1 << 4 << 2 << qint64(49) << int(Qt::Key_6) << none << qint64(73)
                                     << 1;
    QTest::newRow("keypad octave digit") << "tb303" << 1 << 4 << 2 << qint64(49) << int(Qt::Key_6) << pad
                                         << qint64(73) << 1;
    // On a neutral or note-off value the octave key writes nothing but the cursor still steps to
    // row 1. Because stored equals initial, entry() also expects the song to stay untainted.
    QTest::newRow("octave on neutral only moves") << "tb303" << 1 << 4 << 2 << qint64(255) << int(Qt::Key_6) << none
                                                  << qint64(255) << 1;
    QTest::newRow("octave on note off only moves") << "tb303" << 1 << 4 << 2 << qint64(254) << int(Qt::Key_6)
                                                   << none << qint64(254) << 1;
    // Word digits are nibbles from the most significant: digit 1 with A on an absent word gives
    // 0x0A00, and digit 3 with F on 0x1234 gives 0x123F.
    QTest::newRow("word digit") << "delay" << 1 << 4 << 1 << absent << int(Qt::Key_A) << none << qint64(0x0A00) << 1;
    QTest::newRow("word last digit") << "delay" << 1 << 4 << 3 << qint64(0x1234) << int(Qt::Key_F) << none
                                     << qint64(0x123F) << 1;
    // Kagura Suzu lane k starts at digit 8 + 6k, so digit 14 is lane 1's note and digit 19 its
    // Mode switch. With one lane only, digit 14 lies past every field and the key stores nothing.
    QTest::newRow("lane 0 note") << "suzu" << 2 << 4 << 8 << absent << int(Qt::Key_Z) << none << qint64(48) << 1;
    QTest::newRow("lane 1 note") << "suzu" << 2 << 4 << 14 << absent << int(Qt::Key_Z) << none << qint64(48) << 1;
    QTest::newRow("lane 1 switch") << "suzu" << 2 << 4 << 19 << absent << int(Qt::Key_1) << none << qint64(1) << 1;
    QTest::newRow("past the lanes") << "suzu" << 1 << 4 << 14 << absent << int(Qt::Key_Z) << none << absent << 0;
}

// Each data row builds a fresh fixture, places the cursor, sends one key, then checks the stored
// value, the cursor's tick and whether the song became tainted.
void TestPatternViewKeys::entry()
{
    QFETCH(QString, node);
    QFETCH(int, lanes);
    QFETCH(int, octave);
    QFETCH(int, digit);
    QFETCH(qint64, initial);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(qint64, stored);
    QFETCH(int, row);

    Fixture f;
    // The lane count is set on the node's first pattern before that pattern is shown, so the digit
    // from the data row exists in the view's layout.
    nodeNamed(f, node)->patterns.first()->lanes = lanes;
    f.show(nodeNamed(f, node), 0, digit);
    f.view->setBaseOctave(octave);
    QCOMPARE(f.view->cursor->digit, digit);
    // The digit maps to a value index, for example TB-303 digits 3-4 map to Volume, index 1. All
    // later puts and reads use that index rather than the digit.
    const int v = f.view->cursor->valueIndex;
    if (initial != absent)
        f.put(0, v, quint32(initial));
    // Clearing the taint after the setup put makes the later tainted check reflect only the key
    // under test.
    f.song->untaint(QStringLiteral("test"));

    QTest::keyClick(f.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.stored(0, v), stored);
    QCOMPARE(f.view->cursor->tick, row);
    // An absent initial (-1) never equals a stored byte, so any value written into an empty row
    // counts as a change.
    const bool written = stored != initial;
    QCOMPARE(f.song->tainted, written);
    if (written) {
        // Every other value of the new row is "no change".
        const std::shared_ptr<Row> r = f.pattern()->row(0);
        // Values past the node parameters repeat a lane's three parameters. With four node
        // parameters, index 8 maps to 4 + (4 % 3) = 5, lane 1's Velocity, so each index is checked
        // against its own parameter's neutral.
        for (int i = 0; i < r->size(); ++i)
            if (i != v)
                QCOMPARE(r->at(i), f.view->cursor->schema->parameter(
                                       i < f.view->cursor->schema->nodeParameters.size()
                                           ? i
                                           : int(f.view->cursor->schema->nodeParameters.size())
                                                 + (i - int(f.view->cursor->schema->nodeParameters.size())) % 3)
                                       ->neutral);
    }
}

// Each row pairs a key that writes when pressed plain with Ctrl, Alt or Meta. The view must leave
// the key to the window.
void TestPatternViewKeys::commandKeysWriteNothing_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<int>("digit");
    QTest::addColumn<qint64>("initial");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    const int ctrl = Qt::ControlModifier;
    const int alt = Qt::AltModifier;
    const int meta = Qt::MetaModifier;
    const int shift = Qt::ShiftModifier;
    const int pad = Qt::KeypadModifier;
    // TB-303 digits: note 0 (octave 2), Volume 3-4, Accent 5; Delay: a word at 0-3.
    QTest::newRow("Ctrl+Z on an empty note") << "tb303" << 0 << absent << int(Qt::Key_Z) << ctrl;
    QTest::newRow("Ctrl+Z on C-4") << "tb303" << 0 << qint64(48) << int(Qt::Key_Z) << ctrl;
    QTest::newRow("Ctrl+Q on C-4") << "tb303" << 0 << qint64(48) << int(Qt::Key_Q) << ctrl;
    QTest::newRow("Ctrl+Shift+Z on C-4") << "tb303" << 0 << qint64(48) << int(Qt::Key_Z) << (ctrl | shift);
    QTest::newRow("Alt+Z on C-4") << "tb303" << 0 << qint64(48) << int(Qt::Key_Z) << alt;
    QTest::newRow("Meta+P on C-4") << "tb303" << 0 << qint64(48) << int(Qt::Key_P) << meta;
    QTest::newRow("Ctrl+1 is no note off") << "tb303" << 0 << qint64(48) << int(Qt::Key_1) << ctrl;
    QTest::newRow("Alt+keypad 1 is no note off") << "tb303" << 0 << qint64(48) << int(Qt::Key_1) << (alt | pad);
    QTest::newRow("Ctrl+6 on the octave digit") << "tb303" << 2 << qint64(49) << int(Qt::Key_6) << ctrl;
    QTest::newRow("Ctrl+F on a byte") << "tb303" << 3 << qint64(0x05) << int(Qt::Key_F) << ctrl;
    QTest::newRow("Alt+3 on the second digit") << "tb303" << 4 << qint64(0xF0) << int(Qt::Key_3) << alt;
    QTest::newRow("Ctrl+keypad 7 on a byte") << "tb303" << 3 << qint64(0x05) << int(Qt::Key_7) << (ctrl | pad);
    QTest::newRow("Ctrl+1 on a switch") << "tb303" << 5 << qint64(0) << int(Qt::Key_1) << ctrl;
    QTest::newRow("Meta+0 on a switch") << "tb303" << 5 << qint64(1) << int(Qt::Key_0) << meta;
    QTest::newRow("Ctrl+A on a word") << "delay" << 1 << qint64(0x1234) << int(Qt::Key_A) << ctrl;
    QTest::newRow("Alt+Shift+D on a word") << "delay" << 0 << qint64(0x1234) << int(Qt::Key_D) << (alt | shift);
    // Unlike the plain keypad * and /, which change the base octave (see octaveKeys), these
    // modified ones leave it at 4.
    QTest::newRow("Ctrl+keypad * keeps the octave") << "tb303" << 0 << qint64(48) << int(Qt::Key_Asterisk)
                                                    << (ctrl | pad);
    QTest::newRow("Alt+keypad / keeps the octave") << "tb303" << 0 << qint64(48) << int(Qt::Key_Slash)
                                                   << (alt | pad);
}

// Besides the unchanged value, the checks prove that row 1 got nothing, the cursor did not move,
// and the key reached the host exactly once.
void TestPatternViewKeys::commandKeysWriteNothing()
{
    QFETCH(QString, node);
    QFETCH(int, digit);
    QFETCH(qint64, initial);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    Fixture f;
    f.show(nodeNamed(f, node), 0, digit);
    QCOMPARE(f.view->cursor->digit, digit);
    const int v = f.view->cursor->valueIndex;
    if (initial != absent)
        f.put(0, v, quint32(initial));
    f.song->untaint(QStringLiteral("test"));

    QTest::keyClick(f.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.stored(0, v), initial);
    QCOMPARE(f.stored(1, v), absent);
    QCOMPARE(f.view->cursor->tick, 0);
    QCOMPARE(f.view->cursor->digit, digit);
    QCOMPARE(f.view->baseOctave, 4);
    QVERIFY(!f.song->tainted);
    // Unhandled, the key goes on to the window (whose own keys may want it).
    QCOMPARE(f.host.keys, QList<int>{key});
}

// The pattern has 16 rows here, as Ctrl+End landing on tick 15 shows.
void TestPatternViewKeys::ctrlBindingsStillRun()
{
    Fixture f;
    f.show(f.tb303, 0, 0);
    f.put(0, 0, 48);
    f.put(1, 0, 50);
    f.song->untaint(QStringLiteral("test"));

    // Ctrl+B and Ctrl+E mark rows 0..1 on the note field; neither writes the note B or E.
    QTest::keyClick(f.view, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_Down);
    QTest::keyClick(f.view, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(f.view->selectionActive);
    QCOMPARE(f.view->selectionTop, 0);
    QCOMPARE(f.view->selectionBottom, 1);
    QCOMPARE(f.stored(0, 0), 48);
    QCOMPARE(f.stored(1, 0), 50);
    QVERIFY(!f.song->tainted);

    // Ctrl with Shift and the keypad's plus is the coarse step: an octave up.
    QTest::keyClick(f.view, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    // With rows 0 and 1 marked, one coarse step adds 12 to each note: 48 → 60 and 50 → 62.
    QCOMPARE(f.stored(0, 0), 60);
    QCOMPARE(f.stored(1, 0), 62);
    // Alt with the step keys is none of the editor's.
    QTest::keyClick(f.view, Qt::Key_Plus, Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_Underscore, Qt::AltModifier);
    QCOMPARE(f.stored(0, 0), 60);
    QCOMPARE(f.stored(1, 0), 62);

    QTest::keyClick(f.view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.view->cursor->tick, 15);
    QTest::keyClick(f.view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(f.view->cursor->tick, 0);
    // Ctrl+Z neither writes C nor moves, although plain Z in the next step does both.
    QTest::keyClick(f.view, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.stored(0, 0), 60);
    QCOMPARE(f.view->cursor->tick, 0);
    // The plain key still writes.
    QTest::keyClick(f.view, Qt::Key_Z);
    // Plain Z at the default octave 4 stores 48 and steps to row 1, even with the selection still
    // active.
    QCOMPARE(f.stored(0, 0), 48);
    QCOMPARE(f.view->cursor->tick, 1);
}

// Shift+Plus and the minus keys step by 1. The coarse step (Ctrl with the keypad's plus, or
// Ctrl+Underscore) moves a byte by 16 and a note by 12. Results are clamped to 0..0xFF: 0xF8 + 16
// ends at 0xFF, and 0x01 minus three steps ends at 0. Note off and neutral values are never
// stepped.
void TestPatternViewKeys::stepping_data()
{
    QTest::addColumn<int>("digit");
    QTest::addColumn<qint64>("initial");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("presses");
    QTest::addColumn<qint64>("expected");

    const int shift = Qt::ShiftModifier;
    // Ctrl+Shift+Plus of the main keyboard adds a lane (it is how Ctrl++ is typed there): the
    // coarse step up is Ctrl+Shift with the keypad's plus.
    const int ctrlShift = Qt::ShiftModifier | Qt::ControlModifier | Qt::KeypadModifier;
    QTest::newRow("plus to the maximum and no further")
        << 3 << qint64(0xFE) << int(Qt::Key_Plus) << shift << 2 << qint64(0xFF);
    QTest::newRow("coarse plus bounded") << 3 << qint64(0xF8) << int(Qt::Key_Plus) << ctrlShift << 1 << qint64(0xFF);
    QTest::newRow("coarse plus by 16") << 3 << qint64(0x10) << int(Qt::Key_Plus) << ctrlShift << 1 << qint64(0x20);
    QTest::newRow("minus") << 3 << qint64(0x10) << int(Qt::Key_Minus) << shift << 1 << qint64(0x0F);
    QTest::newRow("minus bounded at 0") << 3 << qint64(0x01) << int(Qt::Key_Minus) << shift << 3 << qint64(0);
    QTest::newRow("underscore") << 3 << qint64(0x10) << int(Qt::Key_Underscore) << int(Qt::NoModifier) << 1
                                << qint64(0x0F);
    QTest::newRow("minus sign") << 3 << qint64(0x10) << 0x2212 << int(Qt::NoModifier) << 1 << qint64(0x0F);
    QTest::newRow("coarse underscore") << 3 << qint64(0x30) << int(Qt::Key_Underscore) << int(Qt::ControlModifier)
                                       << 1 << qint64(0x20);
    QTest::newRow("note coarse is an octave") << 0 << qint64(48) << int(Qt::Key_Plus) << ctrlShift << 1 << qint64(60);
    QTest::newRow("note off stays") << 0 << qint64(254) << int(Qt::Key_Plus) << shift << 1 << qint64(254);
    QTest::newRow("neutral stays") << 3 << qint64(255) << int(Qt::Key_Plus) << shift << 1 << qint64(255);
    QTest::newRow("switch steps to 1") << 5 << qint64(0) << int(Qt::Key_Plus) << ctrlShift << 3 << qint64(1);
}

// Rows 0 and 1 start with the same value, so both must end at the same expected value.
void TestPatternViewKeys::stepping()
{
    QFETCH(int, digit);
    QFETCH(qint64, initial);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, presses);
    QFETCH(qint64, expected);

    Fixture f;
    f.show(f.tb303, 0, digit);
    const int v = f.view->cursor->valueIndex;
    f.put(0, v, quint32(initial));
    f.put(1, v, quint32(initial));
    // Without a selection the keys change nothing.
    press(f.view, key, modifiers);
    QCOMPARE(f.stored(0, v), initial);
    // Rows 0 and 1 selected (the cursor just below); row 2 is absent and stays so.
    QTest::keyClick(f.view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_Down, Qt::ShiftModifier);
    // The two Shift+Down presses leave the cursor on row 2, but the selection ends at row 1, the
    // last row the cursor left.
    QCOMPARE(f.view->selectionBottom, 1);
    f.song->untaint(QStringLiteral("test"));
    for (int i = 0; i < presses; ++i)
        press(f.view, key, modifiers);
    QCOMPARE(f.stored(0, v), expected);
    QCOMPARE(f.stored(1, v), expected);
    QCOMPARE(f.stored(2, v), absent);
    // The taint follows the value: three coarse steps on a switch already at 0 end at 1 and taint
    // the song, while stepping a note off taints nothing.
    QCOMPARE(f.song->tainted, expected != initial);
}

// The octave starts at 4. One * and eight more presses stop at 9, and the spy counts 5 signals (5,
// 6, 7, 8, 9), so the signal fires only when the octave actually changes. setBaseOctave clamps to
// 0..9.
void TestPatternViewKeys::octaveKeys()
{
    Fixture f;
    f.show(f.tb303);
    QSignalSpy spy(f.view, &PatternView::baseOctaveChanged);
    QTest::keyClick(f.view, Qt::Key_Asterisk, Qt::KeypadModifier);
    QCOMPARE(f.view->baseOctave, 5);
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(f.view, Qt::Key_Asterisk, Qt::KeypadModifier);
    QCOMPARE(f.view->baseOctave, 9);
    QCOMPARE(spy.count(), 5);
    QTest::keyClick(f.view, Qt::Key_Slash, Qt::KeypadModifier);
    QCOMPARE(f.view->baseOctave, 8);
    QCOMPARE(spy.last().at(0).toInt(), 8);
    f.view->setBaseOctave(-3);
    QCOMPARE(f.view->baseOctave, 0);
    QTest::keyClick(f.view, Qt::Key_Slash, Qt::KeypadModifier);
    QCOMPARE(f.view->baseOctave, 0);
    f.view->setBaseOctave(12);
    QCOMPARE(f.view->baseOctave, 9);
    // Only the keypad's keys change the octave; nothing is written by them.
    QCOMPARE(f.stored(0, 0), absent);
    QVERIFY(!f.song->tainted);
}

// Suzu digits: 0-7 are the node bytes, and lane k has its note at 8 + 6k, velocity at 11 + 6k and
// mode at 13 + 6k. A note's middle digit (9 in lane 0) is never a cursor stop, which is why Left
// and Right jump between 8 and 10.
void TestPatternViewKeys::cursorKeys_data()
{
    QTest::addColumn<int>("lanes");
    QTest::addColumn<int>("startTick");
    QTest::addColumn<int>("startDigit");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("tick");
    QTest::addColumn<int>("digit");

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("left skips the sharp") << 1 << 0 << 10 << int(Qt::Key_Left) << none << 0 << 8;
    QTest::newRow("right skips the sharp") << 1 << 0 << 8 << int(Qt::Key_Right) << none << 0 << 10;
    QTest::newRow("up") << 1 << 5 << 0 << int(Qt::Key_Up) << none << 4 << 0;
    QTest::newRow("down") << 1 << 5 << 0 << int(Qt::Key_Down) << none << 6 << 0;
    QTest::newRow("page down bounded") << 1 << 5 << 0 << int(Qt::Key_PageDown) << none << 15 << 0;
    QTest::newRow("page up bounded") << 1 << 5 << 0 << int(Qt::Key_PageUp) << none << 0 << 0;
    // Tab keeps the place within a lane: digit 11 (lane 0 velocity) goes to 17 (lane 1 velocity).
    // From the node columns it goes to lane 0's first digit. Shift+Tab from lane 0 returns to
    // digit 0.
    QTest::newRow("tab to lane 0") << 3 << 0 << 2 << int(Qt::Key_Tab) << none << 0 << 8;
    QTest::newRow("tab keeps the lane place") << 3 << 0 << 11 << int(Qt::Key_Tab) << none << 0 << 17;
    QTest::newRow("shift tab") << 3 << 0 << 17 << int(Qt::Key_Tab) << int(Qt::ShiftModifier) << 0 << 11;
    QTest::newRow("backtab") << 3 << 0 << 17 << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << 0 << 11;
    QTest::newRow("shift tab to the node column") << 3 << 0 << 11 << int(Qt::Key_Backtab) << int(Qt::ShiftModifier)
                                                  << 0 << 0;
    QTest::newRow("home") << 3 << 0 << 17 << int(Qt::Key_Home) << none << 0 << 0;
    // With three lanes the last digit is 8 + 3 × 6 - 1 = 25, lane 2's mode. Ctrl+Home and Ctrl+End
    // change only the tick and keep the digit.
    QTest::newRow("end") << 3 << 0 << 0 << int(Qt::Key_End) << none << 0 << 8 + 3 * 6 - 1;
    QTest::newRow("ctrl home") << 1 << 9 << 3 << int(Qt::Key_Home) << ctrl << 0 << 3;
    QTest::newRow("ctrl end") << 1 << 2 << 3 << int(Qt::Key_End) << ctrl << 15 << 3;
}

void TestPatternViewKeys::cursorKeys()
{
    QFETCH(int, lanes);
    QFETCH(int, startTick);
    QFETCH(int, startDigit);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, tick);
    QFETCH(int, digit);

    Fixture f;
    f.suzu->patterns.first()->lanes = lanes;
    f.show(f.suzu, startTick, startDigit);
    QCOMPARE(f.view->cursor->digit, startDigit);
    QSignalSpy moved(f.view, &PatternView::cursorChanged);
    QTest::keyClick(f.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.view->cursor->tick, tick);
    QCOMPARE(f.view->cursor->digit, digit);
    // cursorChanged must fire exactly when the tick or digit changed; the bounded Page Up and Page
    // Down rows prove the cursor moved.
    QCOMPARE(moved.isEmpty(), tick == startTick && digit == startDigit);
    QVERIFY(!f.song->tainted);
    // Every cursor key here is handled, so none of them reaches the host window.
    QVERIFY(f.host.keys.isEmpty());
}

// With 255 lanes End lands on digit 8 + 255 × 6 - 1 = 1537. Column 0 is the node column, so the
// last lane is column 255, and its Mode is value 4 + 254 × 3 + 2 = 768.
void TestPatternViewKeys::endWithAllLanes()
{
    Fixture f;
    f.suzu->patterns.first()->lanes = 255;
    f.show(f.suzu);
    QTest::keyClick(f.view, Qt::Key_End);
    QCOMPARE(f.view->cursor->digit, 8 + 255 * 6 - 1);
    QCOMPARE(f.view->cursor->column, 255);
    QCOMPARE(f.view->cursor->valueIndex, 4 + 254 * 3 + 2);
    // Return asks for the sequencer.
    QSignalSpy navigate(f.view, &PatternView::navigateApp);
    QTest::keyClick(f.view, Qt::Key_Return);
    QCOMPARE(navigate.count(), 1);
    QCOMPARE(navigate.first().at(0).toString(), QStringLiteral("sequencer"));
}

// The cursor starts on Volume (value index 1) at tick 5. Three Shift+Down presses select ticks
// 5..7 and put the cursor on 8, which is outside the selection.
void TestPatternViewKeys::shiftArrowSelections()
{
    Fixture f;
    f.show(f.tb303, 5, 3);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(f.view, Qt::Key_Down, Qt::ShiftModifier);
    QVERIFY(f.view->selectionActive);
    QCOMPARE(f.view->selectionMode, 2);
    QCOMPARE(f.view->selectionTop, 5);
    QCOMPARE(f.view->selectionBottom, 7);
    QCOMPARE(f.view->cursor->tick, 8);
    QVERIFY(f.view->isSelected(5, 1) && f.view->isSelected(7, 1));
    // isSelected takes a tick and a value index: the cursor's tick 8 is out, and so is the Note's
    // index 0 on a selected tick.
    QVERIFY(!f.view->isSelected(8, 1) && !f.view->isSelected(7, 0));

    // A plain move drops the anchor: the next selection starts from the cursor.
    QTest::keyClick(f.view, Qt::Key_Up);
    QTest::keyClick(f.view, Qt::Key_Up);
    QTest::keyClick(f.view, Qt::Key_Up);
    QCOMPARE(f.view->cursor->tick, 5);
    QVERIFY(f.view->selectionActive);
    QTest::keyClick(f.view, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(f.view->selectionTop, 4);
    QCOMPARE(f.view->selectionBottom, 5);
    QCOMPARE(f.view->cursor->tick, 3);

    // Sideways: from Volume over the switches, a range of value indexes.
    QTest::keyClick(f.view, Qt::Key_Escape);
    QVERIFY(!f.view->selectionActive);
    // Two Shift+Right presses from Volume's first digit pass its second digit (4) and reach Accent
    // (5). The range covers value indexes 1..2.
    QTest::keyClick(f.view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(f.view->cursor->digit, 5);
    QCOMPARE(f.view->selectionFirst, 1);
    QCOMPARE(f.view->selectionLast, 2);
    int first = -1;
    int last = -1;
    f.view->selectedValueRange(first, last);
    QCOMPARE(first, 1);
    QCOMPARE(last, 2);
    // Back over Volume and the note's octave and sharp: 5, 4, 3, 2, 0.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(f.view, Qt::Key_Left, Qt::ShiftModifier);
    // The anchor stays on Volume, so moving left onto the Note widens the range to indexes 0..1
    // instead of moving it.
    QCOMPARE(f.view->cursor->digit, 0);
    QCOMPARE(f.view->selectionFirst, 0);
    QCOMPARE(f.view->selectionLast, 1);
    QVERIFY(!f.song->tainted);
}

// The cursor is on lane 1's note, value index 4 + 3 = 7. Ctrl+B alone marks from tick 4 to the
// pattern's last tick, 15, until Ctrl+E sets the bottom.
void TestPatternViewKeys::markKeysCycleModes()
{
    Fixture f;
    f.suzu->patterns.first()->lanes = 3;
    f.show(f.suzu, 4, 14); // lane 1's note
    QTest::keyClick(f.view, Qt::Key_B, Qt::ControlModifier);
    QVERIFY(f.view->selectionActive);
    QCOMPARE(f.view->selectionMode, 1);
    QCOMPARE(f.view->selectionTop, 4);
    QCOMPARE(f.view->selectionBottom, 15);
    QCOMPARE(f.view->selectionFirst, 7);
    QTest::keyClick(f.view, Qt::Key_Down);
    QTest::keyClick(f.view, Qt::Key_Down);
    QTest::keyClick(f.view, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(f.view->selectionTop, 4);
    QCOMPARE(f.view->selectionBottom, 6);

    // Pressed again on the same cell, the mark keys cycle field, range, column, all.
    const QList<int> modes{2, 3, 4, 1, 2};
    for (int expected : modes) {
        QTest::keyClick(f.view, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(f.view->selectionMode, expected);
        QCOMPARE(f.view->selectionTop, 4);
        QCOMPARE(f.view->selectionBottom, 6);
    }
    int first = 0;
    int last = 0;
    // The mode is set directly to read each mode's value range. Mode 3 gives lane 1's three
    // values, 7..9, and mode 4 gives every value of the three lanes, 0..12.
    f.view->selectionMode = 3;
    f.view->selectedValueRange(first, last);
    QCOMPARE(first, 4 + 3);
    QCOMPARE(last, 4 + 2 * 3 - 1);
    // Within mode 3, value 9 (lane 1's mode) is selected, value 10 (lane 2's note) is not, and
    // tick 7 lies below the block's bottom of 6.
    QVERIFY(f.view->isSelected(5, 9) && !f.view->isSelected(5, 10) && !f.view->isSelected(7, 8));
    f.view->selectionMode = 4;
    f.view->selectedValueRange(first, last);
    QCOMPARE(first, 0);
    QCOMPARE(last, 4 + 3 * 3 - 1);

    // Ctrl+E above the top moves the top up.
    QTest::keyClick(f.view, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(f.view->selectionTop, 0);
    QCOMPARE(f.view->selectionBottom, 0);
    QVERIFY(!f.song->tainted);
}

// Value index 1 holds r on each row r of the 16-row pattern, so every shift shows up as an
// off-by-one value.
void TestPatternViewKeys::deleteAndInsertRows()
{
    Fixture f;
    f.show(f.tb303, 0, 3);
    for (int r = 0; r < 16; ++r)
        f.put(r, 1, quint32(r));
    f.song->untaint(QStringLiteral("test"));

    // Insert at tick 0 leaves row 0 absent and shifts every row down by one; the old row 15 value
    // falls off while the length stays 16. taintedBy names the edit that tainted the song.
    QTest::keyClick(f.view, Qt::Key_Insert);
    QCOMPARE(f.stored(0, 1), absent);
    QCOMPARE(f.stored(1, 1), 0);
    QCOMPARE(f.stored(15, 1), 14); // the last row dropped
    QCOMPARE(f.pattern()->length, 16);
    QVERIFY(f.song->tainted);
    QCOMPARE(f.song->taintedBy, QStringLiteral("insertRow"));

    f.song->untaint(QStringLiteral("test"));
    // Delete at tick 0 shifts rows up, so row 0 again holds 0 and the freed last row is absent.
    QTest::keyClick(f.view, Qt::Key_Delete);
    QCOMPARE(f.stored(0, 1), 0);
    QCOMPARE(f.stored(14, 1), 14);
    QCOMPARE(f.stored(15, 1), absent);
    QCOMPARE(f.song->taintedBy, QStringLiteral("deleteRow"));

    // Erase writes the neutral and moves down; at the last row Delete leaves it absent.
    QTest::keyClick(f.view, Qt::Key_Period);
    // Erasing stores the neutral 255, a present value, unlike the absent row that Delete leaves.
    QCOMPARE(f.stored(0, 1), 255);
    QCOMPARE(f.view->cursor->tick, 1);
    QCOMPARE(f.song->taintedBy, QStringLiteral("eraseValue"));
    QTest::keyClick(f.view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_Delete);
    QCOMPARE(f.stored(15, 1), absent);
    QCOMPARE(f.stored(14, 1), 14);
}

// Linear mode needs values on the block's first and last rows. For 1 to 0x11 over four steps it
// adds 4 per row, and 10 to 3 over three steps gives 10 - 7/3 ≈ 7.67 → 8 and 10 - 14/3 ≈ 5.33 → 5.
// Waypoint mode fills between non-neutral rows: 0 and 8 two rows apart give 4, and 8 and 2 give 5.
// Rows before the first waypoint stay neutral.
void TestPatternViewKeys::interpolations_data()
{
    QTest::addColumn<bool>("waypoints");
    QTest::addColumn<QList<qint64>>("before");
    QTest::addColumn<QList<qint64>>("after");

    const qint64 n = 255; // the byte's neutral
    QTest::newRow("linear") << false << QList<qint64>{1, n, n, n, 0x11} << QList<qint64>{1, 5, 9, 13, 0x11};
    QTest::newRow("linear down, rounded") << false << QList<qint64>{10, n, n, 3} << QList<qint64>{10, 8, 5, 3};
    QTest::newRow("linear needs both ends") << false << QList<qint64>{n, n, 8, n, 0x11}
                                            << QList<qint64>{n, n, 8, n, 0x11};
    QTest::newRow("waypoints") << true << QList<qint64>{n, 0, n, 8, n, 2}
                               << QList<qint64>{n, 0, 4, 8, 5, 2};
    QTest::newRow("one waypoint changes nothing") << true << QList<qint64>{n, n, 7, n, n, n}
                                                  << QList<qint64>{n, n, 7, n, n, n};
}

void TestPatternViewKeys::interpolations()
{
    QFETCH(bool, waypoints);
    QFETCH(QList<qint64>, before);
    QFETCH(QList<qint64>, after);

    Fixture f;
    f.show(f.tb303, 0, 3);
    for (int r = 0; r < before.size(); ++r)
        f.put(r, 1, quint32(before.at(r)));
    f.song->untaint(QStringLiteral("test"));
    // Ctrl+B on row 0 and Ctrl+E on the block's last row.
    QTest::keyClick(f.view, Qt::Key_B, Qt::ControlModifier);
    for (int i = 0; i < before.size() - 1; ++i)
        QTest::keyClick(f.view, Qt::Key_Down);
    QTest::keyClick(f.view, Qt::Key_E, Qt::ControlModifier);
    // Ctrl+E here sets the bottom to the block's last row; the check confirms the block really
    // spans all the data rows before interpolating.
    QCOMPARE(f.view->selectionBottom, int(before.size()) - 1);
    if (waypoints)
        QTest::keyClick(f.view, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    else
        QTest::keyClick(f.view, Qt::Key_I, Qt::ControlModifier);
    QList<qint64> result;
    for (int r = 0; r < before.size(); ++r)
        result.append(f.stored(r, 1));
    QCOMPARE(result, after);
    // Rows that stay as they were, like the two unchanged cases, must not taint the song.
    QCOMPARE(f.song->tainted, before != after);
}

// K is not a note key and F12 has no binding, so both must reach the host in order.
void TestPatternViewKeys::unhandledKeyReachesParent()
{
    Fixture f;
    f.show(f.tb303);
    QTest::keyClick(f.view, Qt::Key_K);
    QTest::keyClick(f.view, Qt::Key_F12);
    QCOMPARE(f.host.keys, (QList<int>{Qt::Key_K, Qt::Key_F12}));
    // A node without processor (a damaged file) has no fields: keys pass on, nothing breaks.
    auto broken = std::make_shared<kelt::Node>(f.song, QStringLiteral("Load Error"), QStringLiteral("NoSuchType"),
                                               QPointF());
    broken->addPattern(std::make_shared<Pattern>(QStringLiteral("00"), broken, 8));
    f.song->graph()->addNode(broken);
    f.show(broken);
    // The pattern is still selected even though its cursor has no schema. Z and End must then be
    // refused, leave the digit at 0 and let the window see the key, and painting must still
    // produce an image.
    QVERIFY(f.view->pattern);
    QVERIFY(!f.view->cursor->schema);
    QTest::keyClick(f.view, Qt::Key_Z);
    QTest::keyClick(f.view, Qt::Key_End);
    QCOMPARE(f.view->cursor->digit, 0);
    QCOMPARE(f.host.keys.last(), int(Qt::Key_Z));
    QVERIFY(!f.view->grab().isNull());
}

// The 64-row pattern puts the cursor at tick 40. Switching to the 8-row pattern pulls it to that
// pattern's last tick, 7.
void TestPatternViewKeys::shorterPatternBoundsCursor()
{
    Fixture f;
    f.tb303->patterns.first()->length = 64;
    auto shorter = std::make_shared<Pattern>(QStringLiteral("01"), f.tb303, 8);
    f.tb303->addPattern(shorter);
    f.show(f.tb303, 40, 3);
    QCOMPARE(f.view->cursor->tick, 40);
    f.view->selectPattern(f.tb303->uniqueID, shorter->uniqueID);
    QCOMPARE(f.view->cursor->tick, 7);
    // The write lands on the last row as 0xF0, and the pattern keeps its length of 8 instead of
    // growing.
    QTest::keyClick(f.view, Qt::Key_F);
    QCOMPARE(shorter->length, 8);
    QCOMPARE(shorter->row(7)->at(1), quint32(0xF0));
}

VANTOR_TEST_MAIN(TestPatternViewKeys)
#include "tst_patternview_keys.moc"
