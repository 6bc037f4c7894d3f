#pragma once

#include <QKeySequence>
#include <QString>

// Context name of the shortcuts that apply in every view.
extern const QString globalShortcutContext;

// One keyboard shortcut: an action identifier, the view it applies in and its key.
// An empty key lists the entry for help only; it never matches.
struct ShortcutEntry {
    ShortcutEntry() = default;
    ShortcutEntry(const QString &id, const QString &context, const QString &name,
                  const QString &details, const QKeySequence &key)
        : id(id), context(context), name(name), details(details), key(key)
    {
    }

    QString id;
    QString context;
    QString name;
    QString details;
    QKeySequence key;
};
