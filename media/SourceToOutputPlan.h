#pragma once

// The render plan of the smallest graph there is: one source feeding one output node, as the
// test tones and the jingle player use it. Built once per device set-up, never per block.

#include "media/RenderPlan.h"

#include <QString>
#include <memory>

class AudioNode;

namespace media::audio {

std::shared_ptr<RenderPlan> sourceToOutputPlan(const QString &sourceName, std::shared_ptr<AudioNode> source,
                                               const QString &outputName, std::shared_ptr<AudioNode> output);

} // namespace media::audio
