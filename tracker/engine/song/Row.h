#pragma once

#include <QList>
#include <QtGlobal>

// One pattern row: the node parameter values in schema order, then the track
// parameter values of each lane. A row may be shorter; missing values are absent.
using Row = QList<quint32>;

// Sets element index, first growing the row to index + 1 with fill. A negative index does nothing.
void setRowValue(Row &row, int index, quint32 value, quint32 fill);
