#pragma once

#include <QAbstractTableModel>
#include <QMap>
#include <QSharedPointer>
#include <QString>

// Table of the song information window: the editable tags in key order, then the read-only
// timing figures (grey) in key order; column 0 is the key, column 1 the value.
class SongInfoModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Map = QMap<QString, QString>;

    explicit SongInfoModel(QObject *parent = nullptr);
    ~SongInfoModel() override;

    void setTags(QSharedPointer<Map> tags);
    // Resets the model, unless only the values of the same keys change.
    void setReadOnlyInfo(QSharedPointer<Map> info);
    QSharedPointer<Map> tagMap() const { return tags; }
    QSharedPointer<Map> readOnlyMap() const { return readOnlyInfo; }
    int tagCount() const { return tags ? int(tags->size()) : 0; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Adds "New Key <row + i>" tags; each lands at its key's place.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    // Removes up to count tags from the row on; read-only rows are never removed.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QSharedPointer<Map> tags;
    QSharedPointer<Map> readOnlyInfo;
};
