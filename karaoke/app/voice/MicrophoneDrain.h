#pragma once

#include <QMutex>
#include <QObject>
#include <QSharedPointer>

#include <atomic>
#include <memory>
#include <vector>

class LevelDetector;
class PitchDetector;
class QThread;
class QTimer;

namespace media::audio {
class AudioInputNode;
}

// Empties one microphone's capture ring on a thread of its own, every few milliseconds, into
// the level and pitch detectors, so that a busy window never lets the ring overflow. The
// detectors' reports go out from that thread; queued connections bring them to the window.
// Threads: attach(), detach() and the destructor run on the owner's thread; while attached,
// the node's ring and the detectors are touched only by the drain thread.
class MicrophoneDrain : public QObject {
    Q_OBJECT
public:
    MicrophoneDrain();
    ~MicrophoneDrain() override;

    // Starts draining the node's ring (configured and started) into the detectors. The node's
    // ring must not be resized until detach().
    void attach(std::shared_ptr<media::audio::AudioInputNode> node, QSharedPointer<PitchDetector> pitch,
                QSharedPointer<LevelDetector> level);
    // Stops draining; once it returns the drain thread no longer touches what was attached.
    void detach();

private:
    void drain();

    QThread *m_thread = nullptr;
    QTimer *m_timer = nullptr;
    // Held by the drain thread while it drains, by the owner while it attaches or detaches.
    QMutex m_mutex;
    std::shared_ptr<media::audio::AudioInputNode> m_node;
    QSharedPointer<PitchDetector> m_pitch;
    QSharedPointer<LevelDetector> m_level;
    std::vector<float> m_block; // sized on attach to the ring's capacity
};
