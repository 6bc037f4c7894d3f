#include "media/RunOnNodeThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace media::audio {

namespace {

// One call's hand-over between the caller and the node thread.
struct Call {
    enum class State { Queued, Running, Done, Cancelled };
    std::mutex mutex;
    std::condition_variable finished;
    State state = State::Queued;
    std::function<void()> work;
};

} // namespace

bool runOnNodeThread(QObject *node, std::function<void()> work, int deadlineMs)
{
    if (!node || !work)
        return false;
    QThread *thread = node->thread();
    if (!thread || thread == QThread::currentThread()) {
        work();
        return true;
    }
    if (!thread->isRunning()) {
        qWarning("runOnNodeThread: the node thread is not running, skipping...");
        return false;
    }
    auto call = std::make_shared<Call>();
    {
        // Handed over under the call's own lock: the node thread takes it before the work runs,
        // so the hand-over is visible to the thread sanitizer too (Qt's event queue is not).
        const std::lock_guard<std::mutex> lock(call->mutex);
        call->work = std::move(work);
    }
    const bool queued = QMetaObject::invokeMethod(node, [call] {
        {
            const std::lock_guard<std::mutex> lock(call->mutex);
            if (call->state == Call::State::Cancelled)
                return;
            call->state = Call::State::Running;
        }
        call->work();
        {
            const std::lock_guard<std::mutex> lock(call->mutex);
            call->state = Call::State::Done;
        }
        call->finished.notify_all();
    }, Qt::QueuedConnection);
    if (!queued)
        return false;
    std::unique_lock<std::mutex> lock(call->mutex);
    if (call->finished.wait_for(lock, std::chrono::milliseconds(std::max(deadlineMs, 0)),
                                [&] { return call->state == Call::State::Done; }))
        return true;
    if (call->state == Call::State::Queued)
        call->state = Call::State::Cancelled;
    return false;
}

} // namespace media::audio
