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
#include <unordered_set>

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
// A thread's end is told here too (endThread): a wake-up is sent only under this lock and only to
// a thread not told to end, so none reaches a thread while it tears its event dispatcher down (Qt
// wakes the dispatcher after letting go of its own queue's lock).
// Never destroyed: an abandoned node thread may still look here while the program ends.
struct Mail {
    std::mutex mutex;
    std::unordered_map<QThread *, std::deque<std::shared_ptr<Call>>> boxes;
    // Threads told to end whose end has not begun: nothing more is handed to them.
    std::unordered_set<QThread *> ending;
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

// Puts the call into the box of the thread node lives in and sends the wake-up; false (and
// nothing queued) when that thread is ending or not running, or Qt refused the wake-up. The
// thread is read under the lock: a node moved meanwhile has its call go where it lives now.
bool enqueue(QObject *node, const std::shared_ptr<Call> &call)
{
    const std::lock_guard<std::mutex> lock(mail().mutex);
    QThread *thread = node->thread();
    // Its end is told under this lock, and begins only then: while the lock is held here, the
    // thread's event dispatcher stays.
    if (!thread || mail().ending.count(thread) || !thread->isRunning())
        return false;
    auto &calls = mail().boxes[thread];
    calls.push_back(call);
    if (QMetaObject::invokeMethod(node, [] { runNextCall(); }, Qt::QueuedConnection))
        return true;
    calls.pop_back();
    if (calls.empty())
        mail().boxes.erase(thread);
    return false;
}

} // namespace

bool postToThread(QObject *context, std::function<void()> work)
{
    if (!context || !work)
        return false;
    auto call = std::make_shared<Call>();
    call->work = std::move(work);
    call->posted = true;
    call->context = context;
    return enqueue(context, call);
}

void endThread(QThread *thread)
{
    if (!thread)
        return;
    {
        const std::lock_guard<std::mutex> lock(mail().mutex);
        if (mail().ending.count(thread) || !thread->isRunning())
            return;
    }
    // On the ending thread, once its end has begun (isRunning() is false from then on, so the
    // mark is no longer needed, and a later thread may be given the same address). Calls left in
    // its box never run: whoever waits for one gives up at its deadline. The slot captures
    // nothing: finished is sent on the thread itself, and the slot is deleted on another thread
    // through Qt's own hand-over, which the thread sanitizer cannot see.
    QObject::connect(thread, &QThread::finished, [] {
        QThread *thread = QThread::currentThread();
        const std::lock_guard<std::mutex> lock(mail().mutex);
        mail().ending.erase(thread);
        mail().boxes.erase(thread);
    });
    const std::lock_guard<std::mutex> lock(mail().mutex);
    mail().ending.insert(thread);
    thread->quit();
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
    auto call = std::make_shared<Call>();
    call->work = std::move(work);
    if (!enqueue(node, call)) {
        qWarning("runOnNodeThread: the node thread is not running, skipping...");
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
