// The tracker's shortcut table and how the views' dispatchers match keys against it.
#include "appkit/ShortcutDispatcher.h"
#include "appkit/ShortcutRegistry.h"
#include "tracker/app/ShellConstants.h"
#include "tracker/app/TrackerShortcuts.h"

#include <QKeyEvent>
#include <QSet>
#include "common/TestMain.h"

#include <QtTest>

// Every slot but dispatch and helpOnlyRowsNeverMatch checks the private copy filled in
// initTestCase. dispatch reads the shared registry, which is also filled there.
class TestTrackerShortcuts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rowsByContext();
    void identifiersAndKeys();
    void noKeyTwiceInAContext();
    void appendsWithoutClearing();
    void dispatch_data();
    void dispatch();
    void helpOnlyRowsNeverMatch();

private:
    // The tracker's rows, appended once by registerTrackerShortcuts, so the counts below see only
    // those rows and nothing else the shared registry may hold.
    QList<ShortcutEntry> table;
};

void TestTrackerShortcuts::initTestCase()
{
    registerTrackerShortcuts(table);
    // registerTrackerShortcuts appends (see appendsWithoutClearing), so without this clear a
    // registry that already held the rows would hold 166 of them. Each key would then be bound
    // twice in dispatch.
    shortcutRegistry().clear();
    registerTrackerShortcuts(shortcutRegistry());
}

void TestTrackerShortcuts::rowsByContext()
{
    // 83 is the sum of the four context counts checked below: 10 + 32 + 37 + 4.
    QCOMPARE(table.size(), 83);
    QMap<QString, int> counts;
    QStringList order;
    for (const ShortcutEntry &e : table) {
        ++counts[e.context];
        // A context is recorded only when it differs from the previous row's. A context split into
        // two runs would therefore appear twice and fail the order check.
        if (order.isEmpty() || order.last() != e.context)
            order << e.context;
    }
    QCOMPARE(counts.value(QStringLiteral("global")), 10);
    QCOMPARE(counts.value(QStringLiteral("sequence_editor")), 32);
    QCOMPARE(counts.value(QStringLiteral("pattern_editor")), 37);
    QCOMPARE(counts.value(QStringLiteral("node_graph")), 4);
    // The contexts come in one block each, in this order.
    QCOMPARE(order, QStringList({QStringLiteral("global"), QStringLiteral("sequence_editor"),
                                 QStringLiteral("pattern_editor"), QStringLiteral("node_graph")}));
    QCOMPARE(table.first().id, QStringLiteral("global.help"));
    QCOMPARE(table.last().id, QStringLiteral("node.toggle_xray"));
}

void TestTrackerShortcuts::identifiersAndKeys()
{
    QSet<QString> ids;
    const QMap<QString, QString> prefix = {{QStringLiteral("global"), QStringLiteral("global.")},
                                           {QStringLiteral("sequence_editor"), QStringLiteral("seq.")},
                                           {QStringLiteral("pattern_editor"), QStringLiteral("pat.")},
                                           {QStringLiteral("node_graph"), QStringLiteral("node.")}};
    for (const ShortcutEntry &e : table) {
        // Each identifier must start with its context's prefix, for example "pat." for a
        // "pattern_editor" row. The failure message names the offending identifier.
        QVERIFY2(e.id.startsWith(prefix.value(e.context)), qPrintable(e.id));
        QVERIFY2(!ids.contains(e.id), qPrintable(e.id));
        ids.insert(e.id);
        QVERIFY(!e.name.isEmpty());
        QVERIFY(!e.details.isEmpty());
        // A row holds at most one key chord; a multi-chord sequence is rejected.
        QVERIFY(e.key.count() <= 1);
    }
    // Returns a default entry for an unknown identifier, so a missing row fails on the comparison
    // rather than stopping the test.
    auto row = [&](const QString &id) {
        for (const ShortcutEntry &e : table)
            if (e.id == id)
                return e;
        return ShortcutEntry();
    };
    QCOMPARE(row(QStringLiteral("global.save")).key, QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(row(QStringLiteral("pat.copy_pattern")).key, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
    QCOMPARE(row(QStringLiteral("pat.base_octave")).key, QKeySequence(Qt::ALT | Qt::Key_B));
    QCOMPARE(row(QStringLiteral("seq.erase_entry")).key, QKeySequence(Qt::Key_Period));
    QCOMPARE(row(QStringLiteral("seq.break_entry")).name, QStringLiteral("Break Entry"));
    QCOMPARE(row(QStringLiteral("pat.note_input")).details, QStringLiteral("Piano keyboard layout (Z-M, Q-P)"));
    int empty = 0;
    for (const ShortcutEntry &e : table)
        empty += e.key.isEmpty();
    // Exactly three rows carry no key at all.
    QCOMPARE(empty, 3);
}

void TestTrackerShortcuts::noKeyTwiceInAContext()
{
    QSet<QPair<QString, QString>> seen;
    for (const ShortcutEntry &e : table) {
        if (e.key.isEmpty())
            continue;
        // The key is compared as portable text paired with its context. The same key may be reused
        // in another context but not within one.
        const QPair<QString, QString> k(e.context, e.key.toString(QKeySequence::PortableText));
        QVERIFY2(!seen.contains(k), qPrintable(e.id + QLatin1Char(' ') + k.second));
        seen.insert(k);
    }
}

void TestTrackerShortcuts::appendsWithoutClearing()
{
    QList<ShortcutEntry> registry;
    registry << ShortcutEntry(QStringLiteral("x.y"), QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("Y"),
                              QKeySequence());
    registerTrackerShortcuts(registry);
    registerTrackerShortcuts(registry);
    // The row added before the calls stays at index 0, and each call appends all 83 rows: 1 + 2 ×
    // 83 = 167.
    QCOMPARE(registry.size(), 1 + 2 * 83);
    QCOMPARE(registry.at(1).id, QStringLiteral("global.help"));
}

void TestTrackerShortcuts::dispatch_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected"); // empty: no match
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int keypad = Qt::KeypadModifier;
    // Return and keypad Enter (Key_Enter with KeypadModifier) are expected to reach the same
    // identifier, in both views.
    QTest::newRow("seq Return") << sequencerContext << int(Qt::Key_Return) << none << "seq.enter_pattern";
    QTest::newRow("seq keypad Enter") << sequencerContext << int(Qt::Key_Enter) << keypad << "seq.enter_pattern";
    QTest::newRow("pat Return") << patternEditorContext << int(Qt::Key_Return) << none << "pat.sequencer";
    QTest::newRow("pat keypad Enter") << patternEditorContext << int(Qt::Key_Enter) << keypad << "pat.sequencer";
    // Keypad plus with Ctrl must match even though the keypad modifier is also set.
    QTest::newRow("seq Ctrl keypad +") << sequencerContext << int(Qt::Key_Plus) << (ctrl | keypad) << "seq.add_track";
    QTest::newRow("pat Ctrl keypad +") << patternEditorContext << int(Qt::Key_Plus) << (ctrl | keypad) << "pat.add_lane";
    // Qt reports Shift+Tab as Key_Backtab with Shift held, and that combination is what must reach
    // pat.tab_left.
    QTest::newRow("pat Shift+Backtab") << patternEditorContext << int(Qt::Key_Backtab) << int(Qt::ShiftModifier)
                                       << "pat.tab_left";
    QTest::newRow("pat Ctrl+Return") << patternEditorContext << int(Qt::Key_Return) << ctrl << "pat.new_pattern";
    QTest::newRow("node X") << nodeGraphContext << int(Qt::Key_X) << none << "node.toggle_xray";
    QTest::newRow("seq Ctrl+Right") << sequencerContext << int(Qt::Key_Right) << ctrl << "seq.move_track_right";
    // Global rows are found but no view binds them.
    QTest::newRow("F5 in a view") << sequencerContext << int(Qt::Key_F5) << none << "";
    // A key that no row of the context holds gives no match.
    QTest::newRow("letter in the sequencer") << sequencerContext << int(Qt::Key_Q) << none << "";
}

void TestTrackerShortcuts::dispatch()
{
    QFETCH(QString, context);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);
    ShortcutDispatcher dispatcher(context);
    QString fired;
    // A view binds every identifier of its own context.
    for (const ShortcutEntry &e : shortcutRegistry())
        if (e.context == context)
            dispatcher.bind(e.id, [&fired, id = e.id] { fired = id; });
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    // handleKeyEvent reports whether a bound row matched: true exactly when an identifier is
    // expected.
    QCOMPARE(dispatcher.handleKeyEvent(&press), !expected.isEmpty());
    QCOMPARE(fired, expected);
}

void TestTrackerShortcuts::helpOnlyRowsNeverMatch()
{
    // Only these three identifiers are bound. The keys sent are ones their help text describes,
    // plus events with no usable key. None of them may be handled or fire a callback.
    ShortcutDispatcher dispatcher(patternEditorContext);
    int fired = 0;
    for (const char *id : {"pat.note_input", "pat.octave_up", "pat.octave_down"})
        dispatcher.bind(QString::fromLatin1(id), [&fired] { ++fired; });
    const QList<std::pair<int, int>> keys = {{Qt::Key_Z, Qt::NoModifier},
                                            {Qt::Key_Asterisk, Qt::KeypadModifier},
                                            {Qt::Key_Slash, Qt::KeypadModifier},
                                            {Qt::Key_unknown, Qt::NoModifier},
                                            {0, Qt::NoModifier}};
    for (const auto &[key, modifiers] : keys) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QVERIFY(!dispatcher.handleKeyEvent(&press));
    }
    QCOMPARE(fired, 0);
}

VANTOR_TEST_MAIN(TestTrackerShortcuts)
#include "tst_trackershortcuts.moc"
