#pragma once

#include "appkit/ShortcutEntry.h"

#include <QList>

// Appends the tracker's 83 shortcut rows (global, sequencer, pattern editor, node graph, in
// that order) to the registry; binds nothing and does not check for rows already there.
void registerTrackerShortcuts(QList<ShortcutEntry> &registry);
