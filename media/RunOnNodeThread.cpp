#include "media/RunOnNodeThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <deque>
#include <mutex>
#include <unordered_map>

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

// Calls on their way to each node thread, in the order given. Qt's event queue carries only a
// wake-up that captures nothing: what that queue hands between threads is invisible to the thread
// sanitizer, this lock is not.
// Never destroyed: an abandoned node thread may still look here while the program ends.
struct Mail {
    std::mutex mutex;
    std::unordered_map<QThread *, std::deque<std::shared_ptr<Call>>> boxes;
};
Mail &mail()
{
    static Mail *const instance = new Mail;
    return *instance;
}

// On the node thread: runs the oldest call given to it that is still wanted.
void runNextCall()
{
    std::shared_ptr<Call> call;
    {
        const std::lock_guard<std::mutex> lock(mail().mutex);
        const auto box = mail().boxes.find(QThread::currentThread());
        if (box == mail().boxes.end())
            return;
        while (!box->second.empty() && !call) {
            std::shared_ptr<Call> next = std::move(box->second.front());
            box->second.pop_front();
            const std::lock_guard<std::mutex> callLock(next->mutex);
            if (next->state == Call::State::Queued) {
                next->state = Call::State::Running;
                call = std::move(next);
            }
        }
        if (box->second.empty())
            mail().boxes.erase(box);
    }
    if (!call)
        return;
    call->work();
    {
        const std::lock_guard<std::mutex> lock(call->mutex);
        call->state = Call::State::Done;
    }
    call->finished.notify_all();
}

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
    call->work = std::move(work);
    {
        const std::lock_guard<std::mutex> lock(mail().mutex);
        mail().boxes[thread].push_back(call);
    }
    const bool queued = QMetaObject::invokeMethod(node, [] { runNextCall(); }, Qt::QueuedConnection);
    if (!queued) {
        const std::lock_guard<std::mutex> lock(mail().mutex);
        const auto box = mail().boxes.find(thread);
        if (box != mail().boxes.end()) {
            auto &calls = box->second;
            calls.erase(std::remove(calls.begin(), calls.end(), call), calls.end());
            if (calls.empty())
                mail().boxes.erase(box);
        }
        return false;
    }
    std::unique_lock<std::mutex> lock(call->mutex);
    if (call->finished.wait_for(lock, std::chrono::milliseconds(std::max(deadlineMs, 0)),
                                [&] { return call->state == Call::State::Done; }))
        return true;
    if (call->state == Call::State::Queued)
        call->state = Call::State::Cancelled;
    return false;
}

} // namespace media::audio
