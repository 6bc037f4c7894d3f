#pragma once

#include "media/Connection.h"
#include "tracker/engine/song/Node.h"

#include <memory>

class Cable;
class Song;

// A connection of the song graph, with the node graph editor's cable.
class Connection : public media::graph::Connection<kelt::Node> {
public:
    Connection(std::shared_ptr<kelt::Node> from, std::shared_ptr<kelt::Node> to);

    std::weak_ptr<Song> song; // owner; set by the graph
    std::shared_ptr<Cable> cable;
    bool cableStale = true;
};
