/*
 * Runs a precise timer on a thread of its own. Every 5 ms it reads whatever the attached node's
 * ring holds and passes each block first to the level detector, then to the pitch detector. The
 * thread starts in the constructor and runs until the destructor. attach() and detach() only swap
 * the node and detectors under the mutex that drain() also holds, so a drain in progress finishes
 * before they change anything.
 */
#include "karaoke/app/voice/MicrophoneDrain.h"

#include "karaoke/app/voice/LevelDetector.h"
#include "karaoke/app/voice/PitchDetector.h"
#include "media/AudioInputNode.h"

#include <QThread>
#include <QTimer>

namespace {
// A 16k-frame ring holds over 350 ms at 44.1 kHz: draining every 5 ms leaves a wide margin
// even when this thread is kept waiting by a busy machine.
constexpr int kDrainIntervalMs = 5;
}

MicrophoneDrain::MicrophoneDrain()
{
    // The thread and timer have no QObject parent: the timer is moved to the thread and is deleted
    // there through deleteLater when the thread finishes.
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("Vantor.lumora.microphone"));
    m_timer = new QTimer;
    m_timer->setInterval(kDrainIntervalMs);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->moveToThread(m_thread);
    // DirectConnection makes drain() run in the thread that emits timeout, which is the drain
    // thread, not the owner's.
    connect(m_timer, &QTimer::timeout, m_timer, [this] { drain(); }, Qt::DirectConnection);
    // Starting from the started signal makes the timer start on its own thread, where it now
    // lives.
    connect(m_thread, &QThread::started, m_timer, qOverload<>(&QTimer::start));
    connect(m_thread, &QThread::finished, m_timer, &QObject::deleteLater);
    m_thread->start();
}

MicrophoneDrain::~MicrophoneDrain()
{
    // Detaching first waits out any running drain under the mutex; quit() and wait() then stop the
    // thread before it is deleted.
    detach();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void MicrophoneDrain::attach(std::shared_ptr<media::audio::AudioInputNode> node,
                             QSharedPointer<PitchDetector> pitch, QSharedPointer<LevelDetector> level)
{
    QMutexLocker lock(&m_mutex);
    m_node = std::move(node);
    m_pitch = std::move(pitch);
    m_level = std::move(level);
    // The buffer matches the ring's capacity, so one read can take everything the ring can hold.
    // It is at least 1 element even without a node, so data() always points at storage.
    m_block.assign(std::max<std::size_t>(1, m_node ? m_node->ring().capacity() : 0), 0.0f);
}

void MicrophoneDrain::detach()
{
    QMutexLocker lock(&m_mutex);
    m_node.reset();
    m_pitch.reset();
    m_level.reset();
}

void MicrophoneDrain::drain()
{
    QMutexLocker lock(&m_mutex);
    // Ticks while nothing is attached do nothing.
    if (!m_node || !m_pitch || !m_level)
        return;
    media::audio::AudioRing &ring = m_node->ring();
    if (ring.storage.empty())
        return;
    // Everything waiting, in blocks no larger than the buffer made on attach.
    for (;;) {
        // Loops until a read returns 0, so a backlog larger than one block is emptied in a single
        // tick.
        const uint64_t read = ring.read(m_block.data(), m_block.size());
        if (read == 0)
            break;
        m_level->feed(m_block.data(), qsizetype(read));
        m_pitch->feed(m_block.data(), qsizetype(read));
    }
}
