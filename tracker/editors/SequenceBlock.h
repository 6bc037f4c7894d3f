#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// A rectangle of sequencer cells as the sequence clipboard carries it: the first track column,
// the node id of each copied track, the first step and the cells row by row. Any program can
// offer such a block, so read() checks every field and every count before it gives one back.
struct SequenceBlock {
    struct Cell {
        bool present = false;
        qint32 type = 0;
        bool hasPattern = false;
        QString patternId;
    };

    QByteArray write() const;
    // The block, or nothing when the bytes are damaged, inconsistent or declare counts the bytes
    // cannot hold.
    static std::optional<SequenceBlock> read(const QByteArray &bytes);

    qint32 trackCount() const { return qint32(nodeIds.size()); }
    const Cell &cell(int row, int track) const { return cells.at(qsizetype(row) * nodeIds.size() + track); }

    qint32 firstTrack = 0;
    QStringList nodeIds;
    qint32 firstStep = 0;
    qint32 stepCount = 0;
    QList<Cell> cells; // stepCount x trackCount, row by row
};
