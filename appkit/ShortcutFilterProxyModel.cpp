/*
 * Keeps a shortcut row when the filter expression matches the text of column 0 or column 1 of the
 * source row. An empty pattern keeps every row, and a proxy with no source model keeps none.
 */
#include "appkit/ShortcutFilterProxyModel.h"

#include <QRegularExpression>

ShortcutFilterProxyModel::ShortcutFilterProxyModel(QObject *parent) : QSortFilterProxyModel(parent) {}

bool ShortcutFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QRegularExpression expression = filterRegularExpression();
    if (expression.pattern().isEmpty())
        return true;
    const QAbstractItemModel *model = sourceModel();
    if (!model)
        return false;
    // Only the Name and Details columns are searched, so typing a context name or a key does not
    // find a row.
    for (int column : {0, 1}) {
        const QString text = model->index(sourceRow, column, sourceParent).data(Qt::DisplayRole).toString();
        if (expression.match(text).hasMatch())
            return true;
    }
    return false;
}
