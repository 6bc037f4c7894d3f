#pragma once

#include "media/AudioContext.h"

// A block with the song's timing, for processors that want to know it.
class ProcessorContext : public AudioContext {
public:
    virtual int ticksPerStep() const = 0;
    virtual int samplesPerTick() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isLooping() const = 0;
    virtual bool isRecording() const = 0;
    virtual int playStep() const = 0;
    virtual int playTick() const = 0;
    virtual int playSample() const = 0;
    virtual int sequenceStep() const = 0;
    virtual int valueA() const = 0;
    virtual int valueB() const = 0;
};
