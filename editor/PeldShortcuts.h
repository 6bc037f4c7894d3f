#pragma once

#include "appkit/ShortcutEntry.h"

#include <QList>
#include <QString>

// Context of the track rows' entries in the editor's shortcut table.
extern const QString trackEditorShortcutContext;

// Appends the editor's 14 global and 5 track entries, in the help window's order; every key acts.
void buildShortcutTable(QList<ShortcutEntry> &entries);
