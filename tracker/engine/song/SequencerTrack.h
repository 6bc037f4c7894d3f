#pragma once

#include "tracker/engine/song/Entry.h"

#include <QList>
#include <QString>
#include <memory>

class Pattern;
namespace kelt {
class Node;
}

// One column of the sequencer: a cell per tick, each empty (null) or holding an entry.
// These operations do not taint the song; their callers do.
class SequencerTrack {
public:
    explicit SequencerTrack(const std::shared_ptr<kelt::Node> &node);

    // Cell index becomes a pattern entry, or empty for a null pattern; grows the list.
    void setPattern(int index, const std::shared_ptr<Pattern> &pattern);
    void setBreak(int index);
    // Inserts count cells at index (pattern entries, or empty for a null pattern).
    void insertEntries(int index, int count, const std::shared_ptr<Pattern> &pattern);
    void removeEntries(int index, int count);
    // The nearest non-empty cell at or before tick, with its index in entryTick.
    std::shared_ptr<Entry> entryAtOrBefore(qint64 tick, qint64 *entryTick = nullptr) const;

    QString uniqueID;
    QList<std::shared_ptr<Entry>> entries;
    std::weak_ptr<kelt::Node> node; // the node whose patterns the track plays; not kept alive

private:
    void put(int index, std::shared_ptr<Entry> entry);
};
