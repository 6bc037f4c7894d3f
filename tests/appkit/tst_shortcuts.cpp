/*
 * Tests the shortcut classes: ShortcutDispatcher's choice of bound entry for a key event within a
 * context, ShortcutModel's table texts and context shading, filtering through ShortcutHelpWidget's
 * proxy model, and the help window's layout and Escape handling. fixtureRegistry and fixtureHolds
 * supply fixed entries. Many data rows depend on their order and on the key sequences that entries
 * share. rebindReplaces is the only slot that uses the global shortcutRegistry, and it empties
 * that registry before it returns.
 */
#include "common/TestMain.h"
#include "appkit/ShortcutDispatcher.h"
#include "appkit/ShortcutFilterProxyModel.h"
#include "appkit/ShortcutHelpWidget.h"
#include "appkit/ShortcutModel.h"
#include "appkit/ShortcutRegistry.h"

#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

namespace {

// Order matters: pat.select_all comes before global.select_all, cursor_left comes before
// cursor_left_again, and row 7 is pat.help_only with an empty sequence, which modelTexts reads.
// Ctrl++ is bound in two contexts.
QList<ShortcutEntry> fixtureRegistry()
{
    const QString pattern = QStringLiteral("pattern_editor");
    const QString sequence = QStringLiteral("sequence_editor");
    return {
        {"pat.select_all", pattern, "Select all", "Selects the pattern", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {"global.select_all", globalShortcutContext, "Select everything", "", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {"pat.cursor_left", pattern, "Cursor left", "Moves the cursor", QKeySequence(Qt::Key_Left)},
        {"pat.cursor_left_again", pattern, "Cursor left too", "", QKeySequence(Qt::Key_Left)},
        {"pat.enter", pattern, "Enter", "", QKeySequence(Qt::Key_Return)},
        {"pat.five", pattern, "Five", "", QKeySequence(Qt::Key_5)},
        {"pat.grow", pattern, "Grow", "", QKeySequence(Qt::CTRL | Qt::Key_Plus)},
        {"pat.help_only", pattern, "Help only", "", QKeySequence()},
        {"pat.previous_lane", pattern, "Previous lane", "", QKeySequence(Qt::SHIFT | Qt::Key_Tab)},
        {"pat.chord", pattern, "Chord", "", QKeySequence(Qt::CTRL | Qt::Key_K, Qt::CTRL | Qt::Key_B)},
        {"seq.delete", sequence, "Delete", "", QKeySequence(Qt::Key_Delete)},
        {"global.play", globalShortcutContext, "Play", "", QKeySequence(Qt::Key_Space)},
        {"seq.grow", sequence, "Add track", "", QKeySequence(Qt::CTRL | Qt::Key_Plus)},
        {"seq.level", sequence, "Level", "", QKeySequence(Qt::CTRL | Qt::Key_Equal)},
    };
}

// One hold entry uses two modifiers; the other uses none and is shown as a dash.
QList<HoldShortcutEntry> fixtureHolds()
{
    return {
        {"pat.lasso", "node_graph", "Lasso", "Drag to select", Qt::ControlModifier | Qt::ShiftModifier},
        {"pat.plain", "pattern_editor", "Plain", "Nothing held", Qt::NoModifier},
    };
}

} // namespace

class TestShortcuts : public QObject {
    Q_OBJECT
private slots:
    void dispatch_data();
    void dispatch();
    void rebindReplaces();
    void modelTexts();
    void shading_data();
    void shading();
    void filter_data();
    void filter();
    void helpWindow();
    void escapeClosesHelpWindow_data();
    void escapeClosesHelpWindow();
};

void TestShortcuts::dispatch_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QStringList>("bound");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected");

    // Each row gives the dispatcher's context, the ids given callbacks, the key and modifiers
    // pressed, and the id expected to run, or an empty string when nothing should run.
    const QString pat = QStringLiteral("pattern_editor");
    const QString seq = QStringLiteral("sequence_editor");
    const QStringList both{"pat.select_all", "global.select_all"};
    const int ctrl = int(Qt::ControlModifier);
    const int none = int(Qt::NoModifier);
    const int keypad = int(Qt::KeypadModifier);

    // For the same keys, an entry of the dispatcher's own context beats a global one. A global
    // entry runs only if it is bound, and an own-context entry that matches but is unbound blocks
    // the global one instead of passing the key on to it.
    QTest::newRow("own context before global") << pat << both << int(Qt::Key_A) << ctrl << "pat.select_all";
    QTest::newRow("global in a view binding it") << seq << both << int(Qt::Key_A) << ctrl << "global.select_all";
    QTest::newRow("global not bound in the view") << seq << QStringList{"seq.delete"} << int(Qt::Key_A) << ctrl << "";
    QTest::newRow("own entry unbound does not fall through")
        << pat << QStringList{"global.select_all"} << int(Qt::Key_A) << ctrl << "";
    QTest::newRow("no bindings at all") << pat << QStringList{} << int(Qt::Key_Space) << none << "";
    QTest::newRow("global with no own entry") << pat << QStringList{"global.play"} << int(Qt::Key_Space) << none << "global.play";
    QTest::newRow("other context never runs")
        << QStringLiteral("node_graph") << QStringList{"seq.delete"} << int(Qt::Key_Delete) << none << "";
    // When two entries of one context share keys, the earlier one in the registry runs.
    QTest::newRow("earlier entry of a context wins")
        << pat << QStringList{"pat.cursor_left", "pat.cursor_left_again"} << int(Qt::Key_Left) << none << "pat.cursor_left";
    // The keypad modifier is ignored when matching, so keypad Enter fires a Return entry and
    // keypad 5 fires a 5 entry.
    QTest::newRow("keypad enter is return") << pat << QStringList{"pat.enter"} << int(Qt::Key_Enter) << keypad << "pat.enter";
    QTest::newRow("keypad digit") << pat << QStringList{"pat.five"} << int(Qt::Key_5) << keypad << "pat.five";
    QTest::newRow("keypad operator with control")
        << pat << QStringList{"pat.grow"} << int(Qt::Key_Plus) << (keypad | ctrl) << "pat.grow";
    // Ctrl++ typed on the main keyboard of a US layout.
    QTest::newRow("ctrl shift plus of the main keyboard")
        << pat << QStringList{"pat.grow"} << int(Qt::Key_Plus) << (ctrl | int(Qt::ShiftModifier)) << "pat.grow";
    // Ctrl+= also fires a Ctrl++ entry, but Ctrl+Shift+Plus from the keypad does not.
    QTest::newRow("ctrl equal") << pat << QStringList{"pat.grow"} << int(Qt::Key_Equal) << ctrl << "pat.grow";
    QTest::newRow("ctrl shift plus of the keypad stays itself")
        << pat << QStringList{"pat.grow"} << int(Qt::Key_Plus) << (ctrl | int(Qt::ShiftModifier) | keypad) << "";
    // When Ctrl+= has its own bound entry, that entry wins over the Ctrl++ one.
    QTest::newRow("ctrl equal bound itself wins")
        << seq << QStringList{"seq.grow", "seq.level"} << int(Qt::Key_Equal) << ctrl << "seq.level";
    QTest::newRow("equal without ctrl") << pat << QStringList{"pat.grow"} << int(Qt::Key_Equal) << none << "";
    // Key 0 never matches an entry with an empty sequence.
    QTest::newRow("empty key never fires") << pat << QStringList{"pat.help_only"} << 0 << none << "";
    QTest::newRow("shift tab") << pat << QStringList{"pat.previous_lane"} << int(Qt::Key_Tab) << int(Qt::ShiftModifier) << "pat.previous_lane";
    // Backtab, with or without the Shift flag, matches a Shift+Tab entry.
    QTest::newRow("backtab from a real keyboard")
        << pat << QStringList{"pat.previous_lane"} << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "pat.previous_lane";
    QTest::newRow("backtab without shift flag")
        << pat << QStringList{"pat.previous_lane"} << int(Qt::Key_Backtab) << none << "pat.previous_lane";
    // Only the first chord of a two-chord sequence fires nothing.
    QTest::newRow("first chord of a chord entry") << pat << QStringList{"pat.chord"} << int(Qt::Key_K) << ctrl << "";
    QTest::newRow("modifier mismatch") << pat << both << int(Qt::Key_A) << none << "";
}

void TestShortcuts::dispatch()
{
    QFETCH(QString, context);
    QFETCH(QStringList, bound);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);

    const QList<ShortcutEntry> registry = fixtureRegistry();
    // The dispatcher takes a pointer to the local registry, which is declared first and so
    // outlives it.
    ShortcutDispatcher dispatcher(context, &registry);
    QStringList ran;
    // Each callback appends its own id, so the result shows both which entry ran and how many ran.
    for (const QString &id : bound)
        dispatcher.bind(id, [&ran, id]() { ran << id; });

    QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    // handleKeyEvent returns true exactly when a callback ran.
    QCOMPARE(dispatcher.handleKeyEvent(&event), !expected.isEmpty());
    QCOMPARE(ran, expected.isEmpty() ? QStringList() : QStringList{expected});
}

void TestShortcuts::rebindReplaces()
{
    // shortcutRegistry returns the same list on every call; this slot expects it empty and clears
    // it at the end so that no other slot sees its entry.
    QList<ShortcutEntry> &registry = shortcutRegistry();
    QVERIFY(registry.isEmpty());
    QCOMPARE(&shortcutRegistry(), &registry);
    registry.append(ShortcutEntry("node.zoom_fit", "node_graph", "Zoom to fit", "", QKeySequence(Qt::Key_F)));

    // Without a registry argument, the dispatcher matches against the global registry.
    ShortcutDispatcher dispatcher(QStringLiteral("node_graph"));
    QCOMPARE(dispatcher.context(), QStringLiteral("node_graph"));
    int first = 0;
    int second = 0;
    dispatcher.bind(QStringLiteral("node.zoom_fit"), [&]() { ++first; });
    // Binding an id a second time replaces its first callback.
    dispatcher.bind(QStringLiteral("node.zoom_fit"), [&]() { ++second; });
    QKeyEvent event(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier);
    QVERIFY(dispatcher.handleKeyEvent(&event));
    QCOMPARE(first, 0);
    QCOMPARE(second, 1);
    // A null event is handled as no match.
    QVERIFY(!dispatcher.handleKeyEvent(nullptr));
    registry.clear();
}

void TestShortcuts::modelTexts()
{
    ShortcutModel model;
    // Each of the two setters resets the model once.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setShortcuts(fixtureRegistry());
    model.setHoldShortcuts(fixtureHolds());
    QCOMPARE(reset.count(), 2);
    const int keyRows = int(fixtureRegistry().size());
    // Key entries come first, then the hold entries.
    QCOMPARE(model.rowCount(), keyRows + 2);
    QCOMPARE(model.columnCount(), 4);

    const QStringList headers{"Name", "Details", "Context", "Shortcut"};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), headers.at(c));
    // Headers exist only for horizontal sections 0 to 3 in the display role.
    QVERIFY(!model.headerData(4, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Select all"));
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("Selects the pattern"));
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("pattern_editor"));
    // The shortcut column shows the sequence in its native text form.
    QCOMPARE(model.index(0, 3).data().toString(), QKeySequence(Qt::CTRL | Qt::Key_A).toString(QKeySequence::NativeText));
    QCOMPARE(model.index(7, 3).data().toString(), QString());
    QCOMPARE(model.index(keyRows, 0).data().toString(), QStringLiteral("Lasso"));
    // Hold text joins the modifier names with "+" and appends " (hold)", in the order Ctrl, Alt,
    // Meta whatever order the flags are given in; no modifier gives an em dash.
    QCOMPARE(model.index(keyRows, 3).data().toString(), QStringLiteral("Ctrl+Shift (hold)"));
    QCOMPARE(model.index(keyRows + 1, 3).data().toString(), QString::fromUtf8("\u2014 (hold)"));
    QCOMPARE(ShortcutModel::holdKeyText(Qt::MetaModifier | Qt::AltModifier | Qt::ControlModifier),
             QStringLiteral("Ctrl+Alt+Meta (hold)"));
    QVERIFY(!model.data(QModelIndex()).isValid());
    QVERIFY(!model.index(0, 0).data(Qt::ToolTipRole).isValid());
}

void TestShortcuts::shading_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QStringList>("shadedContexts");
    // The shaded contexts are always global plus the active one; with an empty context only global
    // rows are shaded.
    QTest::newRow("pattern editor") << "pattern_editor" << QStringList{"global", "pattern_editor"};
    QTest::newRow("global only") << "global" << QStringList{"global"};
    QTest::newRow("node graph holds") << "node_graph" << QStringList{"global", "node_graph"};
    QTest::newRow("nothing chosen") << "" << QStringList{"global"};
}

void TestShortcuts::shading()
{
    QFETCH(QString, context);
    QFETCH(QStringList, shadedContexts);
    ShortcutModel model;
    model.setShortcuts(fixtureRegistry());
    model.setHoldShortcuts(fixtureHolds());
    model.setActiveContext(context);
    QCOMPARE(model.activeContext(), context);
    // In every row, column 1 has a solid background of (60,90,60) when the row's context is shaded
    // and (40,40,40) otherwise, and column 3 has a grey (120,120,120) foreground only in unshaded
    // rows.
    for (int row = 0; row < model.rowCount(); ++row) {
        const bool shaded = shadedContexts.contains(model.index(row, 2).data().toString());
        const QBrush background = model.index(row, 1).data(Qt::BackgroundRole).value<QBrush>();
        QCOMPARE(background.style(), Qt::SolidPattern);
        QCOMPARE(background.color(), shaded ? QColor(60, 90, 60) : QColor(40, 40, 40));
        const QVariant foreground = model.index(row, 3).data(Qt::ForegroundRole);
        QCOMPARE(foreground.isValid(), !shaded);
        if (!shaded)
            QCOMPARE(foreground.value<QBrush>().color(), QColor(120, 120, 120));
    }
}

void TestShortcuts::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    // The text is used as a case-insensitive regular expression over names and details, but not
    // over context or key text; an invalid pattern matches no row.
    QTest::newRow("empty shows all") << "" << QStringList();
    QTest::newRow("name in any case") << "CURSOR" << QStringList{"Cursor left", "Cursor left too"};
    QTest::newRow("details are searched") << "drag to" << QStringList{"Lasso"};
    QTest::newRow("context is not searched") << "sequence_editor" << QStringList{};
    QTest::newRow("key text is not searched") << "Ctrl" << QStringList{};
    QTest::newRow("regular expression") << "^(play|five)$" << QStringList{"Five", "Play"};
    QTest::newRow("invalid expression shows none") << "(" << QStringList{};
}

void TestShortcuts::filter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    ShortcutHelpWidget window;
    window.setShortcuts(fixtureRegistry(), fixtureHolds());
    // Typing into the filter field sets the proxy's pattern to exactly that text.
    window.plainTextEditFilter->setPlainText(text);
    const ShortcutFilterProxyModel *proxy = window.proxy();
    QCOMPARE(proxy->filterRegularExpression().pattern(), text);
    // With an empty filter, only the row count is compared against the model.
    if (text.isEmpty()) {
        QCOMPARE(proxy->rowCount(), window.model()->rowCount());
        return;
    }
    QStringList shown;
    for (int row = 0; row < proxy->rowCount(); ++row)
        shown << proxy->index(row, 0).data().toString();
    // Sorting makes the check independent of the order the proxy shows rows in.
    shown.sort();
    QCOMPARE(shown, names);
}

void TestShortcuts::helpWindow()
{
    ShortcutHelpWidget window;
    QCOMPARE(window.objectName(), QStringLiteral("ShortcutHelpWidget"));
    QVERIFY(window.isWindow());
    QCOMPARE(window.size(), QSize(633, 520));
    QCOMPARE(window.windowTitle(), QStringLiteral("Keyboard Shortcuts"));
    auto *label = window.findChild<QLabel *>(QStringLiteral("label"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Filter"));
    QVERIFY(window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditFilter")));
    auto *table = window.findChild<QTableView *>(QStringLiteral("tableViewKeyboardShortcuts"));
    QVERIFY(table);
    // The table shows the proxy, and the proxy wraps the model.
    QCOMPARE(table->model(), window.proxy());
    QCOMPARE(window.proxy()->sourceModel(), window.model());
    QCOMPARE(table->sizePolicy().verticalStretch(), 1);
    QHeaderView *header = table->horizontalHeader();
    QVERIFY(header->stretchLastSection());
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::ResizeToContents);
    QCOMPARE(header->sectionResizeMode(1), QHeaderView::Stretch);

    // No rows: opening announces nothing.
    QSignalSpy changed(window.model(), &QAbstractItemModel::dataChanged);
    window.showForContext(QStringLiteral("global"));
    QCOMPARE(changed.count(), 0);
    QVERIFY(window.isVisible());

    window.setShortcuts(fixtureRegistry(), {});
    window.showForContext(QStringLiteral("sequence_editor"));
    // With rows, one dataChanged covers every row across all four columns.
    QCOMPARE(changed.count(), 1);
    const QModelIndex topLeft = changed.at(0).at(0).value<QModelIndex>();
    const QModelIndex bottomRight = changed.at(0).at(1).value<QModelIndex>();
    QCOMPARE(topLeft, window.model()->index(0, 0));
    QCOMPARE(bottomRight, window.model()->index(window.model()->rowCount() - 1, 3));
    QCOMPARE(window.model()->activeContext(), QStringLiteral("sequence_editor"));
}

void TestShortcuts::escapeClosesHelpWindow_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("filter field") << "plainTextEditFilter";
    QTest::newRow("table") << "tableViewKeyboardShortcuts";
}

// Escape closes the window wherever its focus is, and leaves the filter as it was.
void TestShortcuts::escapeClosesHelpWindow()
{
    QFETCH(QString, focus);
    ShortcutHelpWidget window;
    window.setShortcuts(fixtureRegistry(), fixtureHolds());
    window.showForContext(QStringLiteral("pattern_editor"));
    // Key and mouse events reach the focus widget only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The filter holds "e" before Escape so the slot can check that Escape keeps it.
    QTest::keyClicks(window.plainTextEditFilter, QStringLiteral("e"));
    auto *target = window.findChild<QWidget *>(focus);
    QVERIFY(target);
    // Clicking inside the target moves focus there.
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key_Escape);
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(window.plainTextEditFilter->toPlainText(), QStringLiteral("e"));

    // Shown again, it closes again.
    window.showForContext(QStringLiteral("pattern_editor"));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // After the window is shown again, there may be no focus widget, so the key goes to the window
    // itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Escape);
    QTRY_VERIFY(!window.isVisible());
}

VANTOR_TEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
