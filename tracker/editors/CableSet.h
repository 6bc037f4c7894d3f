#pragma once

#include <QList>
#include <memory>

class Cable;
class Graph;

// The node graph editor's cables: one per drawn connection, rebuilt after every edit and
// relaxed once, so that cables running near each other bow apart. Main thread only.
class CableSet {
public:
    // Twenty passes in which the points of different cables push each other apart (only
    // pairs between 0.01 and 200 apart, NaN differences skipped); points move by their force
    // times their weight, so the ends stay put. Clears the connections' stale marks.
    void relax(double dt);

    double segmentLength = 20.0;
    double repulsion = 100.0;
    QList<std::shared_ptr<Cable>> cables;
    std::shared_ptr<Graph> graph;
};
