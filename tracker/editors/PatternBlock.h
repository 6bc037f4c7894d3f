#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// A block of pattern cells as the pattern clipboard carries it under "application/x-kelt-pattern":
// the source processor's id, one header per value index and the cells row by row. Any program
// can offer such a block, so read() checks every field and every count before it gives one back.
struct PatternBlock {
    struct Header {
        QString name;
        qint32 valueType = 0;
        bool isNodeParameter = false;
        qint32 index = 0;
        qint32 column = 0;
    };
    struct Cell {
        bool present = false;
        quint32 value = 0;
    };

    static const QString mimeType;

    QByteArray write() const;
    // The block, or nothing when the bytes are damaged or counts exceed what the bytes can hold.
    static std::optional<PatternBlock> read(const QByteArray &bytes);

    const Cell &cell(int row, int column) const { return cells.at(qsizetype(row) * headers.size() + column); }

    QString source;
    qint32 rowCount = 0;
    QList<Header> headers;
    QList<Cell> cells; // rowCount x headers.size(), row by row
};
