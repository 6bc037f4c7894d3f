#pragma once

#include "appkit/ToggleGlyph.h"
#include "media/GraphNode.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <memory>

class AudioNode;
class Pattern;
class Processor;
class Song;

namespace kelt {

// A song node: one processor and the node's patterns. Needs a QGuiApplication
// (its badges are rendered pictures).
class Node : public media::graph::GraphNode {
public:
    Node(const std::shared_ptr<Song> &song, const QString &name, const QString &typeID, QPointF pos);
    ~Node() override;

    bool hasInput() const override;
    bool hasOutput() const override;
    QString typeName() const override;
    void nameChanged() override;
    void posChanged() override;
    void muteChanged() override;
    void soloChanged() override;

    std::shared_ptr<Processor> processor() const { return processorPtr; }
    // size centred on pos
    QRectF rect() const;
    void addPattern(const std::shared_ptr<Pattern> &pattern);
    std::shared_ptr<Pattern> patternById(const QString &id) const;
    bool hasPatternNamed(const QString &name) const;

    std::weak_ptr<Song> song; // owner; not kept alive by its nodes
    quint32 serial = 0;
    QList<std::shared_ptr<Pattern>> patterns;
    QPixmap image; // the node graph editor's cached picture
    int badgeSize = 12;
    ToggleGlyph muteBadge;
    ToggleGlyph soloBadge;
    ToggleGlyph inputBadge;
    ToggleGlyph outputBadge;
    QColor color;
    // A tap listens to the song without being part of it (the connection scope's node): the
    // song file leaves it out, with its connections.
    bool tap = false;

private:
    void taint(const QString &reason) const;

    std::shared_ptr<Processor> processorPtr;
};

// The render plan builder reaches a node's processor through this (found by ADL).
std::shared_ptr<AudioNode> audioNodeOf(const Node &node);

} // namespace kelt
