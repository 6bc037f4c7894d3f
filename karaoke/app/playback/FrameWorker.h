#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

// Makes a video view's pictures (converting and scaling its frames) on the video threads, the
// newest first: while one job runs, a newer one replaces the one waiting, so a view never falls
// behind its video and never queues more than one frame. Each result comes back to the owner's
// thread through the function given, unless drop() came after its job was posted.
// Made and called on the owner's thread; the jobs run on the video threads and must hold what
// they need by value. The video threads live as long as the program: a converter's set-up on a
// thread (Qt's GPU frame conversion makes a graphics context of its own) is made once.
class FrameWorkerThreads {
public:
    // Two threads that never expire, shared by every video view.
    static QThreadPool &threads();
};

template <typename Result>
class FrameWorker : public FrameWorkerThreads {
public:
    FrameWorker(QObject *owner, std::function<void(const Result &)> done)
        : owner(owner)
        , done(std::move(done))
    {
    }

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
        threads().start([promise, job = std::exchange(waiting, nullptr)] {
            promise->start();
            promise->addResult(job());
            promise->finish();
        });
        // Dropped with the owner when it goes first.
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
    // Counts drop(): a result of a job posted before the latest one is stale.
    quint64 posts = 0;
};
