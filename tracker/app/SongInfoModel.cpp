/*
 * Shows two sorted string maps as one two-column table: the tag map fills the first rows and the
 * read-only figure map follows. A read-only row's index into its map is therefore its row minus
 * tagCount. Tag rows can be edited, renamed, added and removed; read-only rows are greyed and are
 * only replaced whole through setReadOnlyInfo. A QMap reorders on every insert, so any key change
 * either resets the model or inserts at the place where the key sorts.
 */
#include "tracker/app/SongInfoModel.h"

#include <QColor>
#include <algorithm>

SongInfoModel::SongInfoModel(QObject *parent) : QAbstractTableModel(parent) {}

SongInfoModel::~SongInfoModel()
{
    tags.reset();
    readOnlyInfo.reset();
}

void SongInfoModel::setTags(QSharedPointer<Map> map)
{
    beginResetModel();
    tags = std::move(map);
    endResetModel();
}

void SongInfoModel::setReadOnlyInfo(QSharedPointer<Map> map)
{
    // The same keys with new values: the rows stay, and with them the view's current cell
    // and an open tag editor.
    if (map && readOnlyInfo && !readOnlyInfo->isEmpty() && map->keys() == readOnlyInfo->keys()) {
        readOnlyInfo = std::move(map);
        // Read-only rows start right after the tags. With 31 tags and 19 figures, the changed
        // cells are column 1 of rows 31 to 49.
        const int first = tagCount();
        emit dataChanged(index(first, 1), index(first + int(readOnlyInfo->size()) - 1, 1),
                         {Qt::DisplayRole, Qt::EditRole});
        return;
    }
    // A null map, a first map after an empty one, or different keys can change the row count or
    // order, so the view is reset.
    beginResetModel();
    readOnlyInfo = std::move(map);
    endResetModel();
}

int SongInfoModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return tagCount() + (readOnlyInfo ? int(readOnlyInfo->size()) : 0);
}

int SongInfoModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant SongInfoModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const int tagRows = tagCount();
    const bool isTag = index.row() < tagRows;
    if (role == Qt::BackgroundRole)
        return isTag ? QVariant() : QVariant(QColor(127, 127, 127, 127));
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (index.column() != 0 && index.column() != 1)
        return {};
    const Map &map = isTag ? *tags : *readOnlyInfo;
    // QMap iterators step one entry at a time, so reaching row n walks n entries.
    const auto it = std::next(map.constBegin(), isTag ? index.row() : index.row() - tagRows);
    return index.column() == 0 ? it.key() : it.value();
}

bool SongInfoModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= tagCount())
        return false;
    const auto it = std::next(tags->begin(), index.row());
    if (index.column() == 1) {
        it.value() = value.toString();
    } else if (index.column() == 0) {
        const QString key = value.toString();
        if (key != it.key()) {
            // The row moves to its key's place, or merges with the row of that key.
            beginResetModel();
            const QString moved = it.value();
            // QMap::insert overwrites an existing key's value. Renaming onto a key that is already
            // taken therefore drops one row, and the renamed row's value wins.
            tags->erase(it);
            tags->insert(key, moved);
            endResetModel();
            return true;
        }
    } else {
        return false;
    }
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant SongInfoModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return QStringLiteral("Key");
    if (section == 1)
        return QStringLiteral("Value");
    return {};
}

bool SongInfoModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count < 1)
        return false;
    if (!tags)
        tags = QSharedPointer<Map>::create();
    for (int i = 0; i < count; ++i) {
        // row only names the keys; it is widened to qint64 so that row + i cannot overflow. The
        // real position is where the key sorts: New Key 31 falls after Mood and before Original
        // Album.
        const QString number = QString::number(qint64(row) + i);
        const QString key = QStringLiteral("New Key %1").arg(number);
        const QString value = QStringLiteral("New Value %1").arg(number);
        const auto existing = tags->find(key);
        if (existing != tags->end()) {
            // No new row: the tag of that key takes the new value.
            existing.value() = value;
            const QModelIndex changed = index(int(std::distance(tags->begin(), existing)), 1);
            emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
            continue;
        }
        // lowerBound finds the entry the new key will precede, and its distance from the start is
        // the new row.
        const int at = int(std::distance(tags->begin(), tags->lowerBound(key)));
        beginInsertRows(QModelIndex(), at, at);
        tags->insert(key, value);
        endInsertRows();
    }
    return true;
}

bool SongInfoModel::removeRows(int row, int count, const QModelIndex &parent)
{
    const int tagRows = tagCount();
    if (parent.isValid() || row < 0 || row >= tagRows || count < 1)
        return false;
    // With 31 tags, row 29 and count 5 removes rows 29 and 30 only.
    count = std::min(count, tagRows - row);
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    auto first = std::next(tags->begin(), row);
    // erase returns the following entry, so each pass removes the next row in turn.
    for (int i = 0; i < count; ++i)
        first = tags->erase(first);
    endRemoveRows();
    return true;
}

Qt::ItemFlags SongInfoModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemFlags();
    const Qt::ItemFlags base = QAbstractTableModel::flags(index);
    return index.row() < tagCount() ? base | Qt::ItemIsEditable : base;
}
