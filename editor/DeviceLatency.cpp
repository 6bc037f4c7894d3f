#include "editor/DeviceLatency.h"

#include "media/SoundServer.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

using media::devices::SoundServer;

namespace {
constexpr int kQueryIntervalMs = 100;
constexpr int kQueryTimeoutMs = 1000;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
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
        if (sink != m_sink) {
            m_outputUs.store(0);
            m_outputTimed = Timed();
        }
        if (source != m_source) {
            m_inputUs.store(0);
            m_inputTimed = Timed();
        }
        m_sink = sink;
        m_source = source;
    }
    m_restart.store(true);
    QMetaObject::invokeMethod(m_timer, [this] { query(); }, Qt::QueuedConnection);
}

void DeviceLatency::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        m_restart.store(true);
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
    const qint64 outAsked = steadyNs();
    const qint64 out = sink.isEmpty() ? 0 : SoundServer::sinkLatencyUs(sink, kQueryTimeoutMs);
    const qint64 inAsked = steadyNs();
    const qint64 in = source.isEmpty() ? 0 : SoundServer::sourceLatencyUs(source, kQueryTimeoutMs);
    const qint64 answered = steadyNs();
    if (m_restart.exchange(false)) {
        m_outputHistory = History();
        m_inputHistory = History();
    }
    QMutexLocker lock(&m_mutex);
    // Only for the devices still watched: a slow answer about an old device is dropped.
    if (sink == m_sink && out >= 0) {
        m_outputHistory.add(out);
        m_outputUs.store(m_outputHistory.median());
        // An answer holds for the moment between asking and hearing back.
        m_outputTimed.add(outAsked + (inAsked - outAsked) / 2, out);
    }
    if (source == m_source && in >= 0) {
        m_inputHistory.add(in);
        m_inputUs.store(m_inputHistory.median());
        m_inputTimed.add(inAsked + (answered - inAsked) / 2, in);
    }
}

qint64 DeviceLatency::outputUsBetween(qint64 fromNs, qint64 toNs, int minAnswers) const
{
    QMutexLocker lock(&m_mutex);
    if (m_sink.isEmpty())
        return 0;
    return m_outputTimed.medianBetween(fromNs, toNs, minAnswers);
}

qint64 DeviceLatency::inputUsBetween(qint64 fromNs, qint64 toNs, int minAnswers) const
{
    QMutexLocker lock(&m_mutex);
    if (m_source.isEmpty())
        return 0;
    return m_inputTimed.medianBetween(fromNs, toNs, minAnswers);
}

void DeviceLatency::Timed::add(qint64 atNs, qint64 answerUs)
{
    ns[next] = atNs;
    us[next] = answerUs;
    next = (next + 1) % size;
    count = std::min(count + 1, size);
}

qint64 DeviceLatency::Timed::medianBetween(qint64 fromNs, qint64 toNs, int minAnswers) const
{
    qint64 within[size];
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (ns[i] >= fromNs && ns[i] <= toNs)
            within[n++] = us[i];
    if (n < std::max(1, minAnswers))
        return -1;
    std::nth_element(within, within + n / 2, within + n);
    return within[n / 2];
}

void DeviceLatency::History::add(qint64 us)
{
    answers[next] = us;
    next = (next + 1) % size;
    count = std::min(count + 1, size);
}

qint64 DeviceLatency::History::median() const
{
    if (count == 0)
        return 0;
    qint64 sorted[size];
    std::copy(answers, answers + count, sorted);
    std::nth_element(sorted, sorted + count / 2, sorted + count);
    return sorted[count / 2];
}
