#pragma once

#include "tracker/engine/player/ProcessorContext.h"

#include <cstdint>

class Position;
class Song;

namespace kelt {

// The processing context the player hands through the render plan. Queries on a position with a
// zero tick or step size answer 0 instead of dividing by zero.
class Context : public ProcessorContext {
public:
    int ticksPerStep() const override;
    int samplesPerTick() const override;
    bool isPlaying() const override;
    bool isLooping() const override;
    bool isRecording() const override;
    int playStep() const override;
    int playTick() const override;
    int playSample() const override;
    int sequenceStep() const override;
    int valueA() const override { return int(m_valueA); }
    int valueB() const override { return int(m_valueB); }

    Song *song = nullptr;
    Position *position = nullptr;
    int64_t m_valueA = 0;
    int64_t m_valueB = 0;
    int64_t blockFrames = 0;
};

} // namespace kelt
