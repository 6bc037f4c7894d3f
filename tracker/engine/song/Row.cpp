/*
 * Writes one value of a row, padding any gap with fill. A 2-value row set at index 4 becomes 5
 * long, with fill at indices 2 and 3.
 */
#include "tracker/engine/song/Row.h"

void setRowValue(Row &row, int index, quint32 value, quint32 fill)
{
    if (index < 0)
        return;
    if (row.size() <= index)
        row.resize(qsizetype(index) + 1, fill);
    row[index] = value;
}
