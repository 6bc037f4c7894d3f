/*
 * Turns a cable's points into a polyline path. Null points are skipped, so the first non-null
 * point starts the path, and having none gives an empty path.
 */
#include "tracker/editors/Cable.h"

#include "tracker/editors/CablePoint.h"

QPainterPath Cable::path() const
{
    QPainterPath result;
    bool first = true;
    for (const std::shared_ptr<CablePoint> &point : points) {
        if (!point)
            continue;
        if (first)
            result.moveTo(point->position);
        else
            result.lineTo(point->position);
        first = false;
    }
    return result;
}
