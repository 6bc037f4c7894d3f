#include "editor/DeviceLatency.h"

#include "media/SoundServer.h"

#include <QThread>
#include <QTimer>

using media::devices::SoundServer;

namespace {
constexpr int kQueryIntervalMs = 500;
constexpr int kQueryTimeoutMs = 1000;
}

DeviceLatency::DeviceLatency()
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("Vantor.peld.latency"));
    m_timer = new QTimer;
    m_timer->setInterval(kQueryIntervalMs);
    m_timer->moveToThread(m_thread);
    connect(m_timer, &QTimer::timeout, m_timer, [this] { query(); }, Qt::DirectConnection);
    connect(m_thread, &QThread::finished, m_timer, &QObject::deleteLater);
    m_thread->start();
}

DeviceLatency::~DeviceLatency()
{
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void DeviceLatency::watch(const QByteArray &sink, const QByteArray &source)
{
    {
        QMutexLocker lock(&m_mutex);
        if (sink != m_sink)
            m_outputUs.store(0);
        if (source != m_source)
            m_inputUs.store(0);
        m_sink = sink;
        m_source = source;
    }
    QMetaObject::invokeMethod(m_timer, [this] { query(); }, Qt::QueuedConnection);
}

void DeviceLatency::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    QMetaObject::invokeMethod(m_timer, [this, active] {
        if (active) {
            query();
            m_timer->start();
        } else {
            m_timer->stop();
        }
    }, Qt::QueuedConnection);
}

void DeviceLatency::query()
{
    QByteArray sink;
    QByteArray source;
    {
        QMutexLocker lock(&m_mutex);
        sink = m_sink;
        source = m_source;
    }
    const qint64 out = sink.isEmpty() ? 0 : SoundServer::sinkLatencyUs(sink, kQueryTimeoutMs);
    const qint64 in = source.isEmpty() ? 0 : SoundServer::sourceLatencyUs(source, kQueryTimeoutMs);
    QMutexLocker lock(&m_mutex);
    // Only for the devices still watched: a slow answer about an old device is dropped.
    if (sink == m_sink && out >= 0)
        m_outputUs.store(out);
    if (source == m_source && in >= 0)
        m_inputUs.store(in);
}
