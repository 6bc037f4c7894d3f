#include "media/RingDrain.h"

#include "media/AudioInputNode.h"

#include <QThread>
#include <QTimer>

namespace media::audio {

namespace {
// Every 5 ms: even a 16k-frame ring (over 350 ms at 44.1 kHz) leaves a wide margin when this
// thread is kept waiting by a busy machine.
constexpr int kDrainIntervalMs = 5;
}

RingDrain::RingDrain(const QString &threadName)
{
    m_thread = new QThread;
    m_thread->setObjectName(threadName);
    m_timer = new QTimer;
    m_timer->setInterval(kDrainIntervalMs);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->moveToThread(m_thread);
    connect(m_timer, &QTimer::timeout, m_timer, [this] { drain(); }, Qt::DirectConnection);
    connect(m_thread, &QThread::started, m_timer, qOverload<>(&QTimer::start));
    connect(m_thread, &QThread::finished, m_timer, &QObject::deleteLater);
    m_thread->start();
}

RingDrain::~RingDrain()
{
    detach();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    // A drain may have run after detach(); it ended before wait() returned. Taking its lock once
    // more makes that order plain to the thread sanitizer too, which cannot see Qt's wait.
    const QMutexLocker lock(&m_mutex);
}

void RingDrain::attach(std::shared_ptr<AudioInputNode> node, Sink sink)
{
    QMutexLocker lock(&m_mutex);
    m_node = std::move(node);
    m_sink = std::move(sink);
    const std::size_t width = m_node ? std::max<std::size_t>(1, m_node->channelCount()) : 1;
    m_block.assign(std::max<std::size_t>(width, m_node ? m_node->ring().capacity() : 0), 0.0f);
}

void RingDrain::detach()
{
    QMutexLocker lock(&m_mutex);
    m_node.reset();
    m_sink = nullptr;
}

void RingDrain::drainNow() { drain(); }

void RingDrain::drain()
{
    QMutexLocker lock(&m_mutex);
    if (!m_node || !m_sink)
        return;
    AudioRing &ring = m_node->ring();
    if (ring.storage.empty())
        return;
    // Whole frames only, so the sink never sees part of one.
    const uint64_t width = std::max<uint64_t>(1, m_node->channelCount());
    const uint64_t chunk = std::max<uint64_t>(width, m_block.size() / width * width);
    for (;;) {
        const uint64_t ready = std::min(chunk, ring.readAvailable() / width * width);
        if (ready == 0)
            break;
        const uint64_t read = ring.read(m_block.data(), ready);
        if (read == 0)
            break;
        m_sink(m_block.data(), read);
    }
}

} // namespace media::audio
