#pragma once

#include "appkit/ShortcutRegistry.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

class QKeyEvent;
class QKeySequence;

// Runs the function a view bound to the shortcut of a key press: entries of the view's own
// context are looked up first, then those of the global context.
class ShortcutDispatcher {
public:
    ShortcutDispatcher(const QString &context, const QList<ShortcutEntry> *registry);
    explicit ShortcutDispatcher(const QString &context,
                                const QList<ShortcutEntry> &registry = shortcutRegistry());

    // Replaces an earlier binding of the same identifier.
    void bind(const QString &id, std::function<void()> action);
    // True when a bound function ran.
    bool handleKeyEvent(const QKeyEvent *event) const;

    const QString &context() const { return contextName; }

private:
    const ShortcutEntry *find(const QString &context, const QList<QKeySequence> &candidates) const;

    QString contextName;
    const QList<ShortcutEntry> *registry = nullptr;
    QHash<QString, std::function<void()>> bindings;
};
