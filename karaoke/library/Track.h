#pragma once

#include "karaoke/library/Note.h"

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPixmap>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// One karaoke song: labels and notes of its song text file, derived fields, media paths,
// file identity and note statistics. Playable exactly when `valid`.
class Track {
public:
    Track();

    // Stores the trimmed text as the error; returns whether the track is now valid.
    bool setError(const QString &text);
    QString tag(const QString &key) const;
    // Counts over the note lines (line breaks included), gathered by a parse that keeps no notes;
    // the lowest and highest pitch are the notes' alone.
    struct NoteTally {
        qint64 total = 0;
        qint64 golden = 0;
        qint64 freestyle = 0;
        qint64 beats = 0; // end of the last note line
        int low = 9999;
        int high = -9999;
        // Whether a note gave low and high (they start as 9999 and -9999).
        bool pitched = false;
        void count(QChar kind, int start, int length, int pitch);
    };

    // Full check after a parse: labels, media files, statistics (from `tally` when given, else
    // from the notes). `pathCanonical`: the caller knows the "trackbase_path" label to be the
    // file's canonical path.
    // A track whose pitches span more than an int holds is refused.
    bool validate(const NoteTally *tally = nullptr, bool pathCanonical = false);
    // `range` is held at the largest int when the pitches span more.
    void updateStatistics(const NoteTally *tally = nullptr);
    // The last note (line breaks excluded) with start <= beat < start + length, or null.
    QSharedPointer<Note> noteAt(int beat) const;

    QVariantMap toMap() const;
    static QSharedPointer<Track> fromMap(const QVariantMap &row);

    // Copies "title", "artist" and the other plain labels into their fields and reads
    // "gap", "bpm", "year" and "relative".
    void readLabelFields();

    QMap<QString, QString> labels;
    QList<QSharedPointer<Note>> notes;
    qint64 notesTotal = 0;
    qint64 notesGolden = 0;
    qint64 notesFreestyle = 0;
    qint64 beats = 0;
    QString title;
    QString audio;
    QString video;
    QString genre;
    QString edition;
    QString cover;
    QString creator;
    QString language;
    QString artist;
    QString background;
    QString path;
    QString directory;
    QString background_path;
    QString video_path;
    QString audio_path;
    QUrl videoUrl;
    QUrl audioUrl;
    bool videoReadable = false;
    bool backgroundReadable = false;
    bool parsed = false;
    bool is_inflated = false;
    bool is_partial = false;
    bool valid = false;
    QString error;
    QDateTime ctime;
    QDateTime mtime;
    qint64 fsize = 0;
    double gap = 0.0;
    double duration = 0.0;
    double bpm = 0.0;
    bool relative = false;
    int artist_id = 0;
    int genre_id = 0;
    int low = 0;
    int high = 0;
    int range = 0;
    int octaveBase = 0;
    int year = 1900;
    int rating = 0;
    double speed = 0.0;
    qint64 mediaDuration = 0;
    QFileInfo fileInfo;
    QPixmap coverPixmap;
};

Q_DECLARE_METATYPE(QSharedPointer<Track>)

// The labels every song text file must carry, in the order they are checked.
const QStringList &requiredTrackLabels();

// Brings a track (a new one when null) to its fully parsed state; a failure stays in its error.
QSharedPointer<Track> parseTrack(QSharedPointer<Track> track);
