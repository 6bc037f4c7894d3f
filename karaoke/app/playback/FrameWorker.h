#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

// Makes a video view's pictures (converting and scaling its frames) on the video threads, the
// newest first: while one job runs, a newer one replaces the one waiting, so a view never falls
// behind its video and never queues more than one frame. Each result comes back to the owner's
// thread through the function given, unless drop() came after its job was posted.
// Made and called on the owner's thread; the jobs run on the video threads and must hold what
// they need by value. No job outlives its worker: the worker's end cancels the job waiting and
// waits for the one running. The video threads live until the application goes: a converter's
// set-up on a thread (Qt's GPU frame conversion makes a graphics context of its own) is made
// once per thread and ends with it.
class FrameWorkerThreads {
public:
    // Two threads that do not expire, shared by every video view.
    static QThreadPool &threads();
    // Waits for the jobs still queued or running and ends the threads, so no conversion runs
    // and no converter's graphics context is left once the application object is destroyed.
    // Main thread; main calls it before destroying the application, and the application's own
    // teardown calls it too. Jobs posted later start new threads.
    static void finish();
};

template <typename Result>
class FrameWorker : public FrameWorkerThreads {
public:
    // The owner holds the worker: results are posted to it, and its end drops those not yet run.
    FrameWorker(QObject *owner, std::function<void(const Result &)> done)
        : done(std::move(done))
    {
        link->owner = owner;
    }
    ~FrameWorker()
    {
        waiting = nullptr;
        ++posts;
        {
            // A job ending from now on hands nothing over: its owner is going.
            QMutexLocker lock(&link->mutex);
            link->owner = nullptr;
        }
        if (running) {
            // A job not started yet returns at once; one converting is let finish.
            cancelled->store(true);
            current.waitForFinished();
        }
    }
    FrameWorker(const FrameWorker &) = delete;
    FrameWorker &operator=(const FrameWorker &) = delete;

    void post(std::function<Result()> job)
    {
        waiting = std::move(job);
        if (!running)
            next();
    }
    // Forgets the job waiting; the result of the one running is not handed over.
    void drop()
    {
        waiting = nullptr;
        ++posts;
    }
    bool busy() const { return running; }

private:
    void next()
    {
        if (!waiting)
            return;
        running = true;
        auto promise = std::make_shared<QPromise<void>>();
        current = promise->future();
        threads().start([this, promise, link = link, posted = posts, cancelled = cancelled,
                         job = std::exchange(waiting, nullptr)]() mutable {
            promise->start();
            Result result = cancelled->load() ? Result() : job();
            // What the job holds (a video frame) goes before the worker hears it finished.
            job = nullptr;
            {
                // Posted under the lock the worker's end takes: a result is never sent to an
                // owner that is being destroyed, and one sent before its end is removed with it.
                QMutexLocker lock(&link->mutex);
                if (link->owner)
                    QMetaObject::invokeMethod(
                        link->owner, [this, posted, result = std::move(result)] { finished(posted, result); },
                        Qt::QueuedConnection);
            }
            promise->finish();
        });
    }

    void finished(quint64 posted, const Result &result)
    {
        running = false;
        if (posted == posts)
            done(result);
        next();
    }

    // The owner as the video threads see it, cleared when the worker goes.
    struct Link {
        QMutex mutex;
        QObject *owner = nullptr;
    };

    std::function<void(const Result &)> done;
    std::function<Result()> waiting;
    bool running = false;
    // The job running, waited for when the worker goes; `cancelled` is set then.
    QFuture<void> current;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Link> link = std::make_shared<Link>();
    // Counts drop(): a result of a job posted before the latest one is stale.
    quint64 posts = 0;
};
