#pragma once

#include <QList>
#include <QPainterPath>
#include <memory>

class Connection;
struct CablePoint;

// The drawn route of one connection of the song graph: points from the source node's centre
// to the destination node's centre. The connection owns its cable; the cable only refers to
// the connection, so a deleted connection is released with its cable.
class Cable {
public:
    // Moves to the first point's position and draws a straight line to each following one.
    QPainterPath path() const;

    QList<std::shared_ptr<CablePoint>> points;
    std::weak_ptr<Connection> connection;
};
