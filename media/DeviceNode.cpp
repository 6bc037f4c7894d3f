#include "media/DeviceNode.h"

#include "media/DeviceManager.h"
#include "media/RunOnNodeThread.h"
#include "media/SampleConversion.h"

#include <QDebug>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>

namespace media::audio {

DeviceNode::DeviceNode(const char *threadName, ProcessorCharacter character)
    : m_character(std::move(character))
{
    // Receivers on other threads get the state signals queued.
    qRegisterMetaType<QAudio::State>();
    qRegisterMetaType<QAudio::Error>();
    m_nodeThread = new QThread;
    m_nodeThread->setObjectName(QString::fromLatin1(threadName));
    m_clock.start();
    m_nodeThread->start(QThread::InheritPriority);
    moveToThread(m_nodeThread);
}

DeviceNode::~DeviceNode()
{
    // shutdown() already ran in the subclass destructor; this only covers a missed call.
    if (m_nodeThread) {
        m_nodeThread->quit();
        m_nodeThread->wait();
        delete m_nodeThread;
        m_nodeThread = nullptr;
    }
}

void DeviceNode::shutdown()
{
    if (closeWithin(5000))
        return;
    // The subclass's stream objects go with this destructor: it has to wait for the thread.
    // Owners that cannot wait hold their nodes from create().
    qWarning("%s: node thread did not answer within 5000 ms, waiting for it", nodeName());
    m_nodeThread->quit();
    m_nodeThread->wait();
    delete m_nodeThread;
    m_nodeThread = nullptr;
}

bool DeviceNode::closeWithin(int deadlineMs)
{
    if (!m_nodeThread)
        return true;
    if (QThread::currentThread() == m_nodeThread) {
        // Dropped on its own thread: nothing can wait for this thread here.
        m_closing = true;
        stopOnThread();
        releaseStream();
        releaseIoDevice();
        m_nodeThread->quit();
        connect(m_nodeThread, &QThread::finished, m_nodeThread, &QObject::deleteLater);
        m_nodeThread = nullptr;
        return true;
    }
    if (m_stuck.load())
        return false;
    const bool closed = runOnNodeThread(this, [this] {
        m_closing = true;
        stopOnThread();
        releaseStream();
        releaseIoDevice();
        // Hand the object back so it can be destroyed from the owner's thread.
        moveToThread(nullptr);
    }, deadlineMs);
    if (!closed) {
        m_stuck.store(true);
        return false;
    }
    m_nodeThread->quit();
    if (!m_nodeThread->wait(5000))
        qWarning("%s: node thread did not quit within 5000 ms, leaving it", nodeName());
    else
        delete m_nodeThread;
    m_nodeThread = nullptr;
    return true;
}

void DeviceNode::dispose(DeviceNode *node)
{
    if (!node)
        return;
    if (node->closeWithin(kNodeCallDeadlineMs)) {
        delete node;
        return;
    }
    qWarning("%s: node thread stuck in the audio system, abandoning it", node->nodeName());
    // Nobody hears from it again; its thread deletes it should it ever come back.
    node->disconnect();
    QMetaObject::invokeMethod(node, [node] { delete node; }, Qt::QueuedConnection);
}

bool DeviceNode::callNodeThread(const char *what, std::function<void()> work)
{
    if (m_stuck.load()) {
        qWarning("%s::%s: the node thread is stuck, refusing", nodeName(), what);
        return false;
    }
    if (runOnNodeThread(this, std::move(work)))
        return true;
    if (QThread::currentThread() != thread() && thread() && thread()->isRunning()) {
        m_stuck.store(true);
        qWarning("%s::%s: the node thread did not answer within %d ms", nodeName(), what,
                 kNodeCallDeadlineMs);
        // Once the thread gets back to its events the node answers again.
        QMetaObject::invokeMethod(this, [this] { m_stuck.store(false); }, Qt::QueuedConnection);
    }
    return false;
}

bool DeviceNode::configure(const QAudioDevice &device, const QAudioFormat &format,
                           uint64_t ringFrames)
{
    auto *manager = media::devices::DeviceManager::instance();
    manager->initializeAudio();
    { QMutexLocker lock(&listMutex()); }
    auto configured = std::make_shared<std::atomic<bool>>(false);
    if (!callNodeThread("configure", [this, device, format, ringFrames, configured] {
            configureOnThread(device, format, ringFrames);
            configured->store(streamObject() != nullptr);
        }))
        return false;
    return configured->load();
}

bool DeviceNode::start()
{
    auto started = std::make_shared<std::atomic<bool>>(false);
    if (!callNodeThread("start", [this, started] { started->store(startOnThread()); }))
        return false;
    return started->load();
}

bool DeviceNode::stop()
{
    return callNodeThread("stop", [this] { stopOnThread(); });
}

QAudioFormat DeviceNode::format()
{
    auto result = std::make_shared<QAudioFormat>();
    callNodeThread("format", [this, result] { *result = m_format; });
    return *result;
}

QAudioDevice DeviceNode::device()
{
    auto result = std::make_shared<QAudioDevice>();
    callNodeThread("device", [this, result] { *result = m_device; });
    return *result;
}

bool DeviceNode::deviceListed(const QAudioDevice &device)
{
    if (device.isNull())
        return false;
    const QList<QAudioDevice> listed = hostDevices();
    return std::any_of(listed.begin(), listed.end(),
                       [&](const QAudioDevice &candidate) { return candidate.id() == device.id(); }) &&
           !serverLacks(device);
}

StreamWatchdogPolicy DeviceNode::policySnapshot()
{
    QMutexLocker lock(&m_watchdogMutex);
    return m_policy;
}

int DeviceNode::bytesPerSample() const { return wireBytesPerSample(m_format.sampleFormat()); }

void DeviceNode::configureOnThread(const QAudioDevice &device, const QAudioFormat &format,
                                   uint64_t ringFrames)
{
    stopOnThread();
    m_device = device;
    m_format = format;
    m_ringFrames.store(ringFrames);

    const QAudioFormat::SampleFormat sampleFormat = format.sampleFormat();
    if (sampleFormat != QAudioFormat::Float && sampleFormat != QAudioFormat::Int16)
        qWarning().nospace() << nodeName() << ": wire format must be Float or Int16, got "
                             << sampleFormat;
    if (sampleFormat == QAudioFormat::Unknown) {
        qWarning("%s::configure: unknown sample format, skipping...", nodeName());
        return;
    }
    const int channelCount = format.channelCount();
    if (channelCount < 1 || channelCount > 32) {
        // A clamped count would give the device frames of the wrong width: refuse instead.
        qWarning() << qPrintable(QString::fromLatin1(nodeName()) + QStringLiteral(": implausible channelCount"))
                   << channelCount << "from format" << format << "on device" << device.description()
                   << "— refusing to open a" << streamWord() << "(the ring holds 1..32 channels)."
                   << "Likely uninitialised QAudioFormat;" << "investigate the device-lookup path.";
        return;
    }
    const int rate = format.sampleRate();
    if (rate < 1 || rate > 384000) {
        qWarning() << qPrintable(QString::fromLatin1(nodeName()) + QStringLiteral(": implausible sampleRate"))
                   << rate << "from format" << format << "on device" << device.description()
                   << qPrintable(QStringLiteral("— bailing out without opening a %1.")
                                     .arg(QString::fromLatin1(streamWord())));
        return;
    }
    m_channels.store(uint64_t(channelCount));
    if (QObject *stream = streamObject()) {
        // The old stream goes the way a rebuild's does: cut off first, then into the graveyard.
        // Deleted in place it reports its last state into the middle of this configuration.
        disconnect(stream, nullptr, this, nullptr);
        releaseStream();
    }
    m_ring.setCapacity(uint64_t(channelCount) * ringFrames);
    createIoDevice();
    openIoDevice();
    createStream();
    m_hasStream.store(streamObject() != nullptr);
    m_deviceDescription = device.description();
    m_deviceId = device.id();
    m_deviceMissing.store(false);
    onConfigured();
    if (!m_watchingDevices) {
        m_watchingDevices = true;
        watchDeviceList();
    }
}

bool DeviceNode::startOnThread()
{
    if (!hasIoDevice()) {
        qWarning("%s::start: not configured", nodeName());
        return false;
    }
    if (!streamObject()) {
        // The device is gone for now, or it came back and its rebuild is still queued. The
        // intent holds either way: the return path starts the stream, or the rebuild runs now.
        m_started.store(true);
        // A start asks now whether a missing device is back, rather than wait for the list
        // watcher's next look.
        if (m_deviceMissing.load() && !resolveDevice().isNull())
            m_deviceMissing.store(false);
        if (!m_deviceMissing.load())
            rebuild();
        return streamObject() && streamState() != QAudio::StoppedState;
    }
    if (!m_device.isNull() && !deviceListed(m_device)) {
        // Gone since the lists were last read: opening a stream on it could block this thread
        // for good. The rebuild marks it missing; the return path starts it when it is back.
        m_started.store(true);
        rebuild();
        return false;
    }
    if (!m_clock.isValid())
        m_clock.start();
    if (!m_watchdog && !m_device.isNull()) {
        m_watchdog = std::make_unique<LiveWatchdog>(
            QString::fromLatin1(watchdogName()),
            250, [this] { watchdogTick(); });
        m_watchdog->start();
    }
    m_started.store(true);
    if (streamState() != QAudio::ActiveState) {
        openIoDevice();
        {
            QMutexLocker lock(&m_watchdogMutex);
            if (m_policy.inactiveSinceMs < 0)
                m_policy.inactiveSinceMs = nowMs();
        }
        m_stopRequested = false;
        startStream();
        return streamState() != QAudio::StoppedState;
    }
    return true;
}

void DeviceNode::stopOnThread()
{
    m_stopRequested = true;
    m_started.store(false);
    if (m_watchdog) {
        m_watchdog->stop();
        m_watchdog.reset();
    }
    {
        QMutexLocker lock(&m_watchdogMutex);
        m_policy.inactiveSinceMs = -1;
    }
    if (streamObject())
        stopStream();
    if (hasIoDevice())
        closeIoDevice();
}

void DeviceNode::queueRebuild()
{
    QMetaObject::invokeMethod(this, rebuildMethod(), Qt::QueuedConnection);
}

QAudioDevice DeviceNode::resolveDevice()
{
    if (m_deviceId.isEmpty()) {
        if (m_deviceDescription.isEmpty())
            return QAudioDevice();
        return findByDescription(m_deviceDescription);
    }
    // The manager's lists first; the host's own when they have not caught up with a return.
    for (const QList<QAudioDevice> &devices : {knownDevices(), hostDevices()}) {
        for (const QAudioDevice &candidate : devices) {
            if (candidate.id() == m_deviceId)
                return candidate;
        }
    }
    return QAudioDevice();
}

void DeviceNode::onStreamStateChanged(QAudio::State state)
{
    const int previous = m_lastState.exchange(int(state));
    const QAudio::Error error = streamObject() ? streamError() : QAudio::NoError;
    emit deviceStateChanged(state, error);
    const int64_t now = nowMs();
    if (previous == int(QAudio::ActiveState) && state != QAudio::ActiveState && !m_stopRequested) {
        {
            QMutexLocker lock(&m_watchdogMutex);
            if (m_policy.inactiveSinceMs < 0)
                m_policy.inactiveSinceMs = now;
        }
        if (state == QAudio::IdleState)
            return;
        qWarning("%s: state dropped from ActiveState to %d (Qt err=%d) without stop() — assuming "
                 "device failure; re-marking start intent + queuing %s probe.",
                 nodeName(), int(state), int(error), rebuildMethod());
        queueRebuild();
        return;
    }
    bool decided = false;
    bool gaveUp = false;
    {
        QMutexLocker lock(&m_watchdogMutex);
        decided = m_policy.onDeviceError(int(error), now);
        gaveUp = m_policy.gaveUp;
    }
    if (gaveUp)
        emit watchdogGaveUp();
    if (decided)
        queueRebuild();
}

void DeviceNode::rebuild()
{
    if (m_closing)
        return;
    if (m_deviceDescription.isEmpty() && m_deviceId.isEmpty() && m_device.isNull())
        return;
    m_stopRequested = true;
    const QString name =
        m_deviceDescription.isEmpty() ? m_device.description() : m_deviceDescription;
    QAudioDevice fresh = resolveDevice();
    // The cached lists may lag behind the host: never open a stream on a device it dropped.
    if (!fresh.isNull() && !deviceListed(fresh))
        fresh = QAudioDevice();
    if (QObject *stream = streamObject()) {
        disconnect(stream, nullptr, this, nullptr);
        // Released here on the node thread, where the stream lives, also when the device is gone.
        stopStream();
        releaseStream();
        m_hasStream.store(false);
    }
    int count = 0;
    {
        QMutexLocker lock(&m_watchdogMutex);
        count = m_policy.rebuildCount;
    }
    if (fresh.isNull()) {
        const bool wasMissing = m_deviceMissing.exchange(true);
        if (!wasMissing) {
            qWarning() << qPrintable(QString::fromLatin1(nodeName()) + QStringLiteral(": device"))
                       << name << "is no longer present on the host. Pausing rebuild;"
                       << "will resume when the device reappears.";
            emit deviceRebuilt(count);
        }
        m_device = QAudioDevice();
        return;
    }
    m_device = fresh;
    m_deviceMissing.store(false);
    createStream();
    m_hasStream.store(streamObject() != nullptr);
    if (m_started.load() && hasIoDevice()) {
        openIoDevice();
        if (!m_watchdog) {
            m_watchdog = std::make_unique<LiveWatchdog>(
                QString::fromLatin1(watchdogName()),
                250, [this] { watchdogTick(); });
            m_watchdog->start();
        }
        m_stopRequested = false;
        startStream();
    }
    emit deviceRebuilt(count);
}

void DeviceNode::onDeviceListChanged()
{
    if (m_closing || (m_deviceDescription.isEmpty() && m_deviceId.isEmpty()))
        return;
    if (m_deviceMissing.load()) {
        const QAudioDevice fresh = resolveDevice();
        if (fresh.isNull() || !deviceListed(fresh))
            return;
        qInfo() << qPrintable(QString::fromLatin1(nodeName()) + QStringLiteral(": device"))
                << m_deviceDescription << "is back on the host — attempting rebuild";
        m_device = fresh;
        m_deviceMissing.store(false);
        queueRebuild();
        return;
    }
    // The host may move a vanished device's stream elsewhere without any error from Qt.
    if (streamObject() && resolveDevice().isNull())
        queueRebuild();
}

void DeviceNode::watchdogTick()
{
    const int state = m_lastState.load();
    const int64_t count = int64_t(m_processedSamples.load());
    const int64_t now = nowMs();
    reportOnTick(now);

    bool decided = false;
    bool gaveUp = false;
    bool gapReset = false;
    bool unhealthy = false;
    int rebuildCount = 0;
    int stallMs = 0;
    {
        QMutexLocker lock(&m_watchdogMutex);
        decided = m_policy.tick(state == int(QAudio::ActiveState), count, now);
        gaveUp = m_policy.gaveUp;
        rebuildCount = m_policy.rebuildCount;
        stallMs = m_policy.stallMs;
        gapReset = m_policy.gapReset;
        unhealthy = m_policy.isUnhealthy(now);
    }
    if (gapReset)
        m_countAtGiveUp = -1;
    if (unhealthy && !m_unhealthyReported) {
        m_unhealthyReported = true;
        emit audioUnhealthy(QStringLiteral("POST_GIVEUP_TIMEOUT"));
    } else if (!unhealthy && m_unhealthyReported) {
        m_unhealthyReported = false;
        emit audioHealthy();
    }
    if (gaveUp) {
        emit watchdogGaveUp();
        if (m_countAtGiveUp < 0) {
            m_countAtGiveUp = count;
        } else if (state == int(QAudio::ActiveState) && count > m_countAtGiveUp) {
            qInfo("%s: stream recovered on its own after watchdog gave up (bytes %lld -> %lld). "
                  "Resetting watchdog with 30 s post-recovery lockout.",
                  nodeName(), static_cast<long long>(m_countAtGiveUp), static_cast<long long>(count));
            m_countAtGiveUp = -1;
            {
                QMutexLocker lock(&m_watchdogMutex);
                m_policy.resetAfterRecovery(now + 30000);
            }
            emit deviceRebuilt(0);
        }
    } else {
        m_countAtGiveUp = -1;
    }
    if (decided) {
        if (gaveUp)
            qInfo("%s: post-give-up retry — attempting %s rebuild (cumulative rebuild #%d)",
                  nodeName(), streamName(), rebuildCount);
        else
            qWarning("%s: stream stalled silently (no Qt error, sample counter frozen ≥ %dms) — "
                     "rebuilding %s (rebuild #%d)",
                     nodeName(), stallMs, streamName(), rebuildCount);
        queueRebuild();
    }
}

} // namespace media::audio
