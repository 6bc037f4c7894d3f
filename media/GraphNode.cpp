/*
 * Gives nodes their IDs and change hooks: IDs join a process-wide atomic counter with the current
 * clock, and each setter stores and calls its virtual hook only when the value really differs.
 */
#include "media/GraphNode.h"

#include <QDateTime>
#include <atomic>

namespace media::graph {

namespace {
// Atomic so concurrent generateId() calls each draw a distinct counter.
std::atomic<int32_t> nodeCounter{0};
}

QString GraphNode::generateId()
{
    const int32_t n = nodeCounter.fetch_add(1);
    return QStringLiteral("node_%1_%2").arg(n).arg(QDateTime::currentMSecsSinceEpoch());
}

// An empty uniqueID asks for a generated one.
GraphNode::GraphNode(const QString &name, const QString &uniqueID, QPointF pos)
    : name(name), uniqueID(uniqueID.isEmpty() ? generateId() : uniqueID), pos(pos)
{
}

void GraphNode::setName(const QString &value)
{
    // Assigning the current value does not call the hook.
    if (value == name)
        return;
    name = value;
    nameChanged();
}

void GraphNode::setPos(QPointF value)
{
    if (value == pos)
        return;
    pos = value;
    posChanged();
}

void GraphNode::setMute(bool value)
{
    if (value == mute)
        return;
    mute = value;
    muteChanged();
}

void GraphNode::setSolo(bool value)
{
    if (value == solo)
        return;
    solo = value;
    soloChanged();
}

} // namespace media::graph
