#pragma once

#include "media/AudioContext.h"
#include "media/ProcessorCharacter.h"

// Base of everything that renders or consumes blocks of audio.
class AudioNode {
public:
    virtual ~AudioNode() = default;
    // Renders into, or transforms in place, context.channels x context.frames samples.
    virtual void process(AudioContext &context) = 0;
    // The node's own character: the same object on every call.
    virtual const ProcessorCharacter &character() const = 0;
    virtual bool activate(bool active) { return active; }
};
