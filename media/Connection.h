#pragma once

#include <memory>

namespace media::graph {

// A directed edge of a Graph: audio flows from `from` into `to`.
template <typename NodeT>
class Connection {
public:
    Connection(std::shared_ptr<NodeT> from, std::shared_ptr<NodeT> to)
        : from(std::move(from)), to(std::move(to))
    {
    }
    virtual ~Connection()
    {
        to.reset();
        from.reset();
    }

    std::shared_ptr<NodeT> from;
    std::shared_ptr<NodeT> to;
};

} // namespace media::graph
