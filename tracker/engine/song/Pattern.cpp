/*
 * Pattern storage: rows sit in a list indexed by row number, and slots never written stay null.
 * Writing a row past the end grows both the list and the length. neutralRow builds a default row
 * from the owning node's processor schema. It returns null with a warning when the node is gone,
 * it has no processor, or there is no schema.
 */
#include "tracker/engine/song/Pattern.h"

#include "appkit/ThisPointerGuard.h"

#include "appkit/Utilities.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/processors/Processor.h"

#include <QDebug>

Pattern::Pattern(const QString &name, const std::shared_ptr<kelt::Node> &node, int length)
    : length(length < 1 ? 16 : length), node(node), name(name), uniqueID(randomId())
{
}

void Pattern::setRow(int index, const std::shared_ptr<Row> &row)
{
    ThisPointerGuard guard(this);
    if (index < 0) {
        qWarning() << "Trying to set row on index below zero" << index;
        return;
    }
    // Gaps up to index are filled with null rows.
    if (rows.size() <= index)
        rows.resize(qsizetype(index) + 1);
    // Length 16 and setRow(20, …) give 21 rows and a length of 21. Writing inside the length
    // leaves the length as it is.
    if (index >= length)
        length = index + 1;
    rows[index] = row;
}

std::shared_ptr<Row> Pattern::row(int index) const
{
    ThisPointerGuard guard(this);
    if (index < 0 || index >= rows.size())
        return nullptr;
    return rows.at(index);
}

std::shared_ptr<Row> Pattern::neutralRow() const
{
    ThisPointerGuard guard(this);
    const std::shared_ptr<kelt::Node> owner = node.lock();
    if (!owner) {
        qWarning() << "No node, cant make neutral row";
        return nullptr;
    }
    const std::shared_ptr<Processor> processor = owner->processor();
    const Schema::Ptr schema = processor ? processor->schema() : nullptr;
    if (!schema) {
        qWarning() << "No schema, cant make neutral row";
        return nullptr;
    }
    auto result = std::make_shared<Row>();
    // A negative lane count reserves and writes no track values.
    result->reserve(schema->nodeParameters.size() + qsizetype(std::max(lanes, 0)) * schema->trackParameters.size());
    int index = 0;
    auto put = [&](const ParameterSchema::Ptr &p) {
        // A null parameter entry still takes its slot, holding 0, so later values keep their
        // schema positions.
        const quint32 neutral = p ? p->neutral : 0;
        // Values are appended in order, so the fill never shows. Two node parameters and two lanes
        // of three track parameters give an 8-value row.
        setRowValue(*result, index++, neutral, neutral);
    };
    for (const ParameterSchema::Ptr &p : schema->nodeParameters)
        put(p);
    for (int lane = 0; lane < lanes; ++lane)
        for (const ParameterSchema::Ptr &p : schema->trackParameters)
            put(p);
    return result;
}
