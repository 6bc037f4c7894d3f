#pragma once

#include "media/AudioNode.h"
#include "media/GraphNode.h"

#include <memory>

namespace media::audio {

// A graph node that wraps one AudioNode (test-tone and jingle graphs).
class Node : public media::graph::GraphNode {
public:
    Node(const QString &name, std::shared_ptr<AudioNode> audioNode)
        : GraphNode(name), audioNode(std::move(audioNode))
    {
    }
    ~Node() override { audioNode.reset(); }

    bool hasInput() const override { return audioNode && audioNode->character().takesAudioInput; }
    bool hasOutput() const override { return audioNode && audioNode->character().givesAudioOutput; }
    QString typeName() const override
    {
        return audioNode ? audioNode->character().typeID : QStringLiteral("none");
    }

    std::shared_ptr<AudioNode> audioNode;
};

// The render plan builder reaches a node's AudioNode through this function (found by ADL).
inline std::shared_ptr<AudioNode> audioNodeOf(const Node &node) { return node.audioNode; }

} // namespace media::audio
