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
// Threads: the owner calls configure(), start(), stop(), format() and device(), which run on the
// node thread and wait for it at most kNodeCallDeadlineMs; the Qt stream lives on the node
// thread; the watchdog ticks on its own thread and queues rebuilds back to the node thread. The
// atomics may be read anywhere. A node whose thread missed a deadline is stuck (inside Qt, on a
// device that went away): its calls fail at once, and an owner holding it from create() drops
// it and builds a new node; dropping a stuck node abandons its thread instead of joining it.
class DeviceNode : public QObject, public AudioNode {
    Q_OBJECT
public:
    ~DeviceNode() override;

    // A node held by a shared pointer whose deleter never waits on a stuck node thread.
    template <typename Node> static std::shared_ptr<Node> create()
    {
        return std::shared_ptr<Node>(new Node, &DeviceNode::dispose);
    }
    // Destroys the node, or, when its thread does not answer within the deadline, cuts it off
    // from its receivers and leaves it to its thread, which deletes it if it ever returns.
    static void dispose(DeviceNode *node);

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
    QAudioFormat format();
    QAudioDevice device();
    StreamWatchdogPolicy policySnapshot();

    QThread *nodeThread() const { return m_nodeThread; }

signals:
    void deviceStateChanged(QAudio::State state, QAudio::Error error);
    void deviceRebuilt(int count);
    void watchdogGaveUp();
    void audioUnhealthy(QString reason);
    void audioHealthy();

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
    bool m_closing = false;
};

} // namespace media::audio
