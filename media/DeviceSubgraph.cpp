#include "media/DeviceSubgraph.h"

#include <algorithm>

namespace media::audio {

DeviceSubgraph::DeviceSubgraph() : m_engine(std::make_unique<AudioEngine>())
{
    m_engine->setPlan(nullptr);
}

DeviceSubgraph::~DeviceSubgraph()
{
    stop();
    m_output.reset();
    m_plan.reset();
    m_engine.reset();
}

void DeviceSubgraph::configure(const QAudioDevice &device, const QAudioFormat &format)
{
    stop();
    m_device = device;
    m_format = format;
    m_channels = std::max(format.channelCount(), 1);
    m_output = std::make_shared<AudioOutputNode>();
    m_output->configure(device, format, 8192);
    connect(m_output.get(), &AudioOutputNode::deviceStateChanged, this,
            &DeviceSubgraph::deviceStateChanged);
    connect(m_output.get(), &AudioOutputNode::deviceRebuilt, this, &DeviceSubgraph::deviceRebuilt);
    connect(m_output.get(), &AudioOutputNode::watchdogGaveUp, this,
            &DeviceSubgraph::watchdogGaveUp);
}

void DeviceSubgraph::start()
{
    if (!m_output) {
        qWarning("DeviceSubgraph::start: not configured");
        return;
    }
    m_output->start();
}

void DeviceSubgraph::stop()
{
    if (m_output)
        m_output->stop();
}

void DeviceSubgraph::setPlan(std::shared_ptr<RenderPlan> plan)
{
    m_plan = plan;
    m_engine->setPlan(std::move(plan));
}

} // namespace media::audio
