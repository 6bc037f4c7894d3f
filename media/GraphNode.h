/*
 * Base type of every graph node, with public name, ID, position, size and flag fields. Subclasses
 * answer the input, output and type queries, and receive the change hooks that the setters call
 * after a real change.
 */
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

namespace media::graph {

// Base of every node of a Graph.
class GraphNode {
public:
    // An empty uniqueID makes the constructor generate one.
    explicit GraphNode(const QString &name, const QString &uniqueID = QString(),
                       QPointF pos = QPointF(0, 0));
    virtual ~GraphNode() = default;

    // A bare node has neither side, so the queries default to false.
    virtual bool hasInput() const { return false; }
    virtual bool hasOutput() const { return false; }
    virtual QString typeName() const { return QStringLiteral("generic"); }
    virtual void nameChanged() {}
    virtual void posChanged() {}
    virtual void muteChanged() {}
    virtual void soloChanged() {}

    void setName(const QString &value);
    void setPos(QPointF value);
    void setMute(bool value);
    void setSolo(bool value);

    // "node_<counter>_<msecs since epoch>"; the counter is process-wide and starts at 0.
    static QString generateId();

    QString name;
    QString uniqueID;
    QPointF pos;
    QSizeF size{80, 44};
    bool mute = false;
    bool solo = false;
    // Has no setter or hook, so changing it notifies nothing.
    bool selected = false;
};

} // namespace media::graph
