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
    // The candidates in their order: the key as pressed wins over the keys it stands for.
    for (const QKeySequence &candidate : candidates)
        for (const ShortcutEntry &entry : *registry)
            if (entry.context == context && !entry.key.isEmpty() && entry.key == candidate)
                return &entry;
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
    // Ctrl++ on the main keyboard of a US layout: the plus sign needs Shift (Ctrl+Shift+Plus),
    // or the key is read unshifted (Ctrl+Equal). Only the keypad gives Ctrl+Plus itself.
    if ((modifiers & Qt::ControlModifier) && !(event->modifiers() & Qt::KeypadModifier)) {
        if (key == Qt::Key_Plus && (modifiers & Qt::ShiftModifier))
            candidates.append(QKeySequence(QKeyCombination(modifiers & ~Qt::ShiftModifier, Qt::Key_Plus)));
        else if (key == Qt::Key_Equal)
            candidates.append(QKeySequence(QKeyCombination(modifiers, Qt::Key_Plus)));
    }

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
