#pragma once

// A karaoke database of many tracks for the game's benchmarks, in a temporary song folder:
// the rows are written through the library's own upsert in one transaction.
#include "appkit/Settings.h"
#include "karaoke/library/Track.h"
#include "karaoke/library/TrackBase.h"

#include <QDir>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <functional>

namespace benchlibrary {

struct KaraokeLibrary {
    QTemporaryDir dir;
    QSharedPointer<Settings> settings;
    QSharedPointer<TrackBase> base;
    bool ok = false;

    QString songs() const { return dir.filePath(QStringLiteral("songs")); }

    // Opens the database of the song folder and writes `count` rows, row i from `track(i)`;
    // true when the table then holds exactly those rows.
    bool fill(int count, const std::function<Track(int)> &track)
    {
        if (!dir.isValid() || !QDir().mkpath(songs()))
            return false;
        settings = QSharedPointer<Settings>::create(QString(), QString(), QString(),
                                                    dir.filePath(QStringLiteral("Lumora.ini")));
        settings->setCustomSetting(QStringLiteral("tracks_dir"), songs());
        base = QSharedPointer<TrackBase>::create();
        base->setSettings(settings);
        if (!base->ensureDatabase(true))
            return false;
        QSqlDatabase::database().transaction();
        for (int i = 0; i < count; ++i)
            base->query(QStringLiteral("upsertTrack"), track(i).toMap());
        QSqlDatabase::database().commit();
        ok = base->countTracks() == count;
        return ok;
    }
};

} // namespace benchlibrary
