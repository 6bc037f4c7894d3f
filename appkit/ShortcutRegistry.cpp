/*
 * Owns the process-wide shortcut lists and the name of the global context that matches in every
 * view.
 */
#include "appkit/ShortcutRegistry.h"

const QString globalShortcutContext = QStringLiteral("global");

QList<ShortcutEntry> &shortcutRegistry()
{
    // A function-local static is built on the first call and shared by every later caller.
    static QList<ShortcutEntry> registry;
    return registry;
}

QList<HoldShortcutEntry> &holdShortcutRegistry()
{
    static QList<HoldShortcutEntry> registry;
    return registry;
}
