/*
 * Runs the wrapped processor first, then fades what it wrote toward silence or full level by
 * fadeStep per frame, keeping the reached gain for the next block.
 */
#include "tracker/engine/player/NodeGate.h"

#include "tracker/engine/processors/OutputProcessor.h"

#include <algorithm>

namespace {
// Full scale to nothing in 5 ms at 44.1 kHz, the rate the tracker's processors render at.
constexpr double fadeStep = 1.0 / 220.5;
} // namespace

NodeGate::NodeGate(std::shared_ptr<AudioNode> processor)
    : inner(std::move(processor)), output(std::dynamic_pointer_cast<OutputProcessor>(inner))
{
}

void NodeGate::process(AudioContext &context)
{
    inner->process(context);
    // At full gain with nothing to fade, the block passes untouched. A silent gate at zero gain
    // still runs the loop, because the processor writes fresh output every block.
    const double target = silent ? 0.0 : 1.0;
    if (gain == target && target == 1.0)
        return;
    if (!context.data)
        return;
    const uint64_t frames = context.frames;
    const uint64_t channels = std::max<uint64_t>(context.channels, 1);
    double level = gain;
    for (uint64_t i = 0; i < frames; ++i) {
        if (level < target)
            level = std::min(level + fadeStep, target);
        else if (level > target)
            level = std::max(level - fadeStep, target);
        for (uint64_t c = 0; c < channels; ++c)
            context.data[c * frames + i] *= level;
    }
    gain = level;
    if (output && frames > 0)
        output->level = context.data[frames - 1];
}
