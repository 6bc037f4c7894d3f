#pragma once

#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QThread;
class QTimer;

namespace media::audio {

class AudioInputNode;

// Empties an input node's capture ring on a thread of its own every few milliseconds and hands
// what it read to a sink function, so that a busy window never lets the ring overflow.
// Threads: attach(), detach() and the destructor run on the owner's thread; while attached, the
// node's ring and the sink are touched only by the drain thread, which calls the sink.
class RingDrain : public QObject {
    Q_OBJECT
public:
    // Called on the drain thread with interleaved samples (whole frames of the node's channels).
    using Sink = std::function<void(const float *samples, uint64_t count)>;

    explicit RingDrain(const QString &threadName);
    ~RingDrain() override;

    // Starts draining the node's ring into the sink. The ring must not be resized until detach().
    void attach(std::shared_ptr<AudioInputNode> node, Sink sink);
    // Stops draining; once it returns the drain thread no longer touches what was attached.
    void detach();
    // Runs one drain on the calling thread, as the drain thread does (while attached).
    void drainNow();

private:
    void drain();

    QThread *m_thread = nullptr;
    QTimer *m_timer = nullptr;
    // Held by the drain thread while it drains, by the owner while it attaches or detaches.
    QMutex m_mutex;
    std::shared_ptr<AudioInputNode> m_node;
    Sink m_sink;
    std::vector<float> m_block; // sized on attach to the ring's capacity
};

} // namespace media::audio
