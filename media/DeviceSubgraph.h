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

private:
    void makeOutput();
    void replaceIfStuck();

    QAudioDevice m_device;
    QAudioFormat m_format;
    int m_channels = 1;
    std::unique_ptr<AudioEngine> m_engine;
    std::shared_ptr<RenderPlan> m_plan;
    std::shared_ptr<AudioOutputNode> m_output;
};

} // namespace media::audio
