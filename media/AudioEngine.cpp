/*
 * Runs a shared render plan once per block: process() takes the current plan under the mutex, lays
 * its buffers out for the block's frame count, runs its operations in order, then averages the
 * plan's outputs into the caller's buffer. Every plan buffer and the plan's output buffer live in
 * one growing byte arena, each at a 32-byte boundary. setPlan() swaps the plan and bumps the
 * generation; reserve() grows the layout ahead of time.
 */
#include "media/AudioEngine.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>
#include <cstring>

namespace {
constexpr uint64_t kAlign = 32;

// Rounds up to a multiple of kAlign: 100 becomes 128, and 128 stays 128.
uint64_t roundUp(uint64_t n)
{
    return (n + kAlign - 1) / kAlign * kAlign;
}
} // namespace

AudioEngine::AudioEngine() : m_plan(std::make_shared<RenderPlan>())
{
    m_pool.setObjectName(QStringLiteral("Vantor.mediacore.audio-engine"));
    m_pool.setMaxThreadCount(QThread::idealThreadCount());
}

AudioEngine::~AudioEngine() = default;

uint32_t AudioEngine::setPlan(std::shared_ptr<RenderPlan> plan)
{
    QMutexLocker lock(&m_mutex);
    m_plan = std::move(plan);
    // Bumped under the same lock as the swap, so the returned generation matches this plan; the
    // first call returns 1.
    return ++m_generation;
}

void AudioEngine::layOut(RenderPlan &plan, uint64_t frames)
{
    plan.maxFrames = frames;
    // One kAlign of slack per buffer, output included, covers the up to 31 bytes each may skip to
    // reach a 32-byte boundary. Example: two stereo buffers at 256 frames need 96 + 2 × 4096 +
    // 2048 = 10336 bytes.
    uint64_t total = kAlign * uint64_t(plan.buffers.size() + 1);
    for (const auto &b : plan.buffers)
        total += roundUp(std::max<uint64_t>(b->channels, 1) * frames * sizeof(double));
    total += roundUp(frames * sizeof(double));

    const qsizetype before = plan.arena.size();
    // The arena only grows, and resizing may move it, so every buffer is placed again below, even
    // when the size did not change.
    if (qsizetype(total) > before)
        plan.arena.resize(qsizetype(total), '\0');
    qDebug() << "Re-sized optimized buffer from" << before << "to" << plan.arena.size() << "("
             << frames << " frames," << plan.buffers.size() << " input buffers + 1 output)";

    auto base = reinterpret_cast<uintptr_t>(plan.arena.data());
    uintptr_t pos = base;
    auto place = [&](AudioBuffer &b) {
        pos = (pos + kAlign - 1) / kAlign * kAlign;
        b.borrow(reinterpret_cast<double *>(pos), frames);
        pos += roundUp(std::max<uint64_t>(b.channels, 1) * frames * sizeof(double));
    };
    for (const auto &b : plan.buffers)
        place(*b);
    place(plan.outputBuffer);
    plan.currentFrames = frames;
}

// Every block renders exactly the frames it was asked for, also after a longer block.
void AudioEngine::setFrames(RenderPlan &plan, uint64_t frames)
{
    // Data pointers stay where layOut() put them; regions sized for maxFrames hold any shorter
    // block.
    for (const auto &b : plan.buffers) {
        b->frames = frames;
        b->sampleCount = b->channels * frames;
    }
    plan.currentFrames = frames;
}

void AudioEngine::reserve(uint64_t frames)
{
    std::shared_ptr<RenderPlan> plan;
    {
        QMutexLocker lock(&m_mutex);
        plan = m_plan;
    }
    if (plan && frames > plan->maxFrames)
        layOut(*plan, frames);
}

void AudioEngine::process(AudioContext &context, AudioBuffer &output)
{
    std::shared_ptr<RenderPlan> plan;
    {
        QMutexLocker lock(&m_mutex);
        // Copied under the lock: a setPlan() during this block keeps the old plan alive until the
        // block ends, and the new plan is used from the next block.
        plan = m_plan;
    }
    if (!plan)
        return;

    const uint64_t frames = output.sampleCount;
    // Example: with maxFrames 512, a 256-frame block only resets counts, and a 1024-frame block
    // lays everything out again.
    if (frames > plan->maxFrames)
        layOut(*plan, frames);
    else if (frames != plan->currentFrames)
        setFrames(*plan, frames);

    for (const auto &op : plan->operations) {
        const auto &buffers = op->buffers;
        switch (op->type) {
        case RenderOpType::CLEAR:
            for (const auto &b : buffers)
                std::memset(b->data, 0, b->sampleCount * sizeof(double));
            break;
        case RenderOpType::COPY:
            // Buffer 0 is the source for COPY and the target for MIX; each other buffer takes part
            // only up to the shorter of the two sample counts.
            for (qsizetype i = 1; i < buffers.size(); ++i) {
                const uint64_t n = std::min(buffers[0]->sampleCount, buffers[i]->sampleCount);
                std::memcpy(buffers[i]->data, buffers[0]->data, n * sizeof(double));
            }
            break;
        case RenderOpType::MIX:
            for (qsizetype i = 1; i < buffers.size(); ++i) {
                const uint64_t n = std::min(buffers[0]->sampleCount, buffers[i]->sampleCount);
                double *__restrict dst = buffers[0]->data;
                const double *__restrict src = buffers[i]->data;
                for (uint64_t s = 0; s < n; ++s)
                    dst[s] += src[s];
            }
            break;
        case RenderOpType::PROCESS:
            for (const auto &b : buffers) {
                context.data = b->data;
                context.frames = b->frames;
                context.channels = b->channels;
                for (const auto &node : op->nodes)
                    node->process(context);
            }
            break;
        case RenderOpType::NOOP:
            break;
        }
    }

    double *__restrict out = output.data;
    std::fill(out, out + output.sampleCount, 0.0);
    if (plan->outputs.isEmpty())
        return;
    for (const auto &b : plan->outputs) {
        const uint64_t n = std::min(output.sampleCount, b->sampleCount);
        const double *__restrict src = b->data;
        for (uint64_t s = 0; s < n; ++s)
            out[s] += src[s];
    }
    // Averages rather than sums: two outputs holding 0.6 and 0.2 at one sample give 0.4.
    const double scale = 1.0 / double(plan->outputs.size());
    for (uint64_t s = 0; s < output.sampleCount; ++s)
        out[s] *= scale;
}
