#pragma once

#include "appkit/HoldShortcutEntry.h"
#include "appkit/ShortcutEntry.h"

#include <QList>

// Process-wide list of the program's shortcuts, empty on first use.
QList<ShortcutEntry> &shortcutRegistry();
// Process-wide list of modifier-hold shortcuts, empty on first use.
QList<HoldShortcutEntry> &holdShortcutRegistry();
