/*
 * Presents two shortcut lists as one four-column table. Rows 0 to entries.size()-1 are key
 * entries, and the rows after them are modifier-hold entries. The two setters reset the model,
 * while a change of active context is reported separately through announceAllChanged. Rows whose
 * context is global or matches the active context get the shaded background and the default text
 * colour. All other rows get a dark background and grey text.
 */
#include "appkit/ShortcutModel.h"

#include <QBrush>

ShortcutModel::ShortcutModel(QObject *parent) : QAbstractTableModel(parent) {}

int ShortcutModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The table is flat: only the invisible root has rows, which keeps the model a plain table for
    // views and proxies.
    return int(entries.size() + holdEntries.size());
}

int ShortcutModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

// The names are joined in a fixed order, Ctrl, Shift, Alt, then Meta. For example, Shift|Ctrl
// gives "Ctrl+Shift (hold)", and no modifier gives an em dash followed by " (hold)".
QString ShortcutModel::holdKeyText(Qt::KeyboardModifiers modifiers)
{
    QStringList names;
    if (modifiers & Qt::ControlModifier)
        names << QStringLiteral("Ctrl");
    if (modifiers & Qt::ShiftModifier)
        names << QStringLiteral("Shift");
    if (modifiers & Qt::AltModifier)
        names << QStringLiteral("Alt");
    if (modifiers & Qt::MetaModifier)
        names << QStringLiteral("Meta");
    const QString held = names.isEmpty() ? QString(QChar(0x2014)) : names.join(QLatin1Char('+'));
    return held + QStringLiteral(" (hold)");
}

QVariant ShortcutModel::data(const QModelIndex &index, int role) const
{
    // This also rejects indexes left over from before a reset, whose row would now be out of
    // range.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    const int row = index.row();
    // With 3 key entries and 2 hold entries, row 4 is hold entry 1 (4 - 3).
    const bool hold = row >= entries.size();
    const HoldShortcutEntry *holdEntry = hold ? &holdEntries.at(row - entries.size()) : nullptr;
    const ShortcutEntry *entry = hold ? nullptr : &entries.at(row);
    const QString &context = hold ? holdEntry->context : entry->context;
    // Shading depends only on the context, so every column of a row shares it.
    const bool shaded = context == globalShortcutContext || context == currentContext;

    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return hold ? holdEntry->name : entry->name;
        case 1:
            return hold ? holdEntry->details : entry->details;
        case 2:
            return context;
        case 3:
            // Key entries show the platform's native text, so the same key can read differently on
            // different systems. An empty key gives an empty cell.
            return hold ? holdKeyText(holdEntry->modifiers) : entry->key.toString(QKeySequence::NativeText);
        default:
            return QVariant();
        }
    case Qt::BackgroundRole:
        return QBrush(shaded ? shadedBackground : plainBackground);
    case Qt::ForegroundRole:
        // A null variant lets the view use its normal text colour on shaded rows.
        return shaded ? QVariant() : QVariant(QBrush(plainText));
    default:
        return QVariant();
    }
}

QVariant ShortcutModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Header labels are fixed English strings and are not passed through translate.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return QStringLiteral("Name");
    case 1:
        return QStringLiteral("Details");
    case 2:
        return QStringLiteral("Context");
    case 3:
        return QStringLiteral("Shortcut");
    default:
        return QVariant();
    }
}

void ShortcutModel::setShortcuts(const QList<ShortcutEntry> &newEntries)
{
    beginResetModel();
    entries = newEntries;
    endResetModel();
}

void ShortcutModel::setHoldShortcuts(const QList<HoldShortcutEntry> &newEntries)
{
    beginResetModel();
    holdEntries = newEntries;
    endResetModel();
}

void ShortcutModel::setActiveContext(const QString &context)
{
    currentContext = context;
}

void ShortcutModel::announceAllChanged()
{
    const int rows = rowCount();
    // The range is every cell from (0, 0) to (rows-1, 3). With no rows, no signal is sent, because
    // index(-1, ...) would be invalid.
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}
