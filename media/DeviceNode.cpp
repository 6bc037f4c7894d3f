#include "media/DeviceNode.h"

#include "media/DeviceChoice.h"
#include "media/DeviceManager.h"
#include "media/RunOnNodeThread.h"
#include "media/SampleConversion.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <vector>

namespace media::audio {

namespace {

// The threads of disposed nodes, until finishDisposed() saw them end. An entry turns null once
// its thread object is deleted (after it finished).
std::mutex endingMutex;
std::vector<QPointer<QThread>> endingThreads;

void addEnding(QThread *thread)
{
    const std::lock_guard<std::mutex> lock(endingMutex);
    std::erase_if(endingThreads, [](const QPointer<QThread> &ending) { return ending.isNull(); });
    endingThreads.emplace_back(thread);
}

} // namespace

// One request's way through the node thread and back. Only one side moves it out of Pending
// or Running: the node thread to Done when the work is over, the owner to Answered when it
// cancels or the deadline passes.
struct DeviceNode::Request {
    enum State : int { Pending, Running, Done, Answered };
    std::atomic<int> state{Pending};

    // Pending or Running to Answered; false when the node thread finished first.
    bool takeOver()
    {
        int current = state.load();
        while (current == Pending || current == Running) {
            if (state.compare_exchange_weak(current, Answered))
                return true;
        }
        return false;
    }
};

// The node's presence on its owner's thread: answers and deadlines run there, and find the node
// through here only while it lives and is not disposed.
class DeviceNode::OwnerSide : public QObject {
public:
    QRecursiveMutex mutex;
    DeviceNode *node = nullptr;

    template <typename F> void withNode(F f)
    {
        QMutexLocker lock(&mutex);
        if (node)
            f(*node);
    }
    void detach()
    {
        QMutexLocker lock(&mutex);
        node = nullptr;
    }
};

DeviceNode::DeviceNode(const char *threadName, ProcessorCharacter character)
    : m_character(std::move(character))
{
    // Receivers on other threads get the state signals queued.
    qRegisterMetaType<QAudio::State>();
    qRegisterMetaType<QAudio::Error>();
    m_owner = new OwnerSide;
    m_owner->node = this;
    m_nodeThread = new QThread;
    m_nodeThread->setObjectName(QString::fromLatin1(threadName));
    m_clock.start();
    m_nodeThread->start(QThread::InheritPriority);
    moveToThread(m_nodeThread);
}

DeviceNode::~DeviceNode()
{
    if (m_owner) {
        m_owner->detach();
        m_owner->deleteLater();
        m_owner = nullptr;
    }
    // shutdown() already ran in the subclass destructor; this only covers a missed call.
    if (m_nodeThread) {
        endThread(m_nodeThread);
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
    endThread(m_nodeThread);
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
        endThread(m_nodeThread);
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
    endThread(m_nodeThread);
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
    // Nobody hears from it again, and its watchdog stops asking for rebuilds.
    node->m_abandoned.store(true);
    if (node->m_owner)
        node->m_owner->detach();
    node->disconnect();
    if (node->m_stuck.load())
        qWarning("%s: node thread stuck in the audio system, abandoning it; it is torn down "
                 "once the audio system answers",
                 node->nodeName());
    // Its own thread tears it down after what it was asked before, however long that takes.
    QThread *thread = node->m_nodeThread;
    if (thread && thread != QThread::currentThread())
        addEnding(thread);
    if (postToThread(node, [node] { delete node; }))
        return;
    if (node->closeWithin(kNodeCallDeadlineMs))
        delete node;
}

bool DeviceNode::finishDisposed(int deadlineMs)
{
    std::vector<QPointer<QThread>> ending;
    {
        const std::lock_guard<std::mutex> lock(endingMutex);
        ending.swap(endingThreads);
    }
    const QDeadlineTimer deadline(deadlineMs);
    bool ended = true;
    for (const QPointer<QThread> &thread : ending) {
        if (thread && !thread->wait(deadline)) {
            qWarning("DeviceNode: a disposed node's thread (%s) did not end, leaving it",
                     qPrintable(thread->objectName()));
            ended = false;
        }
    }
    return ended;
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
            m_following = false;
            m_standIn = false;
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

QAudioFormat DeviceNode::format() const
{
    QMutexLocker lock(&m_snapshotMutex);
    return m_formatSnapshot;
}

QAudioDevice DeviceNode::device() const
{
    QMutexLocker lock(&m_snapshotMutex);
    return m_deviceSnapshot;
}

QString DeviceNode::deviceName() const
{
    QMutexLocker lock(&m_snapshotMutex);
    return m_nameSnapshot;
}

QString DeviceNode::wantedDevice() const
{
    QMutexLocker lock(&m_snapshotMutex);
    return m_wantedSnapshot;
}

bool DeviceNode::isStandIn() const
{
    QMutexLocker lock(&m_snapshotMutex);
    return m_standInSnapshot;
}

void DeviceNode::updateSnapshot()
{
    QMutexLocker lock(&m_snapshotMutex);
    m_formatSnapshot = m_format;
    m_deviceSnapshot = m_device;
    m_nameSnapshot = m_deviceDescription.isEmpty() ? m_device.description() : m_deviceDescription;
    m_wantedSnapshot = m_following ? m_wanted : QString();
    m_standInSnapshot = m_following && m_standIn;
}

QString DeviceNode::failureText(const char *what) const
{
    const QString name = deviceName();
    const QString kind = kindText();
    const QString reason = QString::fromLatin1(what);
    if (name.isEmpty())
        return tr("No %1 is available.").arg(kind);
    return tr("The %1 \"%2\" %3.").arg(kind, name, reason);
}

std::shared_ptr<DeviceNode::Request> DeviceNode::ask(const char *what, std::function<void()> work,
                                                     std::function<void()> late,
                                                     std::function<void(DeviceNode &)> answer,
                                                     std::function<void(DeviceNode &)> failed)
{
    auto request = std::make_shared<Request>();
    OwnerSide *owner = m_owner;
    const bool refused = m_stuck.load() || m_abandoned.load();
    const bool posted = !refused && postToThread(this, [this, request, work, late, owner, answer] {
        int expected = Request::Pending;
        if (!request->state.compare_exchange_strong(expected, Request::Running)) {
            // Given up on before it began: the thread is back, nothing to undo.
            m_stuck.store(false);
            return;
        }
        work();
        expected = Request::Running;
        if (!request->state.compare_exchange_strong(expected, Request::Done)) {
            // The owner gave up on it meanwhile: undo what it no longer expects.
            if (late)
                late();
            return;
        }
        postToThread(owner, [owner, request, answer] {
            int done = Request::Done;
            if (request->state.compare_exchange_strong(done, Request::Answered))
                owner->withNode(answer);
        });
    });
    if (!posted) {
        if (!refused)
            qWarning("%s::%s: the node thread is not running", nodeName(), what);
        request->state.store(Request::Answered);
        postToThread(owner, [owner, failed] { owner->withNode(failed); });
        return request;
    }
    QTimer::singleShot(kNodeCallDeadlineMs, owner, [owner, request, what, failed] {
        if (!request->takeOver())
            return;
        owner->withNode([&](DeviceNode &node) {
            node.m_stuck.store(true);
            qWarning("%s::%s: the node thread did not answer within %d ms", node.nodeName(), what,
                     kNodeCallDeadlineMs);
            failed(node);
        });
    });
    return request;
}

void DeviceNode::requestConfigure(const QAudioDevice &device, const QAudioFormat &format,
                                  uint64_t ringFrames)
{
    media::devices::DeviceManager::instance()->initializeAudio();
    auto ok = std::make_shared<std::atomic<bool>>(false);
    ask("configure",
        [this, device, format, ringFrames, ok] {
            m_following = false;
            m_standIn = false;
            configureOnThread(device, format, ringFrames);
            ok->store(streamObject() != nullptr);
        },
        nullptr, [ok](DeviceNode &node) { emit node.configureFinished(ok->load()); },
        [](DeviceNode &node) { emit node.configureFinished(false); });
}

void DeviceNode::requestConfigureChoice(const QString &key, const QAudioFormat &format,
                                        uint64_t ringFrames)
{
    media::devices::DeviceManager::instance()->initializeAudio();
    auto ok = std::make_shared<std::atomic<bool>>(false);
    ask("configure",
        [this, key, format, ringFrames, ok] {
            const media::devices::DeviceChoice choice =
                isOutput() ? media::devices::DeviceChoice::output(key)
                           : media::devices::DeviceChoice::input(key);
            m_following = true;
            m_wanted = key;
            m_standIn = choice.standIn;
            configureOnThread(choice.device, format, ringFrames);
            ok->store(hasIoDevice());
            emit deviceChoiceChanged();
        },
        nullptr, [ok](DeviceNode &node) { emit node.configureFinished(ok->load()); },
        [](DeviceNode &node) { emit node.configureFinished(false); });
}

bool DeviceNode::isStartPending() const
{
    return m_pendingStart && m_pendingStart->state.load() != Request::Answered;
}

void DeviceNode::requestStart()
{
    if (isStartPending())
        return;
    auto outcome = std::make_shared<std::pair<bool, QString>>(false, QString());
    m_pendingStart = ask(
        "start",
        [this, outcome] {
            m_startFailure.clear();
            const bool ok = startOnThread();
            *outcome = {ok, ok ? QString() : m_startFailure};
        },
        [this] {
            // Cancelled, or answered as failed by the deadline: the owner believes it stopped.
            stopOnThread();
            m_stuck.store(false);
        },
        [outcome](DeviceNode &node) {
            QString reason = outcome->second;
            if (!outcome->first && reason.isEmpty())
                reason = node.failureText("could not be started");
            emit node.startFinished(outcome->first, reason);
        },
        [](DeviceNode &node) { emit node.startFinished(false, node.failureText("does not answer")); });
}

void DeviceNode::requestStop()
{
    if (isStartPending() && m_pendingStart->takeOver()) {
        postToThread(m_owner, [owner = m_owner] {
            owner->withNode([](DeviceNode &node) { emit node.startFinished(false, QString()); });
        });
    }
    m_pendingStart.reset();
    if (m_stuck.load()) {
        // Queued behind the call it hangs in: the stream goes once the audio system answers.
        postToThread(this, [this] { stopOnThread(); });
        postToThread(m_owner, [owner = m_owner] {
            owner->withNode([](DeviceNode &node) { emit node.stopFinished(); });
        });
        return;
    }
    ask("stop", [this] { stopOnThread(); }, nullptr,
        [](DeviceNode &node) { emit node.stopFinished(); },
        [](DeviceNode &node) { emit node.stopFinished(); });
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
    updateSnapshot();
    if (QObject *stream = streamObject()) {
        // The old stream goes the way a rebuild's does: cut off first, then into the graveyard.
        // Deleted in place it reports its last state into the middle of this configuration.
        disconnect(stream, nullptr, this, nullptr);
        releaseStream();
    }
    m_ring.setCapacity(uint64_t(channelCount) * ringFrames);
    createIoDevice();
    openIoDevice();
    if (device.isNull() && m_following) {
        // Nothing is listed for the choice now: a start or the list watcher looks again.
        m_hasStream.store(false);
        m_deviceDescription = m_wanted;
        m_deviceId.clear();
        m_deviceMissing.store(true);
    } else {
        createStream();
        m_hasStream.store(streamObject() != nullptr);
        m_deviceDescription = device.description();
        m_deviceId = device.id();
        m_deviceMissing.store(false);
    }
    updateSnapshot();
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
        m_startFailure = failureText("is not set up");
        return false;
    }
    followChoice(true);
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
        if (streamObject() && streamState() != QAudio::StoppedState)
            return true;
        m_startFailure = failureText(m_deviceMissing.load() ? "is gone" : "could not be opened");
        return false;
    }
    if (!m_device.isNull() && !deviceListed(m_device)) {
        // Gone since the lists were last read: opening a stream on it could block this thread
        // for good. The rebuild marks it missing; the return path starts it when it is back.
        m_started.store(true);
        rebuild();
        m_startFailure = failureText("is gone");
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
        if (streamState() != QAudio::StoppedState)
            return true;
        m_startFailure = failureText("could not be opened");
        return false;
    }
    return true;
}

bool DeviceNode::followChoice(bool starting)
{
    if (!m_following || m_closing || m_abandoned.load())
        return false;
    const media::devices::DeviceChoice choice = isOutput()
                                                    ? media::devices::DeviceChoice::output(m_wanted)
                                                    : media::devices::DeviceChoice::input(m_wanted);
    if (choice.device.isNull())
        return false;
    const bool systemDefault = m_wanted.isEmpty();
    if (!m_device.isNull() && choice.device.id() == m_device.id()) {
        // The system default is always the choice: whether it stands in was settled by the move.
        const bool standIn = systemDefault ? m_standIn : choice.standIn;
        if (m_standIn != standIn) {
            m_standIn = standIn;
            updateSnapshot();
            emit deviceChoiceChanged();
        }
        return false;
    }
    const bool inUseThere = !m_device.isNull() && !m_deviceMissing.load() && deviceListed(m_device);
    // A listed device is left only for the stored one; a stand-in is taken only by a start
    // that finds the device in use gone.
    if (choice.standIn && !(starting && !inUseThere))
        return false;
    // A node that keeps its device leaves it for a new default only at a start.
    if (systemDefault && !starting && m_keepsDevice.load() && m_started.load() && inUseThere)
        return false;
    // A new default while the device in use is still there is the user's choice; one the server
    // took because that device went away stands in for it.
    const bool standIn = systemDefault ? (!inUseThere && !m_deviceDescription.isEmpty()) : choice.standIn;
    qInfo() << qPrintable(QString::fromLatin1(nodeName())) << "moves to"
            << choice.device.description() << (standIn ? "standing in for" : "as chosen:")
            << (systemDefault ? QStringLiteral("the system default") : m_wanted);
    adoptDevice(choice.device, standIn);
    if (streamObject() || m_started.load())
        rebuild();
    return true;
}

void DeviceNode::adoptDevice(const QAudioDevice &device, bool standIn)
{
    m_device = device;
    m_deviceId = device.id();
    m_deviceDescription = device.description();
    m_deviceMissing.store(false);
    m_standIn = standIn;
    updateSnapshot();
    emit deviceChoiceChanged();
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
    // One at a time: while the node thread is busy, more would only pile up behind it.
    if (m_rebuildQueued.exchange(true))
        return;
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
    m_rebuildQueued.store(false);
    if (m_closing || m_abandoned.load())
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
        updateSnapshot();
        return;
    }
    m_device = fresh;
    m_deviceMissing.store(false);
    updateSnapshot();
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
    if (m_closing || m_abandoned.load())
        return;
    // Back to the stored choice once it is listed again.
    if (followChoice(false))
        return;
    if (m_deviceDescription.isEmpty() && m_deviceId.isEmpty())
        return;
    if (m_deviceMissing.load()) {
        const QAudioDevice fresh = resolveDevice();
        if (fresh.isNull() || !deviceListed(fresh))
            return;
        qInfo() << qPrintable(QString::fromLatin1(nodeName()) + QStringLiteral(": device"))
                << m_deviceDescription << "is back on the host — attempting rebuild";
        m_device = fresh;
        m_deviceMissing.store(false);
        updateSnapshot();
        queueRebuild();
        return;
    }
    // The host may move a vanished device's stream elsewhere without any error from Qt.
    if (streamObject() && resolveDevice().isNull())
        queueRebuild();
}

void DeviceNode::watchdogTick()
{
    // A node thread hanging in the audio system, or a node its owner let go, is not retried:
    // the rebuilds would only pile up behind the hanging call.
    if (m_stuck.load() || m_abandoned.load())
        return;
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
    // The last rebuild has not run yet: the node thread is busy or hangs, say nothing more.
    if (decided && m_rebuildQueued.load())
        decided = false;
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
