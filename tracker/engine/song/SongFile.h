#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QDataStream;
class Song;

// The song file: "LUMO", version 1, a compression flag and the (normally compressed) payload.
inline constexpr char MAGIC[] = "LUMO";
inline constexpr quint32 SONG_FILE_VERSION = 1;

// Writes the whole file or nothing: on any failure the old file stays as it was, the song stays
// tainted and `error` (when given) says why.
bool saveSong(const std::shared_ptr<Song> &song, const QString &path, QString *error = nullptr);
// Reads a file into the song only when all of it checked out; a damaged or unreadable file
// leaves the song unchanged and `error` (when given) says why. Numbers beyond what the program
// edits are brought within reach; `changes` (when given) gets a sentence for each.
bool loadSong(const std::shared_ptr<Song> &song, const QString &path, QString *error = nullptr,
              QStringList *changes = nullptr);
// The payload alone.
void writeSong(QDataStream &stream, const std::shared_ptr<Song> &song);
// Returns false (song unchanged) when the payload is damaged or names an unknown processor.
bool readSong(QDataStream &stream, const std::shared_ptr<Song> &song);
