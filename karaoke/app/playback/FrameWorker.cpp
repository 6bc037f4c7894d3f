#include "karaoke/app/playback/FrameWorker.h"

#include <QCoreApplication>

namespace {

QThreadPool *pool = nullptr;

} // namespace

QThreadPool &FrameWorkerThreads::threads()
{
    if (!pool) {
        pool = new QThreadPool;
        pool->setObjectName(QStringLiteral("video frames"));
        pool->setMaxThreadCount(2);
        pool->setExpiryTimeout(-1);
        // Also for programs whose main does not call finish(): the application's teardown runs
        // its post routines before the platform (and its graphics driver) goes.
        qAddPostRoutine(&FrameWorkerThreads::finish);
    }
    return *pool;
}

void FrameWorkerThreads::finish()
{
    if (!pool)
        return;
    // Lets the jobs queued run (each hands its result to a worker that may still wait for it),
    // then ends the threads, with the converters' graphics contexts they hold.
    pool->waitForDone();
}
