/*
 * Turns a block of copied pattern cells into QDataStream bytes and parses such bytes back. write
 * emits the source id, row count and header count, each header's five fields, then each cell as a
 * presence flag followed by its value only when present. read follows the same order, checks the
 * stream status after each field, and compares every count against the bytes left before reserving
 * memory. As a result, short or inconsistent input gives nullopt instead of a partial block or an
 * oversized allocation.
 */
#include "tracker/editors/PatternBlock.h"

#include <QDataStream>
#include <QIODevice>

const QString PatternBlock::mimeType = QStringLiteral("application/x-kelt-pattern");

namespace {
// Fewest bytes of one header: a null text (4), the type (4), the flag (1), index and column (8).
constexpr qint64 minHeaderBytes = 17;
} // namespace

QByteArray PatternBlock::write() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << source << rowCount << qint32(headers.size());
    for (const Header &h : headers)
        out << h.name << h.valueType << h.isNodeParameter << h.index << h.column;
    for (const Cell &c : cells) {
        out << c.present;
        if (c.present)
            out << c.value;
    }
    return bytes;
}

std::optional<PatternBlock> PatternBlock::read(const QByteArray &bytes)
{
    QDataStream in(bytes);
    PatternBlock block;
    qint32 columnCount = 0;
    // Bytes not yet consumed, measured from the stream device's current position.
    auto left = [&] { return qint64(bytes.size()) - in.device()->pos(); };
    in >> block.source;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    in >> block.rowCount;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    in >> columnCount;
    // Each header needs at least minHeaderBytes, so 100 bytes left allow at most 5 columns; larger
    // counts are rejected before reserve.
    if (in.status() != QDataStream::Ok || block.rowCount < 0 || columnCount < 0
        || columnCount > left() / minHeaderBytes)
        return std::nullopt;
    block.headers.reserve(columnCount);
    for (qint32 i = 0; i < columnCount; ++i) {
        Header h;
        in >> h.name;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        in >> h.valueType;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        in >> h.isNodeParameter;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        in >> h.index;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        in >> h.column;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        block.headers.append(h);
    }
    // With no columns no cells are read, and the block keeps whatever rowCount was stored.
    if (columnCount == 0)
        return block;
    // Every cell takes at least its one presence byte.
    if (qint64(block.rowCount) * columnCount > left())
        return std::nullopt;
    block.cells.reserve(qsizetype(block.rowCount) * columnCount);
    // The product is taken in qint64 so a large rowCount times columnCount cannot overflow int.
    for (qint64 i = 0; i < qint64(block.rowCount) * columnCount; ++i) {
        Cell c;
        in >> c.present;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        // A value follows only a set presence flag, matching write.
        if (c.present) {
            in >> c.value;
            if (in.status() != QDataStream::Ok)
                return std::nullopt;
        }
        block.cells.append(c);
    }
    return block;
}
