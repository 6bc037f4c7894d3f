#pragma once

#include "media/DeviceNode.h"

#include <QIODevice>
#include <vector>

class QAudioSource;

namespace media::audio {

// Captures one host input device. A Qt audio source on the node's own thread ("audio-io-in")
// pushes into the capture device, which converts to floats and fills the ring; the consumer
// drains it through process() or by reading the ring directly.
// Threads: the capture device's writeData() runs on the node thread and only writes the ring;
// process() (or a direct read) runs on the one consumer thread and only reads it.
class AudioInputNode : public DeviceNode {
    Q_OBJECT
public:
    // The device the source pushes into.
    class CaptureDevice : public QIODevice {
    public:
        explicit CaptureDevice(AudioInputNode *node) : node(node) {}
        bool isSequential() const override { return true; }

    protected:
        qint64 readData(char *, qint64) override { return -1; }
        qint64 writeData(const char *data, qint64 size) override;

    private:
        AudioInputNode *node;
    };

    AudioInputNode();
    ~AudioInputNode() override;

    // Consumer thread: reads frames x channelCount() samples (silence for what is missing) and
    // spreads device channel c to context channel c.
    void process(AudioContext &context) override;

    uint64_t overflowTotal() const { return m_overflowTotal.load(); }

    Q_INVOKABLE void rebuildSource();

protected:
    const char *nodeName() const override { return "AudioInputNode"; }
    const char *streamName() const override { return "QAudioSource"; }
    const char *rebuildMethod() const override { return "rebuildSource"; }
    const char *streamWord() const override { return "source"; }
    const char *watchdogName() const override { return "audio-livewd-in"; }
    QString kindText() const override { return tr("audio input"); }
    bool isOutput() const override { return false; }
    bool hasIoDevice() const override { return m_capture != nullptr; }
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

private:
    qint64 push(const char *data, qint64 size);
    void reportOverflow(uint64_t dropped);

    std::unique_ptr<QAudioSource> m_source;
    std::shared_ptr<CaptureDevice> m_capture;
    std::atomic<uint64_t> m_overflowTotal{0};
    int64_t m_lastOverflowWarningMs = -1; // node thread
    std::vector<float> m_pushScratch;     // node thread
    std::vector<float> m_readScratch;     // consumer thread
};

} // namespace media::audio
