#pragma once

#include "media/AudioEngine.h"
#include "media/AudioOutputNode.h"
#include "media/RenderPlan.h"

#include <QAudio>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>
#include <memory>

namespace media::audio {

// An output node with its own audio engine and the current render plan (the tracker's player).
// The request calls never wait: a new node is configured on its own thread and becomes output()
// only once configureFinished(true) came, so the producer never writes a ring being resized.
// A start asked for before that waits for the configuration. Main thread only.
class DeviceSubgraph : public QObject {
    Q_OBJECT
public:
    DeviceSubgraph();
    ~DeviceSubgraph() override;

    // Replaces the output node with a new one configured for the device (8192 ring frames).
    void configure(const QAudioDevice &device, const QAudioFormat &format);
    // Starts the node; false when it did not start. A node whose thread stopped answering is
    // replaced by a new one on the same device (started when the device is listed).
    bool start();
    void stop();
    // Non-waiting forms: a new node for the stored choice (empty: the system default), which
    // stands in while the choice is gone and moves back when it is listed again.
    void requestConfigure(const QString &wanted, const QAudioFormat &format);
    void requestStart();
    // Cancels a pending start (answered false with an empty reason).
    void requestStop();
    bool isStartPending() const { return m_startWanted || (m_output && m_output->isStartPending()); }
    bool isConfigurePending() const { return m_pending != nullptr; }
    void setPlan(std::shared_ptr<RenderPlan> plan);

    std::shared_ptr<AudioOutputNode> output() const { return m_output; }
    std::shared_ptr<RenderPlan> plan() const { return m_plan; }
    AudioEngine &engine() { return *m_engine; }
    QAudioDevice device() const { return m_device; }
    QAudioFormat format() const { return m_format; }
    int channels() const { return m_channels; }

signals:
    void deviceStateChanged(QAudio::State state, QAudio::Error error);
    void deviceRebuilt(int count);
    void watchdogGaveUp();
    void configureFinished(bool ok);
    void startFinished(bool ok, QString reason);
    void stopFinished();
    void deviceChoiceChanged();

private:
    void makeOutput();
    void replaceIfStuck();
    void connectOutput();
    void onConfigured(bool ok);

    QAudioDevice m_device;
    QAudioFormat m_format;
    int m_channels = 1;
    std::unique_ptr<AudioEngine> m_engine;
    std::shared_ptr<RenderPlan> m_plan;
    std::shared_ptr<AudioOutputNode> m_output;
    // The node being configured, and whether a start waits for it.
    std::shared_ptr<AudioOutputNode> m_pending;
    QString m_wanted;
    bool m_startWanted = false;
};

} // namespace media::audio
