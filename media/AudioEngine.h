#pragma once

#include "media/AudioBuffer.h"
#include "media/AudioContext.h"
#include "media/RenderPlan.h"

#include <QMutex>
#include <QThreadPool>
#include <atomic>
#include <memory>

// Executes the current render plan once per block and averages its outputs.
class AudioEngine {
public:
    AudioEngine();
    ~AudioEngine();

    // Replaces the plan (null is accepted) and returns the new generation.
    uint32_t setPlan(std::shared_ptr<RenderPlan> plan);
    // Renders output.sampleCount frames of the current plan into `output`.
    void process(AudioContext &context, AudioBuffer &output);
    // Lays the current plan's buffers out for blocks of up to `frames` frames now, so that
    // rendering shorter pieces of such a block first never lays them out again later.
    void reserve(uint64_t frames);

    uint32_t generation() const { return m_generation.load(); }

private:
    static void layOut(RenderPlan &plan, uint64_t frames);
    static void setFrames(RenderPlan &plan, uint64_t frames);

    QThreadPool m_pool;
    QMutex m_mutex;
    std::shared_ptr<RenderPlan> m_plan;
    std::atomic<uint32_t> m_generation{0};
};
