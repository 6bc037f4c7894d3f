/*
 * Keeps one track's cells as a list indexed by tick, each null (empty) or a shared Entry.
 * setPattern and setBreak write a single cell through put, which grows the list as needed.
 * insertEntries and removeEntries shift the later cells, and entryAtOrBefore scans backwards for
 * the nearest filled cell. Each public method takes a ThisPointerGuard on the track before
 * touching the list.
 */
#include "tracker/engine/song/SequencerTrack.h"

#include "appkit/ThisPointerGuard.h"

#include "appkit/Utilities.h"

#include <algorithm>

SequencerTrack::SequencerTrack(const std::shared_ptr<kelt::Node> &node)
    : uniqueID(randomId()), node(node)
{
}

void SequencerTrack::put(int index, std::shared_ptr<Entry> entry)
{
    // A negative index is ignored and changes no cell.
    if (index < 0)
        return;
    // Growing fills the gap with empty cells: put(5, e) on a 3-entry list resizes it to 6, leaves
    // cells 3 and 4 null, and stores e at 5.
    if (entries.size() <= index)
        entries.resize(qsizetype(index) + 1);
    entries[index] = std::move(entry);
}

void SequencerTrack::setPattern(int index, const std::shared_ptr<Pattern> &pattern)
{
    ThisPointerGuard guard(this);
    put(index, pattern ? std::make_shared<Entry>(Entry::TypePattern, pattern) : nullptr);
}

void SequencerTrack::setBreak(int index)
{
    ThisPointerGuard guard(this);
    put(index, std::make_shared<Entry>(Entry::TypeBreak, nullptr));
}

void SequencerTrack::insertEntries(int index, int count, const std::shared_ptr<Pattern> &pattern)
{
    ThisPointerGuard guard(this);
    if (index < 0 || count <= 0)
        return;
    // Past the last entry every cell is empty already: empty cells change nothing there.
    if (index >= entries.size() && !pattern)
        return;
    // The list is grown first so that index lies inside it before the insert.
    if (index >= entries.size())
        entries.resize(qsizetype(index) + qsizetype(count) + 1);
    QList<std::shared_ptr<Entry>> cells;
    cells.reserve(count);
    for (int i = 0; i < count; ++i)
        cells.append(pattern ? std::make_shared<Entry>(Entry::TypePattern, pattern) : nullptr);
    // Null cells are inserted first and the prepared cells are moved over them, so each inserted
    // cell holds its own Entry rather than a shared one.
    entries.insert(index, count, nullptr);
    std::move(cells.begin(), cells.end(), entries.begin() + index);
}

void SequencerTrack::removeEntries(int index, int count)
{
    ThisPointerGuard guard(this);
    if (index < 0 || index >= entries.size() || count <= 0)
        return;
    // The count is clipped to the cells that remain: with 4 entries, removeEntries(2, 10) removes
    // 2.
    entries.remove(index, std::min<qsizetype>(count, entries.size() - index));
}

std::shared_ptr<Entry> SequencerTrack::entryAtOrBefore(qint64 tick, qint64 *entryTick) const
{
    ThisPointerGuard guard(this);
    if (tick < 0 || entries.isEmpty())
        return nullptr;
    // The scan starts at tick or at the last cell, whichever is smaller: tick 100 on 10 entries
    // starts at 9. When no cell is filled, nullptr comes back and entryTick is left untouched.
    for (qsizetype i = std::min<qint64>(tick, entries.size() - 1); i >= 0; --i) {
        if (entries.at(i)) {
            if (entryTick)
                *entryTick = i;
            return entries.at(i);
        }
    }
    return nullptr;
}
