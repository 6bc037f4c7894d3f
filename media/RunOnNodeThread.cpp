#include "media/RunOnNodeThread.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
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
    // A posted call runs only while its context lives; nobody waits for it.
    bool posted = false;
    QPointer<QObject> context;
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
            // A post whose context is gone took its wake-up with it: skip to the next call.
            if (next->posted && !next->context)
                continue;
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
    if (call->posted) {
        call->work();
        call->work = nullptr;
        return;
    }
    call->work();
    {
        const std::lock_guard<std::mutex> lock(call->mutex);
        call->state = Call::State::Done;
    }
    call->finished.notify_all();
}

} // namespace

namespace {

// Puts the call into the thread's box and sends the wake-up; false (and nothing queued) when
// Qt refused the wake-up.
bool enqueue(QObject *node, QThread *thread, const std::shared_ptr<Call> &call)
{
    {
        const std::lock_guard<std::mutex> lock(mail().mutex);
        mail().boxes[thread].push_back(call);
    }
    if (QMetaObject::invokeMethod(node, [] { runNextCall(); }, Qt::QueuedConnection))
        return true;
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

} // namespace

bool postToThread(QObject *context, std::function<void()> work)
{
    if (!context || !work)
        return false;
    QThread *thread = context->thread();
    if (!thread || !thread->isRunning())
        return false;
    auto call = std::make_shared<Call>();
    call->work = std::move(work);
    call->posted = true;
    call->context = context;
    return enqueue(context, thread, call);
}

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
    if (!enqueue(node, thread, call))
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
