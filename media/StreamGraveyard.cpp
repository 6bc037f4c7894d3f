#include "media/StreamGraveyard.h"

#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace media::audio {

namespace {

using Clock = std::chrono::steady_clock;

struct Grave {
    QObject *stream;
    Clock::time_point due;
};

// Handed over under a plain mutex rather than through Qt's event queue, so the hand-over is
// visible to the thread sanitizer too.
std::mutex gravesMutex;
std::vector<Grave> graves;
std::atomic<int> buried{0};
// Set once the graveyard's thread exists.
std::atomic<QThread *> started{nullptr};

// Graveyard thread: deletes the streams whose time is up.
void deleteDue()
{
    std::vector<QObject *> due;
    {
        const std::lock_guard<std::mutex> lock(gravesMutex);
        const Clock::time_point now = Clock::now();
        for (auto grave = graves.begin(); grave != graves.end();) {
            if (grave->due <= now) {
                due.push_back(grave->stream);
                grave = graves.erase(grave);
            } else {
                ++grave;
            }
        }
    }
    for (QObject *stream : due) {
        delete stream;
        buried.fetch_sub(1);
    }
}

// Created on first use and never destroyed: a program ends through exitProcess(), with streams
// perhaps still waiting.
QThread *graveyardThread()
{
    static QThread *const thread = [] {
        auto *created = new QThread;
        created->setObjectName(QStringLiteral("audio-graveyard"));
        // Runs on the new thread: its timer lives there for good.
        QObject::connect(created, &QThread::started, [] {
            auto *timer = new QTimer;
            QObject::connect(timer, &QTimer::timeout, [] { deleteDue(); });
            timer->start(250);
        });
        created->start(QThread::LowPriority);
        started.store(created);
        return created;
    }();
    return thread;
}

} // namespace

void StreamGraveyard::bury(std::unique_ptr<QObject> stream)
{
    if (!stream)
        return;
    stream->disconnect();
    QObject *raw = stream.release();
    // Owned by the graveyard's thread from here on, also when the stream's thread ends.
    raw->moveToThread(graveyardThread());
    buried.fetch_add(1);
    const std::lock_guard<std::mutex> lock(gravesMutex);
    graves.push_back({raw, Clock::now() + std::chrono::milliseconds(kKeepMs)});
}

int StreamGraveyard::pending() { return buried.load(); }

bool StreamGraveyard::finish(int deadlineMs)
{
    QThread *thread = started.load();
    if (!thread)
        return true;
    thread->quit();
    return thread->wait(deadlineMs);
}

} // namespace media::audio
