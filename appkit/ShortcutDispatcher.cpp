#include "appkit/ShortcutDispatcher.h"

#include <QKeyEvent>
#include <QKeySequence>

ShortcutDispatcher::ShortcutDispatcher(const QString &context, const QList<ShortcutEntry> *registry)
    : contextName(context), registry(registry)
{
}

ShortcutDispatcher::ShortcutDispatcher(const QString &context, const QList<ShortcutEntry> &registry)
    : ShortcutDispatcher(context, &registry)
{
}

void ShortcutDispatcher::bind(const QString &id, std::function<void()> action)
{
    bindings.insert(id, std::move(action));
}

const ShortcutEntry *ShortcutDispatcher::find(const QString &context,
                                              const QList<QKeySequence> &candidates) const
{
    for (const ShortcutEntry &entry : *registry) {
        if (entry.context != context || entry.key.isEmpty())
            continue;
        if (candidates.contains(entry.key))
            return &entry;
    }
    return nullptr;
}

bool ShortcutDispatcher::handleKeyEvent(const QKeyEvent *event) const
{
    if (!event || !registry)
        return false;
    int key = event->key();
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;

    QList<QKeySequence> candidates;
    // A real keyboard reports Shift+Tab as Backtab; it matches entries bound to Shift+Tab.
    if (key == Qt::Key_Backtab)
        candidates.append(QKeySequence(QKeyCombination(modifiers | Qt::ShiftModifier, Qt::Key_Tab)));
    candidates.append(QKeySequence(QKeyCombination(modifiers, Qt::Key(key))));

    const ShortcutEntry *entry = find(contextName, candidates);
    if (!entry)
        entry = find(globalShortcutContext, candidates);
    if (!entry)
        return false;
    const auto it = bindings.constFind(entry->id);
    if (it == bindings.cend() || !it.value())
        return false;
    it.value()();
    return true;
}
