#pragma once

#include "tracker/engine/song/Position.h"

#include <QList>
#include <QString>
#include <memory>

class Song;
class SequencerTrack;
namespace kelt {
class Node;
}

// The song's timeline: one track per arranged node, and the song's Position.
// Every change taints the song.
class Sequencer {
public:
    // The largest step the window offers, in ticks.
    static constexpr int maxTicksPerStep = 256;
    // Cursor, markers and cells stay before this tick: a track's cell list (one entry per tick)
    // never needs more entries.
    static constexpr qint64 reachTicks = qint64(1) << 20;

    explicit Sequencer(const std::shared_ptr<Song> &song);

    void addTrack(const std::shared_ptr<kelt::Node> &node);
    // Swaps the track at index with the one delta places away.
    bool moveTrack(int index, int delta);
    // Puts the cursor on (column, step), scrolling to keep two rows of margin.
    bool moveCursorAbsolute(int column, qint64 step);
    // Puts the play position on tick, within the sequence markers.
    bool movePlayPositionAbsolute(qint64 tick);
    // Move a marker to the cursor and keep the others in order.
    bool setSequenceBegin();
    bool setSequenceEnd();
    bool setLoopBegin();
    void taint(const QString &reason) const;

    std::weak_ptr<Song> song; // owner; not kept alive by its sequencer
    QList<std::shared_ptr<SequencerTrack>> tracks;
    Position position;
};
