#pragma once

#include <QString>
#include <Qt>

// An action done while modifiers are held.
struct HoldShortcutEntry {
    QString id;
    QString context;
    QString name;
    QString details;
    Qt::KeyboardModifiers modifiers;
};
