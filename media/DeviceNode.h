#pragma once

#include "media/AudioNode.h"
#include "media/AudioRing.h"
#include "media/LiveWatchdog.h"
#include "media/StreamWatchdogPolicy.h"

#include <QAudio>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class QIODevice;

namespace media::audio {

// What the output and input nodes share: the node thread, the ring, the watchdog with its
// rebuild policy, the device-state handler and the vanish/return paths. The Qt stream (sink or
// source) and its I/O device belong to the subclass.
// Threads: the owner (the thread that created the node, with an event loop) asks with
// requestConfigure(), requestStart() and requestStop(), which return at once; the node thread
// does the work and each request is answered once by its signal, emitted on the owner's thread,
// or by the owner's own deadline timer when the node thread missed it (kNodeCallDeadlineMs).
// The blocking configure(), start() and stop() remain for callers that may wait. format(),
// device() and the other queries read snapshots and never wait. The Qt stream lives on the node
// thread; the watchdog ticks on its own thread and queues rebuilds back to the node thread. A
// node whose thread missed a deadline is stuck (inside Qt, on a device that went away): its
// requests fail at once, and an owner holding it from create() drops it and builds a new node;
// dropping a node never waits for its thread, and an abandoned node stops its watchdog's
// retries and tears its stream down once its thread comes back.
class DeviceNode : public QObject, public AudioNode {
    Q_OBJECT
public:
    ~DeviceNode() override;

    // A node held by a shared pointer whose deleter never waits on a stuck node thread.
    template <typename Node> static std::shared_ptr<Node> create()
    {
        return std::shared_ptr<Node>(new Node, &DeviceNode::dispose);
    }
    // Cuts the node off from its receivers and leaves its teardown to its own thread: never
    // waits, also when that thread hangs inside Qt (it deletes the node if it ever returns).
    static void dispose(DeviceNode *node);
    // Waits, at most that long in all, for the threads of disposed nodes to end their teardown.
    // A program calls it once its windows are gone and before its application object goes, so
    // no stream is torn down while Qt's own objects are. False when one was still running.
    // The thread that disposed the nodes (the window thread), with no event loop running.
    static bool finishDisposed(int deadlineMs);

    // Non-waiting calls, answered by configureFinished, startFinished and stopFinished. The
    // producer (or consumer) leaves the ring alone from requestConfigure until configureFinished.
    void requestConfigure(const QAudioDevice &device, const QAudioFormat &format,
                          uint64_t ringFrames = 8192);
    // As requestConfigure for a stored choice (a device key as DeviceManager finds it; empty for
    // the system default), resolved on the node thread. While the stored device is not listed
    // another one stands in (isStandIn()); every start and every device-list check moves the
    // stream back to the stored device once it is listed again (deviceChoiceChanged).
    void requestConfigureChoice(const QString &key, const QAudioFormat &format,
                                uint64_t ringFrames = 8192);
    // Following the system default, a started node keeps the device it started on while that is
    // still there, and takes a new default only at its next start (a recording stays on one
    // input). Off by default: the stream moves to the new default at once.
    void setKeepsDeviceWhileStarted(bool keep) { m_keepsDevice.store(keep); }
    // A start while one is pending is answered with it. A stop while a start is pending
    // cancels the start, which then answers false with an empty reason.
    void requestStart();
    void requestStop();
    // Owner's thread: a requested start has not been answered yet.
    bool isStartPending() const;

    // Configures the node on its thread for the device and format. True when the configuration
    // ran and left a stream; false when it was refused or the node thread missed the deadline.
    bool configure(const QAudioDevice &device, const QAudioFormat &format,
                   uint64_t ringFrames = 8192);
    // Starts the stream and the watchdog on the node thread. False when not configured, when
    // the device is no longer listed on the host, or when the node thread missed the deadline.
    bool start();
    // Stops the stream and the watchdog; the configuration stays. Nothing restarts the node
    // until the next start(). False when the node thread missed the deadline.
    bool stop();
    // A call missed its deadline and the node thread has not come back since.
    bool isStuck() const { return m_stuck.load(); }

    const ProcessorCharacter &character() const override { return m_character; }

    // Written by the producer, read by the consumer; whole frames of channelCount() samples.
    AudioRing &ring() { return m_ring; }
    uint64_t channelCount() const { return m_channels.load(); }
    uint64_t ringFrames() const { return m_ringFrames.load(); }
    uint64_t processedSamples() const { return m_processedSamples.load(); }
    bool isDeviceMissing() const { return m_deviceMissing.load(); }
    // Whether a Qt stream object exists (false before configuration and while the device is gone).
    bool hasStream() const { return m_hasStream.load(); }
    bool isStarted() const { return m_started.load(); }
    // Snapshots kept by the node thread; they never wait. device() is null while it is missing;
    // deviceName() keeps the name of the device the node plays on or waits for.
    QAudioFormat format() const;
    QAudioDevice device() const;
    QString deviceName() const;
    // The stored choice given to requestConfigureChoice, and whether another device stands in
    // for it now. Following the system default, the device taken when the one in use went away
    // stands in for that one until the node moves to a device of the user's choosing.
    QString wantedDevice() const;
    bool isStandIn() const;
    StreamWatchdogPolicy policySnapshot();

    QThread *nodeThread() const { return m_nodeThread; }

signals:
    void deviceStateChanged(QAudio::State state, QAudio::Error error);
    void deviceRebuilt(int count);
    void watchdogGaveUp();
    void audioUnhealthy(QString reason);
    void audioHealthy();
    // Answers of the requests, on the owner's thread. A failed start's reason is a sentence for
    // the user (empty when a stop cancelled it).
    void configureFinished(bool ok);
    void startFinished(bool ok, QString reason);
    void stopFinished();
    // The device in use moved to a stand-in or back to the stored choice.
    void deviceChoiceChanged();

protected:
    DeviceNode(const char *threadName, ProcessorCharacter character);

    // Message texts: "AudioOutputNode", "QAudioSink", "rebuildSink", "sink".
    virtual const char *nodeName() const = 0;
    virtual const char *streamName() const = 0;
    virtual const char *rebuildMethod() const = 0;
    virtual const char *streamWord() const = 0;
    virtual const char *watchdogName() const = 0;

    // Node thread only.
    virtual bool hasIoDevice() const = 0;
    virtual void createIoDevice() = 0;
    virtual void releaseIoDevice() = 0;
    virtual void openIoDevice() = 0;
    virtual void closeIoDevice() = 0;
    // Creates the stream and connects its state changes to onStreamStateChanged.
    virtual void createStream() = 0;
    virtual void releaseStream() = 0;
    virtual void startStream() = 0;
    virtual void stopStream() = 0;
    virtual QAudio::State streamState() const = 0;
    virtual QAudio::Error streamError() const = 0;
    virtual QObject *streamObject() const = 0;
    virtual void onConfigured() {}

    virtual QMutex &listMutex() = 0;
    virtual QList<QAudioDevice> knownDevices() = 0;
    virtual QAudioDevice findByDescription(const QString &description) = 0;
    virtual void watchDeviceList() = 0;

    // "audio output" / "audio input", for messages to the user.
    virtual QString kindText() const = 0;
    virtual bool isOutput() const = 0;

    // Called on the watchdog thread at the start of each tick.
    virtual void reportOnTick(int64_t) {}

    // Subclasses call this first in their destructors, while their stream objects still exist.
    void shutdown();
    // Stops and releases everything on the node thread and ends that thread; false when the
    // thread does not answer within deadlineMs (the node is then left as it was).
    bool closeWithin(int deadlineMs);
    // Runs work on the node thread within the call deadline, marking the node stuck when the
    // thread misses it; false then, and at once while the node is stuck.
    bool callNodeThread(const char *what, std::function<void()> work);
    // True when the host still lists the device (read afresh from Qt, not from a cache).
    bool deviceListed(const QAudioDevice &device);
    virtual QList<QAudioDevice> hostDevices() = 0;
    // Whether the sound server itself says the device is gone (its lists run ahead of Qt's).
    virtual bool serverLacks(const QAudioDevice &) { return false; }
    // Node thread.
    void configureOnThread(const QAudioDevice &device, const QAudioFormat &format,
                           uint64_t ringFrames);
    bool startOnThread();
    void stopOnThread();
    void rebuild();
    void onDeviceListChanged();
    void onStreamStateChanged(QAudio::State state);
    void queueRebuild();
    QAudioDevice resolveDevice();
    void watchdogTick();
    // Follows the stored choice: moves to its device (or a stand-in at a start) when that
    // differs from the one in use. Node thread; true when the device changed.
    bool followChoice(bool starting);
    void adoptDevice(const QAudioDevice &device, bool standIn);
    void updateSnapshot();
    QString failureText(const char *what) const;
    int64_t nowMs() const { return m_clock.elapsed(); }
    int bytesPerSample() const;

    QThread *m_nodeThread = nullptr;
    ProcessorCharacter m_character;
    QAudioFormat m_format;
    QAudioDevice m_device;
    std::atomic<uint64_t> m_channels{1};
    std::atomic<uint64_t> m_ringFrames{8192};
    AudioRing m_ring;
    StreamWatchdogPolicy m_policy;
    QMutex m_watchdogMutex;
    std::atomic<int> m_lastState{int(QAudio::ActiveState)};
    QElapsedTimer m_clock;
    std::atomic<uint64_t> m_processedSamples{0};
    std::unique_ptr<LiveWatchdog> m_watchdog;
    QString m_deviceDescription;
    QByteArray m_deviceId;
    std::atomic<bool> m_deviceMissing{false};
    int64_t m_countAtGiveUp = -1;
    bool m_unhealthyReported = false;
    bool m_stopRequested = false;
    bool m_watchingDevices = false;
    std::atomic<bool> m_started{false}; // the owner's intent: set by start(), cleared by stop()
    std::atomic<bool> m_hasStream{false};
    std::atomic<bool> m_stuck{false};
    std::atomic<bool> m_abandoned{false};
    std::atomic<bool> m_rebuildQueued{false};
    bool m_closing = false;
    // The stored choice (node thread) and whether the node follows it.
    QString m_wanted;
    bool m_following = false;
    bool m_standIn = false;
    std::atomic<bool> m_keepsDevice{false};
    QString m_startFailure; // node thread: why the last start failed

    mutable QMutex m_snapshotMutex;
    QAudioFormat m_formatSnapshot;
    QAudioDevice m_deviceSnapshot;
    QString m_nameSnapshot;
    QString m_wantedSnapshot;
    bool m_standInSnapshot = false;

    // Lives on the owner's thread: answers requests and runs their deadlines there.
    struct Request;
    class OwnerSide;
    OwnerSide *m_owner = nullptr;
    std::shared_ptr<Request> m_pendingStart; // owner's thread
    // Hands work to the node thread without waiting. answer runs on the owner's thread once the
    // work is done; failed instead when the node thread misses the deadline (the node is then
    // stuck) or does not take requests; late on the node thread when the work finished after
    // the owner had given up on it.
    std::shared_ptr<Request> ask(const char *what, std::function<void()> work,
                                 std::function<void()> late, std::function<void(DeviceNode &)> answer,
                                 std::function<void(DeviceNode &)> failed);
};

} // namespace media::audio
