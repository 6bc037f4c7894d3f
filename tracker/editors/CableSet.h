#pragma once

#include <QList>
#include <memory>

class Cable;
class Graph;

// The node graph editor's cables: one per drawn connection, relaxed so that cables running near
// each other bow apart. A full rebuild relaxes them all together; an edit relaxes only the
// cables it changed, against the others as they lie. Main thread only.
class CableSet {
public:
    // Twenty passes in which the points of different cables push each other apart (only
    // pairs between 0.01 and 200 apart, NaN differences skipped); points move by their force
    // times their weight, so the ends stay put. Clears the connections' stale marks.
    void relax(double dt);
    // The same passes for the cables of moving only (all of them in this set): their points are
    // pushed by the points of every other cable of the set, which stay where they are. Clears
    // the stale marks of moving's connections only.
    void relax(double dt, const QList<std::shared_ptr<Cable>> &moving);

    double segmentLength = 20.0;
    double repulsion = 100.0;
    QList<std::shared_ptr<Cable>> cables;
    std::shared_ptr<Graph> graph;
};
