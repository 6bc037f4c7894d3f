/*
 * Fills the editor's shortcut table. Each entry pairs a fixed id with a context, a display name, a
 * description and a default key, and entries are appended in the order written. Global entries
 * take globalShortcutContext, and the track rows' entries take the context defined here.
 */
#include "editor/PeldShortcuts.h"

const QString trackEditorShortcutContext = QStringLiteral("track_editor");

void buildShortcutTable(QList<ShortcutEntry> &entries)
{
    const QString global = globalShortcutContext;
    const QString track = trackEditorShortcutContext;
    // Ids, names and descriptions go in as Latin-1 text and are not translated at this point.
    auto add = [&entries](const char *id, const QString &context, const char *name, const char *details,
                          const QKeySequence &key) {
        entries.append(ShortcutEntry(QString::fromLatin1(id), context, QString::fromLatin1(name),
                                     QString::fromLatin1(details), key));
    };
    add("peld.help", global, "Keyboard Help", "Show keyboard shortcuts dialog", QKeySequence(Qt::Key_F1));
    // The Shift variant named in the description has no key of its own here; only Space is bound.
    add("peld.play_stop", global, "Play / Stop", "Toggle playback (Shift = loop)", QKeySequence(Qt::Key_Space));
    add("peld.stop", global, "Stop", "Stop playback and recording", QKeySequence(Qt::Key_Escape));
    // Record, Mute and Solo take bare letter keys. Save uses Ctrl with the same S that Solo uses
    // alone in the track context.
    add("peld.record", global, "Record", "Toggle recording", QKeySequence(Qt::Key_R));
    add("peld.go_start", global, "Go to Start", "Move cursor to project start", QKeySequence(Qt::Key_Home));
    add("peld.go_end", global, "Go to End", "Move cursor to project end", QKeySequence(Qt::Key_End));
    add("peld.open", global, "Open", "Open a project file", QKeySequence(Qt::CTRL | Qt::Key_O));
    add("peld.save", global, "Save", "Save the project file", QKeySequence(Qt::CTRL | Qt::Key_S));
    add("peld.new", global, "New", "Clear / new project", QKeySequence(Qt::CTRL | Qt::Key_N));
    add("peld.fullscreen", global, "Fullscreen", "Toggle fullscreen mode", QKeySequence(Qt::Key_F11));
    add("peld.zoom_in", global, "Zoom In", "Zoom in on waveform", QKeySequence(Qt::CTRL | Qt::Key_Plus));
    add("peld.zoom_out", global, "Zoom Out", "Zoom out on waveform", QKeySequence(Qt::CTRL | Qt::Key_Minus));
    add("peld.zoom_fit", global, "Zoom to Fit", "Fit all tracks in view", QKeySequence(Qt::CTRL | Qt::Key_0));
    add("peld.zoom_sel", global, "Zoom to Selection", "Zoom to selected region", QKeySequence(Qt::CTRL | Qt::Key_E));
    // From here on, entries carry the track context, which is how they are told apart from the
    // global ones.
    add("track.add", track, "Add Track", "Add a new track", QKeySequence(Qt::CTRL | Qt::Key_T));
    add("track.remove", track, "Remove Track", "Remove selected track", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    add("track.mute", track, "Toggle Mute", "Mute/unmute selected track", QKeySequence(Qt::Key_M));
    add("track.solo", track, "Toggle Solo", "Solo/unsolo selected track", QKeySequence(Qt::Key_S));
    add("track.rename", track, "Rename Track", "Rename selected track", QKeySequence(Qt::Key_F2));
}
