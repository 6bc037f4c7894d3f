/*
 * Builds a song-graph connection from two nodes. song stays empty, cable stays null and cableStale
 * stays true until the caller sets them.
 */
#include "tracker/engine/song/Connection.h"

Connection::Connection(std::shared_ptr<kelt::Node> from, std::shared_ptr<kelt::Node> to)
    : media::graph::Connection<kelt::Node>(std::move(from), std::move(to))
{
}
