#pragma once

#include "media/AudioBuffer.h"
#include "media/AudioNode.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

enum class RenderOpType { NOOP = 0, CLEAR = 1, COPY = 2, MIX = 3, PROCESS = 4 };

// One step of a render plan.
class RenderOp {
public:
    QString toString() const;

    RenderOpType type = RenderOpType::NOOP;
    QList<QString> names;
    QList<std::shared_ptr<AudioNode>> nodes;
    QList<std::shared_ptr<AudioBuffer>> buffers;
};

// A compiled graph: steps over numbered mono buffers whose samples live in one arena.
class RenderPlan {
public:
    void addOperation(const std::shared_ptr<RenderOp> &op);

    QList<std::shared_ptr<RenderOp>> operations;
    QList<std::shared_ptr<AudioBuffer>> buffers; // each buffer once
    QList<std::shared_ptr<AudioBuffer>> outputs;
    QByteArray arena;
    AudioBuffer outputBuffer;
    uint64_t maxFrames = 0;
    uint64_t currentFrames = 0; // frames the buffers render this block
};
