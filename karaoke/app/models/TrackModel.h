#pragma once

#include "karaoke/app/models/TrackSearch.h"

#include <QAbstractListModel>
#include <QSharedPointer>

class TrackBase;

// The results of a search text over the track database, one row per matching track. Loads
// one page of 30 tracks at a reset and every other page when a view first asks for one of its
// rows; loaded tracks are kept until the next reset. The tracks are restored from their rows,
// not yet parsed. Main thread only.
class TrackModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int pageSize = 30;

    explicit TrackModel(QSharedPointer<TrackBase> base = {});
    ~TrackModel() override;

    // Resets the model to the tracks matching the text; repeating a non-empty text keeps the
    // loaded rows, an empty text draws a new random order every time. True when it reset.
    bool setQuery(const QString &text);

    // The next setQuery() searches again, also for the same text (the library has changed).
    void invalidate() { dirty = true; }
    // The row of the track with that song text file in the current search, or -1.
    int rowOfPath(const QString &path) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void fetchMore(const QModelIndex &parent) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

public slots:
    // Loads the page after the rows loaded so far.
    void loadMoreData();

private:
    // Loads the rows [first, first + count) of the search; returns how many arrived.
    int loadRows(int first, int count) const;

    QSharedPointer<TrackBase> base;
    QString queryText;
    bool dirty = true;
    QSharedPointer<TrackSearch> search;
    bool resetting = false;
};
