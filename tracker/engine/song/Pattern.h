#pragma once

#include "tracker/engine/song/Row.h"

#include <QList>
#include <QString>
#include <memory>

namespace kelt {
class Node;
}

// Named rows of parameter values belonging to one node.
class Pattern {
public:
    // The longest pattern the editors make (the pattern dialog's limit).
    static constexpr int maxLength = 9999;

    // A length below 1 gives 16 rows.
    Pattern(const QString &name, const std::shared_ptr<kelt::Node> &node, int length);

    // Stores row at index, growing the row list (with null rows) and the length as needed.
    void setRow(int index, const std::shared_ptr<Row> &row);
    // The row at index, or null (never written or outside the list).
    std::shared_ptr<Row> row(int index) const;
    // Every node parameter's neutral, then every track parameter's neutral once per lane.
    std::shared_ptr<Row> neutralRow() const;

    QList<std::shared_ptr<Row>> rows;
    int length = 16;
    int lanes = 1;
    std::weak_ptr<kelt::Node> node; // owner; not kept alive by its patterns
    QString name;
    QString uniqueID;
};
