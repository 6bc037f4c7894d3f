/*
 * Song node holding one processor, made from the type ID by the processor factory, plus its
 * patterns, badges and colour. Input, output and type name come from the processor's character.
 * When no processor was made they fall back to false, false and "unknown". Every change
 * notification and addPattern taints the owning song through the weak link, and does nothing once
 * the song is gone. Name, mute and solo changes also drop the cached picture so it gets redrawn.
 */
#include "tracker/engine/song/Node.h"

#include "appkit/ThisPointerGuard.h"

#include "appkit/Utilities.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/song/Song.h"

#include <atomic>

namespace kelt {

namespace {
// Process-wide counter shared by every node. fetch_add hands out 0, 1, 2… in creation order, even
// across threads.
std::atomic<quint32> nodeSerials{0};

ToggleGlyph badge(const QString &letter)
{
    // 12 by 12 matches the default badgeSize.
    return ToggleGlyph(QSizeF(12, 12), letter, Qt::black, Qt::white, Qt::white, Qt::transparent);
}
} // namespace

Node::Node(const std::shared_ptr<Song> &song, const QString &name, const QString &typeID,
           QPointF pos)
    : GraphNode(name, randomId(), pos), song(song), serial(nodeSerials.fetch_add(1)),
      muteBadge(badge(QStringLiteral("M"))), soloBadge(badge(QStringLiteral("S"))),
      inputBadge(badge(QStringLiteral("I"))), outputBadge(badge(QStringLiteral("O"))),
      color(goldenRatioColor(0)), processorPtr(ProcessorFactory::instance().create(typeID))
{
}

Node::~Node()
{
    // Patterns are released before the processor.
    patterns.clear();
    processorPtr.reset();
}

bool Node::hasInput() const
{
    ThisPointerGuard guard(this);
    return processorPtr && processorPtr->character().takesAudioInput;
}

bool Node::hasOutput() const
{
    ThisPointerGuard guard(this);
    return processorPtr && processorPtr->character().givesAudioOutput;
}

QString Node::typeName() const
{
    ThisPointerGuard guard(this);
    return processorPtr ? processorPtr->character().typeID : QStringLiteral("unknown");
}

void Node::taint(const QString &reason) const
{
    ThisPointerGuard guard(this);
    if (const std::shared_ptr<Song> owner = song.lock())
        owner->taint(reason);
}

void Node::nameChanged()
{
    ThisPointerGuard guard(this);
    image = QPixmap();
    taint(QStringLiteral("setName"));
}

void Node::posChanged()
{
    ThisPointerGuard guard(this);
    // Only the position changed here, so the cached picture is kept and only the song is tainted.
    taint(QStringLiteral("setPos"));
}

void Node::muteChanged()
{
    ThisPointerGuard guard(this);
    image = QPixmap();
    taint(QStringLiteral("setMute"));
}

void Node::soloChanged()
{
    ThisPointerGuard guard(this);
    image = QPixmap();
    taint(QStringLiteral("setSolo"));
}

QRectF Node::rect() const
{
    ThisPointerGuard guard(this);
    // Centred on pos: pos (100, 50) with size 40×20 spans (80, 40) to (120, 60).
    return QRectF(pos.x() - size.width() / 2.0, pos.y() - size.height() / 2.0, size.width(),
                  size.height());
}

void Node::addPattern(const std::shared_ptr<Pattern> &pattern)
{
    ThisPointerGuard guard(this);
    patterns.append(pattern);
    taint(QStringLiteral("addPattern"));
}

std::shared_ptr<Pattern> Node::patternById(const QString &id) const
{
    ThisPointerGuard guard(this);
    // Null entries are skipped. With duplicate IDs the earliest pattern is returned.
    for (const std::shared_ptr<Pattern> &p : patterns)
        if (p && p->uniqueID == id)
            return p;
    return nullptr;
}

bool Node::hasPatternNamed(const QString &name) const
{
    ThisPointerGuard guard(this);
    // A name check only; it returns true on the first non-null pattern with that name.
    for (const std::shared_ptr<Pattern> &p : patterns)
        if (p && p->name == name)
            return true;
    return false;
}

std::shared_ptr<AudioNode> audioNodeOf(const Node &node)
{
    // The render plan builder sees the processor as an AudioNode.
    return node.processor();
}

} // namespace kelt
