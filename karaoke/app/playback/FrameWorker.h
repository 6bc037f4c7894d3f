#pragma once

#include <QFuture>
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
    FrameWorker(QObject *owner, std::function<void(const Result &)> done)
        : owner(owner)
        , done(std::move(done))
    {
    }
    ~FrameWorker()
    {
        waiting = nullptr;
        ++posts;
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
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        current = future;
        threads().start([promise, cancelled = cancelled, job = std::exchange(waiting, nullptr)]() mutable {
            promise->start();
            Result result = cancelled->load() ? Result() : job();
            // What the job holds (a video frame) goes before the worker hears it finished.
            job = nullptr;
            promise->addResult(std::move(result));
            promise->finish();
        });
        // Dropped with the owner: its end removes the queued call.
        future.then(owner, [this, posted = posts](const Result &result) {
            running = false;
            if (posted == posts)
                done(result);
            next();
        });
    }

    QObject *owner;
    std::function<void(const Result &)> done;
    std::function<Result()> waiting;
    bool running = false;
    // The job running, waited for when the worker goes; `cancelled` is set then.
    QFuture<Result> current;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    // Counts drop(): a result of a job posted before the latest one is stale.
    quint64 posts = 0;
};
