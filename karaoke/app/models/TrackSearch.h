#pragma once

#include "karaoke/library/Track.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

class TrackBase;

// The state of one search of the track list: the matching tracks in list order (by id), and
// the tracks of the rows loaded so far (null until loaded). An empty search text lists every
// track in one random order, drawn when the search is made.
class TrackSearch {
public:
    TrackSearch(const QString &query, int limit, TrackBase *base);

    QString query;
    int limit = 30;
    int _countTotal = 0;
    int _countLoaded = 0;
    TrackBase *base = nullptr;
    QList<QSharedPointer<Track>> loadedTracks;
    // Row ids of the matching tracks in list order.
    QList<qint64> order;
};
