/*
 * Holds the tracker's keyboard shortcuts as four constant tables, one per shortcut context, and
 * turns each row into a ShortcutEntry appended to the caller's registry. Rows are appended table
 * by table and in table order, so the order written here is the order in the registry. Each row's
 * id, name and details are Latin-1 literals. Its key is a QKeyCombination, or none for a row that
 * only documents keys, and none becomes an empty QKeySequence.
 */
#include "tracker/app/TrackerShortcuts.h"

#include "tracker/app/ShellConstants.h"

namespace {

// One shortcut row. The id carries its table's prefix (global., seq., pat. or node.), followed by
// the display name, a one-line description and the default key.
struct Row {
    const char *id;
    const char *name;
    const char *details;
    QKeyCombination key; // Qt::Key_unknown for a help-only row
};

// Marks a row with no key; append recognises it by Qt::Key_unknown and gives the entry no binding.
constexpr QKeyCombination none(Qt::Key_unknown);
// Joining a modifier to a key with | gives a QKeyCombination, so ctrl | Qt::Key_O and a bare key
// fill the same field.
constexpr Qt::KeyboardModifier ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifier shift = Qt::ShiftModifier;

// Rows registered under globalShortcutContext: function keys for the pages and the transport, plus
// Ctrl+O and Ctrl+S.
const Row globalRows[] = {
    {"global.help", "Keyboard Help", "Show keyboard shortcuts dialog", Qt::Key_F1},
    {"global.pattern_editor", "Pattern Editor", "Navigate to pattern editor", Qt::Key_F2},
    {"global.node_graph", "Node Graph", "Navigate to node graph", Qt::Key_F3},
    {"global.sequencer", "Sequencer", "Navigate to sequencer", Qt::Key_F4},
    {"global.play", "Play", "Start playback", Qt::Key_F5},
    {"global.play_from_cursor", "Play from Cursor", "Start playback from cursor", Qt::Key_F6},
    {"global.stop", "Stop", "Stop playback", Qt::Key_F8},
    {"global.fullscreen", "Fullscreen", "Toggle fullscreen mode", Qt::Key_F11},
    {"global.open", "Open", "Open a file", ctrl | Qt::Key_O},
    {"global.save", "Save", "Save the file", ctrl | Qt::Key_S},
};

// Sequencer rows. A bare arrow moves the cursor, Shift plus an arrow extends the selection, and
// Ctrl plus Left or Right moves the track, so one key is told apart only by its modifiers.
const Row sequencerRows[] = {
    {"seq.cursor_left", "Cursor Left", "Move cursor one track left", Qt::Key_Left},
    {"seq.cursor_right", "Cursor Right", "Move cursor one track right", Qt::Key_Right},
    {"seq.cursor_up", "Cursor Up", "Move cursor up one step", Qt::Key_Up},
    {"seq.cursor_down", "Cursor Down", "Move cursor down one step", Qt::Key_Down},
    {"seq.page_up", "Page Up", "Move cursor up 16 steps", Qt::Key_PageUp},
    {"seq.page_down", "Page Down", "Move cursor down 16 steps", Qt::Key_PageDown},
    {"seq.home", "Home", "Move to first track", Qt::Key_Home},
    {"seq.end", "End", "Move to last track", Qt::Key_End},
    {"seq.first_step", "First Step", "Move cursor to first step", ctrl | Qt::Key_Home},
    {"seq.last_step", "Last Step", "Move cursor to the end of the sequence", ctrl | Qt::Key_End},
    {"seq.enter_pattern", "Edit Pattern", "Enter the pattern at cursor", Qt::Key_Return},
    {"seq.new_track_menu", "Add Track Menu", "Show add track menu", ctrl | Qt::Key_Return},
    {"seq.erase_entry", "Erase Entry", "Clear the entry at cursor", Qt::Key_Period},
    {"seq.break_entry", "Break Entry", "Insert a break at cursor", Qt::Key_Comma},
    {"seq.delete_row", "Delete Row", "Delete the row at cursor", Qt::Key_Delete},
    {"seq.insert_row", "Insert Row", "Insert an empty row at cursor", Qt::Key_Insert},
    {"seq.wide_delete", "Wide Delete", "Delete row from all tracks", ctrl | Qt::Key_D},
    {"seq.wide_insert", "Wide Insert", "Insert row in all tracks", ctrl | Qt::Key_I},
    {"seq.seq_begin", "Seq. Begin", "Set sequence begin marker", ctrl | Qt::Key_B},
    {"seq.seq_end", "Seq. End", "Set sequence end marker", ctrl | Qt::Key_E},
    {"seq.loop_begin", "Loop Begin", "Set loop begin marker", ctrl | Qt::Key_L},
    {"seq.add_track", "Add Track", "Add track via dialog", ctrl | Qt::Key_Plus},
    {"seq.remove_track", "Remove Track", "Remove the track at cursor", ctrl | Qt::Key_Minus},
    {"seq.move_track_left", "Move Track Left", "Reorder track to the left", ctrl | Qt::Key_Left},
    {"seq.move_track_right", "Move Track Right", "Reorder track to the right", ctrl | Qt::Key_Right},
    {"seq.copy", "Copy", "Copy selection to clipboard", ctrl | Qt::Key_C},
    {"seq.cut", "Cut", "Cut selection to clipboard", ctrl | Qt::Key_X},
    {"seq.paste", "Paste", "Paste from clipboard", ctrl | Qt::Key_V},
    {"seq.sel_left", "Select Left", "Extend selection one track left", shift | Qt::Key_Left},
    {"seq.sel_right", "Select Right", "Extend selection one track right", shift | Qt::Key_Right},
    {"seq.sel_up", "Select Up", "Extend selection up one step", shift | Qt::Key_Up},
    {"seq.sel_down", "Select Down", "Extend selection down one step", shift | Qt::Key_Down},
};

// Pattern editor rows. They may reuse the sequencer's keys (arrows, Delete, Ctrl+C) because each
// table is registered under its own context. Note input and the two octave rows have no key.
// Return goes to the sequencer, while Ctrl+Return and Ctrl+Shift+Return create or copy a pattern.
const Row patternRows[] = {
    {"pat.cursor_left", "Cursor Left", "Move cursor one digit left", Qt::Key_Left},
    {"pat.cursor_right", "Cursor Right", "Move cursor one digit right", Qt::Key_Right},
    {"pat.cursor_up", "Cursor Up", "Move cursor up one tick", Qt::Key_Up},
    {"pat.cursor_down", "Cursor Down", "Move cursor down one tick", Qt::Key_Down},
    {"pat.page_up", "Page Up", "Move cursor up 16 ticks", Qt::Key_PageUp},
    {"pat.page_down", "Page Down", "Move cursor down 16 ticks", Qt::Key_PageDown},
    {"pat.tab_right", "Tab", "Move cursor to next column", Qt::Key_Tab},
    {"pat.tab_left", "Shift+Tab", "Move cursor to previous column", shift | Qt::Key_Tab},
    {"pat.home", "Home", "Move to first digit", Qt::Key_Home},
    {"pat.end", "End", "Move to last digit", Qt::Key_End},
    {"pat.first_tick", "First Tick", "Move cursor to first tick", ctrl | Qt::Key_Home},
    {"pat.last_tick", "Last Tick", "Move cursor to last tick", ctrl | Qt::Key_End},
    {"pat.sequencer", "Sequencer", "Navigate to sequencer", Qt::Key_Return},
    {"pat.erase_value", "Erase Value", "Clear value at cursor", Qt::Key_Period},
    {"pat.delete_row", "Delete Row", "Delete the row at cursor", Qt::Key_Delete},
    {"pat.insert_row", "Insert Row", "Insert an empty row at cursor", Qt::Key_Insert},
    {"pat.add_lane", "Add Lane", "Add a parameter lane", ctrl | Qt::Key_Plus},
    {"pat.remove_lane", "Remove Lane", "Remove a parameter lane", ctrl | Qt::Key_Minus},
    {"pat.new_pattern", "New Pattern", "Create a new pattern", ctrl | Qt::Key_Return},
    {"pat.copy_pattern", "Copy Pattern", "Copy the current pattern", ctrl | shift | Qt::Key_Return},
    {"pat.pattern_props", "Pattern Props", "Edit pattern properties", ctrl | Qt::Key_Backspace},
    {"pat.note_input", "Note Input", "Piano keyboard layout (Z-M, Q-P)", none},
    {"pat.octave_up", "Octave Up", "Increase base octave (Numpad *)", none},
    {"pat.octave_down", "Octave Down", "Decrease base octave (Numpad /)", none},
    {"pat.base_octave", "Base Octave", "Open base octave dropdown", Qt::AltModifier | Qt::Key_B},
    {"pat.sel_begin", "Select Begin", "Set selection begin / cycle mode", ctrl | Qt::Key_B},
    {"pat.sel_end", "Select End", "Set selection end / cycle mode", ctrl | Qt::Key_E},
    {"pat.sel_up", "Select Up", "Extend selection up one tick", shift | Qt::Key_Up},
    {"pat.sel_down", "Select Down", "Extend selection down one tick", shift | Qt::Key_Down},
    {"pat.sel_left", "Select Left", "Extend selection left one digit", shift | Qt::Key_Left},
    {"pat.sel_right", "Select Right", "Extend selection right one digit", shift | Qt::Key_Right},
    {"pat.sel_clear", "Clear Selection", "Clear current selection", Qt::Key_Escape},
    {"pat.copy", "Copy", "Copy selection to clipboard", ctrl | Qt::Key_C},
    {"pat.cut", "Cut", "Cut selection to clipboard", ctrl | Qt::Key_X},
    {"pat.paste", "Paste", "Paste from clipboard", ctrl | Qt::Key_V},
    {"pat.interpolate", "Interpolate", "Linear interpolate begin to end", ctrl | Qt::Key_I},
    {"pat.interpolate_wp", "Interp Waypoints", "Interpolate through existing values",
     ctrl | shift | Qt::Key_I},
};

// Node graph rows use bare letters with no modifier.
const Row nodeGraphRows[] = {
    {"node.zoom_fit", "Zoom to Fit", "Fit all nodes to view", Qt::Key_Z},
    {"node.auto_arrange", "Auto Arrange", "Auto-arrange nodes", Qt::Key_A},
    {"node.arrange_by_type", "Arrange by Type", "Auto-arrange by node type", Qt::Key_B},
    {"node.toggle_xray", "Toggle X-Ray", "Toggle x-ray mode", Qt::Key_X},
};

// N is deduced from the array, so adding or removing a row needs no count kept anywhere else.
template <std::size_t N>
void append(QList<ShortcutEntry> &registry, const QString &context, const Row (&rows)[N])
{
    for (const Row &row : rows) {
        // A row with no key gets an empty sequence, so its entry carries no key at all.
        const QKeySequence key = row.key.key() == Qt::Key_unknown ? QKeySequence() : QKeySequence(row.key);
        registry.append(ShortcutEntry(QString::fromLatin1(row.id), context, QString::fromLatin1(row.name),
                                      QString::fromLatin1(row.details), key));
    }
}

} // namespace

void registerTrackerShortcuts(QList<ShortcutEntry> &registry)
{
    // Each table is paired with its context constant here; moving a table to another context moves
    // all of its rows with it.
    append(registry, globalShortcutContext, globalRows);
    append(registry, sequencerContext, sequencerRows);
    append(registry, patternEditorContext, patternRows);
    append(registry, nodeGraphContext, nodeGraphRows);
}
