#pragma once

#include "karaoke/library/Track.h"

#include <QFileInfo>
#include <QSharedPointer>
#include <QString>

// Reads one song text file into a Track. Reentrant: one parser object per parse.
class TrackParser {
public:
    // Song text files above this size are refused rather than read into memory.
    static constexpr qint64 maxFileSize = 8 * 1024 * 1024;

    // The filled track, null on failure (see `error`), or the given track untouched when the
    // file is no song text file. A null track makes the parser create one. The partial mode
    // reads the labels only; the full mode also reads the notes and validates the track.
    QSharedPointer<Track> parse(const QFileInfo &file, QSharedPointer<Track> track, bool partial);

    QString error;
    // The file's canonical path when the caller knows it already; empty: the parse resolves it.
    QString canonicalPath;
    // The full mode keeps every note; without, it only counts them for the track's statistics,
    // which is all the library scan needs.
    bool keepNotes = true;
};
