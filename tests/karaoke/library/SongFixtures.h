#pragma once

// Small song folders for the karaoke library tests.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace songs {

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

// A complete song text: labels, `notes` note lines with a line break every four notes.
inline QByteArray songText(const QString &title, const QString &artist, int notes = 8,
                           const QString &extraLabels = QString())
{
    QString text = QStringLiteral("#TITLE:%1\n#ARTIST:%2\n#MP3:song.mp3\n#BACKGROUND:bg.jpg\n#BPM:300\n#GAP:1200\n")
                       .arg(title, artist);
    text += extraLabels;
    int beat = 0;
    for (int i = 0; i < notes; ++i) {
        text += QStringLiteral(": %1 3 %2 la%3\n").arg(beat).arg(60 + i % 7).arg(i);
        beat += 4;
        if (i % 4 == 3)
            text += QStringLiteral("- %1\n").arg(beat++);
    }
    text += QStringLiteral("E\n");
    return text.toUtf8();
}

// Writes <root>/<folder>/song.txt with its audio and background files; returns the text path.
inline QString writeSong(const QString &root, const QString &folder, const QString &title,
                         const QString &artist = QStringLiteral("Artist"), int notes = 8)
{
    const QString dir = root + QLatin1Char('/') + folder;
    const QString path = dir + QStringLiteral("/song.txt");
    if (!writeFile(path, songText(title, artist, notes)) || !writeFile(dir + QStringLiteral("/song.mp3"), "ID3")
        || !writeFile(dir + QStringLiteral("/bg.jpg"), "JPG"))
        return {};
    return QFileInfo(path).canonicalFilePath();
}

// Moves the file's modification time by `seconds`.
inline bool touch(const QString &path, int seconds)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QDateTime when = QFileInfo(path).lastModified().addSecs(seconds);
    return file.setFileTime(when, QFileDevice::FileModificationTime);
}

} // namespace songs
