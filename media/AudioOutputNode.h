#pragma once

#include "media/DeviceNode.h"

#include <QIODevice>

#include <atomic>
#include <memory>
#include <vector>

class QAudioSink;
class QTimer;

namespace media::audio {

// Plays blocks handed to process() through one host output device. A Qt audio sink on the
// node's own thread ("audio-io-out") pulls interleaved floats from the ring; the watchdog
// rebuilds the sink when the stream fails, stalls, or its device vanishes and comes back.
// Threads: process() runs on the producer's thread (the player's) and only writes the ring; the
// sink, its feed device and pull() run on the node thread and only read it.
class AudioOutputNode : public DeviceNode {
    Q_OBJECT
public:
    // The device the sink pulls from.
    class FeedDevice : public QIODevice {
    public:
        explicit FeedDevice(AudioOutputNode *node) : node(node) {}
        bool isSequential() const override { return true; }
        qint64 bytesAvailable() const override;

    protected:
        qint64 readData(char *data, qint64 maxSize) override;
        qint64 writeData(const char *, qint64) override { return -1; }

    private:
        AudioOutputNode *node;
    };

    AudioOutputNode();
    ~AudioOutputNode() override;

    // Producer thread: interleaves the block into the ring, whole frames only; a one-channel
    // block plays on every device channel. What does not fit is dropped and counted.
    void process(AudioContext &context) override;

    // Gaps heard since the node was made: times the device would have run dry between blocks
    // and silence filled in, and times the sound server itself ran out of audio (the sink fell
    // idle while playing). Silence before the stream's first block since its last start is no
    // gap and does not count.
    uint64_t underruns() const { return m_underruns.load(); }
    // Of those, the times the sound server ran out while the ring still fed the device: the node
    // thread or the server was held up, not the producer.
    uint64_t serverGaps() const { return m_serverGaps.load(); }
    // Frames the device still held when the node thread last topped it up: the output latency
    // beyond the ring.
    uint64_t deviceQueuedFrames() const { return m_deviceQueued.load(); }
    // Frames of the ring handed to the device since the node was made (silence padded in does not
    // count), moved by the node thread once they were written. Shared, so that a thread that may
    // outlive the node can read it.
    std::shared_ptr<const std::atomic<int64_t>> fedFrames() const { return m_fed; }
    uint64_t droppedSamples() const { return m_dropped.load(); }
    // When the sink last stopped playing, on the steady clock (std::chrono::steady_clock, in
    // nanoseconds); -1 before the first stop. Audio on its way out sounds until then.
    int64_t stoppedAtNs() const { return m_stoppedAtNs.load(); }
    float volume() const { return m_volume; }

    Q_INVOKABLE void rebuildSink();

protected:
    const char *nodeName() const override { return "AudioOutputNode"; }
    const char *streamName() const override { return "QAudioSink"; }
    const char *rebuildMethod() const override { return "rebuildSink"; }
    const char *streamWord() const override { return "sink"; }
    const char *watchdogName() const override { return "audio-livewd-out"; }
    QString kindText() const override { return tr("audio output"); }
    bool isOutput() const override { return true; }
    bool hasIoDevice() const override { return m_feed != nullptr; }
    void createIoDevice() override;
    void releaseIoDevice() override;
    void openIoDevice() override;
    void closeIoDevice() override;
    void createStream() override;
    void releaseStream() override;
    void startStream() override;
    void stopStream() override;
    QAudio::State streamState() const override;
    QAudio::Error streamError() const override;
    QObject *streamObject() const override;
    QMutex &listMutex() override;
    QList<QAudioDevice> knownDevices() override;
    QList<QAudioDevice> hostDevices() override;
    bool serverLacks(const QAudioDevice &device) override;
    QAudioDevice findByDescription(const QString &description) override;
    void watchDeviceList() override;
    void reportOnTick(int64_t nowMs) override;

private:
    // Below this much audio queued in the device, the pump pads with silence.
    static constexpr qint64 kLowWaterMs = 20;

    // Reads up to maxSize bytes of whole frames from the ring in the wire format and pads with
    // silence up to minSize, counting an underrun when it pads after the stream has played
    // something. Returns the bytes written.
    qint64 pull(char *data, qint64 maxSize, qint64 minSize);
    void pump();
    // Node thread: counts the sink falling idle while it played as a gap.
    void countServerGap(QAudio::State state);

    std::unique_ptr<QAudioSink> m_sink;
    std::shared_ptr<FeedDevice> m_feed;
    QIODevice *m_push = nullptr;           // the sink's own device while it runs
    std::unique_ptr<QTimer> m_pump;        // node thread
    std::vector<char> m_pumpBuffer;        // node thread
    bool m_playedSinceStart = false;       // node thread: the stream had ring audio since its start
    bool m_sinkStarted = false;            // node thread: m_sink has been started before
    bool m_sinkPlaying = false;            // node thread: the sink's last state was active
    bool m_dryCounted = false;             // node thread: the device's present dry spell is counted
    int64_t m_lastPumpNs = -1;             // node thread: when the last pump ran (steady clock)
    int64_t m_lastQueuedFrames = 0;        // node thread: what the device held when it left
    float m_volume = 1.0f;
    std::atomic<uint64_t> m_underruns{0};
    std::atomic<uint64_t> m_serverGaps{0};
    std::atomic<uint64_t> m_deviceQueued{0};
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<int64_t> m_stoppedAtNs{-1};
    int64_t m_lastUnderrunReportMs = -1;   // watchdog thread
    uint64_t m_underrunsAtLastReport = 0;  // watchdog thread
    std::vector<float> m_interleaved;      // producer thread
    std::vector<float> m_pullScratch;      // node thread
    uint64_t m_pulledRingSamples = 0;      // node thread: of the last pull, what came from the ring
    std::shared_ptr<std::atomic<int64_t>> m_fed = std::make_shared<std::atomic<int64_t>>(0);
};

} // namespace media::audio
