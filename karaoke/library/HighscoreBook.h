#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QString>

class TrackBase;

// The highscores table of the karaoke database: stores a round's named scores with the song,
// the play mode and the date, and reads back the best scores of a song and the names that have
// sung. Older files get the song and mode columns added on first use. Main thread only, on the
// track database's connection.
class HighscoreBook {
public:
    struct Score {
        QString name;
        int score = 0;
        QString track; // the song text file
        QString title; // the song as shown
        QString mode;
        QDateTime submitted;
    };
    struct Singer {
        QString name;
        int best = 0;
        QString bestTitle;
        int rounds = 0;
        QDateTime last;
    };

    explicit HighscoreBook(QSharedPointer<TrackBase> base);

    // Stores one row per (name, score), all or none; false when nothing was stored.
    bool submit(const QString &track, const QString &title, const QString &mode,
                const QList<QPair<QString, int>> &entries);
    // The best scores of the song, or of every song for an empty track; best first, earlier
    // first among equal scores.
    QList<Score> best(const QString &track = {}, int limit = 100);
    // The names that have sung, each with its best score, best first; only names containing
    // the search text (any case) when it is not empty.
    QList<Singer> singers(const QString &search = {});

private:
    // The table with every column this book writes; false when the database is not usable.
    bool ensureTable();

    QSharedPointer<TrackBase> base;
};
