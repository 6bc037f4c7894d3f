#pragma once

#include <QSortFilterProxyModel>

// Keeps the rows whose name or details match the filter expression; all rows when it is empty.
class ShortcutFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ShortcutFilterProxyModel(QObject *parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};
