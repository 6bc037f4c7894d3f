/*
 * Turns a SequenceBlock into bytes with QDataStream and back again. The layout is the first track
 * and the track count, one id per track, the first step and the step count, then one cell per step
 * and track in row order. Each cell is a presence flag and, when present, its type and pattern
 * flag, plus a pattern id when that flag is set. read() checks every declared count against the
 * bytes still unread before it reserves or loops, so a short buffer cannot force a large
 * allocation.
 */
#include "tracker/editors/SequenceBlock.h"

#include "tracker/engine/song/Entry.h"

#include <QDataStream>
#include <QIODevice>

namespace {

// Fewest bytes of a text in the stream: its 32-bit length.
constexpr qint64 minTextBytes = 4;

// Counts the bytes after the stream's current read position; the count checks below compare
// declared sizes against it.
qint64 bytesLeft(const QDataStream &in, const QByteArray &bytes)
{
    return qint64(bytes.size()) - in.device()->pos();
}

// Reads a text whose length the remaining bytes can hold; false otherwise.
bool readText(QDataStream &in, const QByteArray &bytes, QString &text)
{
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok)
        return false;
    // QDataStream stores a QString's length in bytes of UTF-16, so an odd value cannot be a text,
    // and 0xFFFFFFFF marks a null string with no bytes after it. Example: a length of 10 with 6
    // bytes left is refused before anything is allocated.
    if (length != 0xFFFFFFFFu && (length % 2 != 0 || qint64(length) > bytesLeft(in, bytes)))
        return false;
    // Steps back over the length just read, so QString's own stream operator reads the length and
    // the characters together.
    in.device()->seek(in.device()->pos() - 4);
    in >> text;
    return in.status() == QDataStream::Ok;
}

template <typename T>
bool readValue(QDataStream &in, T &value)
{
    in >> value;
    return in.status() == QDataStream::Ok;
}

} // namespace

QByteArray SequenceBlock::write() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The count comes from nodeIds, so it always agrees with the ids written after it.
    out << firstTrack << trackCount();
    for (const QString &id : nodeIds)
        out << id;
    out << firstStep << stepCount;
    // Each absent cell takes a single byte, which lets read() bound the cell count by the bytes
    // left.
    for (const Cell &c : cells) {
        out << c.present;
        if (!c.present)
            continue;
        out << c.type << c.hasPattern;
        if (c.hasPattern)
            out << c.patternId;
    }
    return bytes;
}

std::optional<SequenceBlock> SequenceBlock::read(const QByteArray &bytes)
{
    QDataStream in(bytes);
    SequenceBlock block;
    qint32 tracks = 0;
    // Each id needs at least its 4-byte length, so 40 remaining bytes allow at most 10 tracks.
    if (!readValue(in, block.firstTrack) || !readValue(in, tracks) || block.firstTrack < 0 || tracks < 0
        || tracks > bytesLeft(in, bytes) / minTextBytes)
        return std::nullopt;
    block.nodeIds.reserve(tracks);
    for (qint32 i = 0; i < tracks; ++i) {
        QString id;
        if (!readText(in, bytes, id))
            return std::nullopt;
        block.nodeIds.append(id);
    }
    if (!readValue(in, block.firstStep) || !readValue(in, block.stepCount) || block.firstStep < 0
        || block.stepCount < 0)
        return std::nullopt;
    // Every cell takes at least its one presence byte.
    const qint64 cellCount = qint64(block.stepCount) * tracks;
    // Example: 1000 steps by 8 tracks declares 8000 cells, so at least 8000 bytes must remain or
    // the block is refused before reserve().
    if (cellCount > bytesLeft(in, bytes))
        return std::nullopt;
    block.cells.reserve(qsizetype(cellCount));
    for (qint64 i = 0; i < cellCount; ++i) {
        Cell c;
        if (!readValue(in, c.present))
            return std::nullopt;
        if (c.present) {
            if (!readValue(in, c.type) || !readValue(in, c.hasPattern))
                return std::nullopt;
            // Types outside Entry's pattern-to-mute range are refused, and only a pattern entry
            // may carry a pattern id.
            if (c.type < Entry::TypePattern || c.type > Entry::TypeMute
                || (c.hasPattern && c.type != Entry::TypePattern))
                return std::nullopt;
            if (c.hasPattern && !readText(in, bytes, c.patternId))
                return std::nullopt;
        }
        block.cells.append(c);
    }
    // Bytes after the last cell mean the counts do not describe the data.
    if (!in.atEnd())
        return std::nullopt;
    return block;
}
