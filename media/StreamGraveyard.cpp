#include "media/StreamGraveyard.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace media::audio {

namespace {

std::atomic<int> buried{0};

// The graveyard's thread and the object its timers run on. Created on first use and never
// destroyed: a program ends through exitProcess(), with streams perhaps still waiting.
QObject *keeper()
{
    static QObject *const instance = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("audio-graveyard"));
        thread->start(QThread::LowPriority);
        auto *object = new QObject;
        object->moveToThread(thread);
        return object;
    }();
    return instance;
}

} // namespace

void StreamGraveyard::bury(std::unique_ptr<QObject> stream)
{
    if (!stream)
        return;
    stream->disconnect();
    QObject *keep = keeper();
    QObject *raw = stream.release();
    // Owned by the graveyard's thread from here on, also when the stream's thread ends.
    raw->moveToThread(keep->thread());
    buried.fetch_add(1);
    QMetaObject::invokeMethod(keep, [keep, raw] {
        QTimer::singleShot(kKeepMs, keep, [raw] {
            delete raw;
            buried.fetch_sub(1);
        });
    }, Qt::QueuedConnection);
}

int StreamGraveyard::pending() { return buried.load(); }

} // namespace media::audio
