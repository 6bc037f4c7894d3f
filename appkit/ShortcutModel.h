#pragma once

#include "appkit/HoldShortcutEntry.h"
#include "appkit/ShortcutEntry.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>

// Table of shortcuts for the help window: key entries, then modifier-hold entries. Rows of the
// global context and of the active context are shaded.
class ShortcutModel : public QAbstractTableModel {
    Q_OBJECT
public:
    Q_INVOKABLE explicit ShortcutModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setShortcuts(const QList<ShortcutEntry> &entries);
    void setHoldShortcuts(const QList<HoldShortcutEntry> &entries);
    // Only stores the context; callers announce the change with announceAllChanged.
    void setActiveContext(const QString &context);
    QString activeContext() const { return currentContext; }
    // Reports every cell changed (nothing when there are no rows).
    void announceAllChanged();

    static QString holdKeyText(Qt::KeyboardModifiers modifiers);

private:
    QList<ShortcutEntry> entries;
    QList<HoldShortcutEntry> holdEntries;
    QString currentContext;
    QColor shadedBackground{60, 90, 60};
    QColor plainBackground{40, 40, 40};
    QColor plainText{120, 120, 120};
};
