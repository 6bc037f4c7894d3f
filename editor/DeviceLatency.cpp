#include "editor/DeviceLatency.h"

#include "media/SoundServer.h"

#include <QDebug>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>

using media::devices::SoundServer;

namespace {
constexpr int kQueryIntervalMs = 100;
constexpr int kQueryTimeoutMs = 1000;
// Longer than one query takes to give up: a thread not back by then is held by the server.
constexpr int kEndDeadlineMs = 2 * kQueryTimeoutMs;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The last answers about one device; latency thread only.
struct History {
    static constexpr int size = 15;
    qint64 answers[size] = {};
    int count = 0;
    int next = 0;
    void add(qint64 us)
    {
        answers[next] = us;
        next = (next + 1) % size;
        count = std::min(count + 1, size);
    }
    qint64 median() const
    {
        if (count == 0)
            return 0;
        qint64 sorted[size];
        std::copy(answers, answers + count, sorted);
        std::nth_element(sorted, sorted + count / 2, sorted + count);
        return sorted[count / 2];
    }
};

// The last answers about one device or stream, oldest first; guarded by the state's mutex.
template <typename Answer>
struct Timed {
    static constexpr int size = 128;
    Answer answers[size];
    int count = 0;
    int next = 0;
    void add(const Answer &answer)
    {
        answers[next] = answer;
        next = (next + 1) % size;
        count = std::min(count + 1, size);
    }
    std::vector<Answer> between(qint64 fromNs, qint64 toNs) const
    {
        std::vector<Answer> within;
        for (int k = count; k > 0; --k) {
            const Answer &answer = answers[(next - k + size) % size];
            if (answer.ns >= fromNs && answer.ns <= toNs)
                within.push_back(answer);
        }
        return within;
    }
    qint64 medianBetween(qint64 fromNs, qint64 toNs, int minAnswers) const
    {
        qint64 within[size];
        int n = 0;
        for (int i = 0; i < count; ++i)
            if (answers[i].ns >= fromNs && answers[i].ns <= toNs)
                within[n++] = answers[i].us;
        if (n < std::max(1, minAnswers))
            return -1;
        std::nth_element(within, within + n / 2, within + n);
        return within[n / 2];
    }
};
using DeviceTimed = Timed<DeviceLatency::Answer>;
using StreamTimed = Timed<DeviceLatency::StreamAnswer>;
} // namespace

// What the latency thread works on. Shared with it, so that a thread left behind by the
// destructor still finds it when the server lets it go.
struct DeviceLatency::State {
    mutable QMutex mutex; // guards the names, the owner and the timed answers
    QByteArray sink;
    QByteArray source;
    std::shared_ptr<const std::atomic<int64_t>> fed;
    DeviceLatency *owner = nullptr;
    std::atomic<qint64> outputUs{0};
    std::atomic<qint64> inputUs{0};
    // Set by watch() and setActive(true): the next query starts the histories afresh, as the
    // device's latency changes with the streams it serves.
    std::atomic<bool> restart{true};
    std::atomic<bool> ending{false};
    // The owner's requests: ask now, and ask again and again while active.
    std::atomic<bool> queryNow{false};
    std::atomic<bool> wantActive{false};
    // Latency thread only.
    History outputHistory;
    History inputHistory;
    DeviceTimed outputTimed;
    DeviceTimed inputTimed;
    StreamTimed streamTimed;
    QByteArray reportedDefault;
    // When the server was last asked and named the watched source (confirmedSource) its default.
    QByteArray confirmedSource;
    qint64 confirmedNs = -1;

    void query();
};

DeviceLatency::DeviceLatency() : m_state(std::make_shared<State>())
{
    m_state->owner = this;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("Vantor.peld.latency"));
    m_timer = new QTimer;
    m_timer->setInterval(kQueryIntervalMs);
    m_timer->moveToThread(m_thread);
    connect(m_timer, &QTimer::timeout, m_timer, [state = m_state] { state->query(); }, Qt::DirectConnection);
    connect(m_thread, &QThread::finished, m_timer, &QObject::deleteLater);
    // The owner's requests reach the thread as flags and a start of this timer: what a queued
    // call carries is handed over inside Qt, out of the thread sanitizer's sight, while this
    // handler and what it captures exist before the thread starts.
    m_kick = new QTimer;
    m_kick->setSingleShot(true);
    m_kick->setInterval(0);
    m_kick->moveToThread(m_thread);
    connect(m_kick, &QTimer::timeout, m_kick, [state = m_state, timer = m_timer] {
        const bool active = state->wantActive.load();
        if (active && !timer->isActive()) {
            state->queryNow.store(false);
            state->query();
            timer->start();
        } else if (!active && timer->isActive()) {
            timer->stop();
        }
        if (state->queryNow.exchange(false))
            state->query();
    }, Qt::DirectConnection);
    connect(m_thread, &QThread::finished, m_kick, &QObject::deleteLater);
    m_thread->start();
}

DeviceLatency::~DeviceLatency()
{
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->owner = nullptr;
    }
    m_state->ending.store(true);
    m_thread->quit();
    if (m_thread->wait(kEndDeadlineMs)) {
        delete m_thread;
        return;
    }
    // Held inside a server call: it ends on its own once the call returns, and nothing waits.
    qWarning("DeviceLatency: the latency thread did not end within %d ms; leaving it", kEndDeadlineMs);
}

qint64 DeviceLatency::outputUs() const { return m_state->outputUs.load(); }

qint64 DeviceLatency::inputUs() const { return m_state->inputUs.load(); }

qint64 DeviceLatency::outputUsBetween(qint64 fromNs, qint64 toNs, int minAnswers) const
{
    QMutexLocker lock(&m_state->mutex);
    if (m_state->sink.isEmpty())
        return 0;
    return m_state->outputTimed.medianBetween(fromNs, toNs, minAnswers);
}

std::vector<DeviceLatency::Answer> DeviceLatency::outputAnswersBetween(qint64 fromNs, qint64 toNs) const
{
    QMutexLocker lock(&m_state->mutex);
    if (m_state->sink.isEmpty())
        return {};
    return m_state->outputTimed.between(fromNs, toNs);
}

void DeviceLatency::watchStream(std::shared_ptr<const std::atomic<int64_t>> fed)
{
    QMutexLocker lock(&m_state->mutex);
    if (fed != m_state->fed)
        m_state->streamTimed = StreamTimed();
    m_state->fed = std::move(fed);
}

std::vector<DeviceLatency::StreamAnswer> DeviceLatency::streamAnswersBetween(qint64 fromNs, qint64 toNs) const
{
    QMutexLocker lock(&m_state->mutex);
    if (m_state->sink.isEmpty() || !m_state->fed)
        return {};
    return m_state->streamTimed.between(fromNs, toNs);
}

qint64 DeviceLatency::inputUsBetween(qint64 fromNs, qint64 toNs, int minAnswers) const
{
    QMutexLocker lock(&m_state->mutex);
    if (m_state->source.isEmpty())
        return 0;
    return m_state->inputTimed.medianBetween(fromNs, toNs, minAnswers);
}

void DeviceLatency::watch(const QByteArray &sink, const QByteArray &source)
{
    {
        QMutexLocker lock(&m_state->mutex);
        if (sink != m_state->sink) {
            m_state->outputUs.store(0);
            m_state->outputTimed = DeviceTimed();
            m_state->streamTimed = StreamTimed();
        }
        if (source != m_state->source) {
            m_state->inputUs.store(0);
            m_state->inputTimed = DeviceTimed();
        }
        m_state->sink = sink;
        m_state->source = source;
    }
    m_state->restart.store(true);
    m_state->queryNow.store(true);
    QMetaObject::invokeMethod(m_kick, "start", Qt::QueuedConnection);
}

void DeviceLatency::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        m_state->restart.store(true);
    m_state->wantActive.store(active);
    QMetaObject::invokeMethod(m_kick, "start", Qt::QueuedConnection);
}

void DeviceLatency::State::query()
{
    QByteArray watchedSink;
    QByteArray watchedSource;
    std::shared_ptr<const std::atomic<int64_t>> watchedFed;
    {
        QMutexLocker lock(&mutex);
        watchedSink = sink;
        watchedSource = source;
        watchedFed = fed;
    }
    if (ending.load())
        return;
    // The stream first: its answer counts only when nothing was written while it was asked.
    SoundServer::StreamLatency stream;
    if (watchedFed && !watchedSink.isEmpty())
        stream = SoundServer::ownPlaybackLatency([watchedFed] { return qint64(watchedFed->load()); }, kQueryTimeoutMs);
    if (ending.load())
        return;
    const SoundServer::TimedLatency out =
        watchedSink.isEmpty() ? SoundServer::TimedLatency{0, steadyNs(), 0} : SoundServer::sinkLatency(watchedSink, kQueryTimeoutMs);
    if (ending.load())
        return;
    const SoundServer::TimedLatency in = watchedSource.isEmpty()
                                             ? SoundServer::TimedLatency{0, steadyNs(), 0}
                                             : SoundServer::sourceLatency(watchedSource, kQueryTimeoutMs);
    if (ending.load())
        return;
    const qint64 askedNs = steadyNs();
    const QByteArray serverDefault =
        watchedSource.isEmpty() ? QByteArray() : SoundServer::defaultSourceName(kQueryTimeoutMs);
    if (watchedSource != confirmedSource) {
        confirmedSource = watchedSource;
        confirmedNs = -1;
    }
    // A default that moved away from a source still there; a source that went away is the
    // device nodes' business.
    bool moved = false;
    if (serverDefault == watchedSource && !serverDefault.isEmpty())
        confirmedNs = askedNs;
    if (serverDefault.isEmpty() || serverDefault == watchedSource) {
        reportedDefault.clear();
    } else if (serverDefault != reportedDefault && !ending.load()
               && !SoundServer::lacksSource(watchedSource, kQueryTimeoutMs)) {
        reportedDefault = serverDefault;
        moved = true;
    }
    if (restart.exchange(false)) {
        outputHistory = History();
        inputHistory = History();
    }
    QMutexLocker lock(&mutex);
    // Only for the devices still watched: a slow answer about an old device is dropped.
    if (watchedSink == sink && out.us >= 0) {
        outputHistory.add(out.us);
        outputUs.store(outputHistory.median());
        outputTimed.add(DeviceLatency::Answer{out.atNs, out.us, out.halfNs});
    }
    if (watchedSink == sink && watchedFed == fed && stream.latency.us >= 0 && stream.markBefore == stream.markAfter)
        streamTimed.add(StreamAnswer{stream.latency.atNs, stream.latency.us, stream.latency.halfNs, stream.markAfter});
    if (watchedSource == source && in.us >= 0) {
        inputHistory.add(in.us);
        inputUs.store(inputHistory.median());
        inputTimed.add(DeviceLatency::Answer{in.atNs, in.us, in.halfNs});
    }
    if (moved && watchedSource == source && owner)
        emit owner->defaultSourceMoved(serverDefault, confirmedNs);
}
