#include "media/RunOnNodeThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

namespace media::audio {

namespace {
// Qt hands the work over through its own locks, which the thread sanitizer does not see: the
// hand-over and the return are told to it here.
void handOver([[maybe_unused]] const void *token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void *>(token));
#endif
}

void takeOver([[maybe_unused]] const void *token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void *>(token));
#endif
}
} // namespace

void runOnNodeThread(QObject *node, const std::function<void()> &work)
{
    if (!node || !work)
        return;
    QThread *thread = node->thread();
    if (!thread || thread == QThread::currentThread()) {
        work();
        return;
    }
    if (!thread->isRunning()) {
        qWarning("runOnNodeThread: the node thread is not running, skipping...");
        return;
    }
    handOver(&work);
    QMetaObject::invokeMethod(node, [&work] {
        takeOver(&work);
        work();
        handOver(&work);
    }, Qt::BlockingQueuedConnection);
    takeOver(&work);
}

} // namespace media::audio
