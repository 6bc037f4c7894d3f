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
    makeOutput();
}

void DeviceSubgraph::makeOutput()
{
    // Dropping the old node never waits on a thread that stopped answering.
    m_output = DeviceNode::create<AudioOutputNode>();
    m_output->configure(m_device, m_format, 8192);
    connect(m_output.get(), &AudioOutputNode::deviceStateChanged, this,
            &DeviceSubgraph::deviceStateChanged);
    connect(m_output.get(), &AudioOutputNode::deviceRebuilt, this, &DeviceSubgraph::deviceRebuilt);
    connect(m_output.get(), &AudioOutputNode::watchdogGaveUp, this,
            &DeviceSubgraph::watchdogGaveUp);
}

void DeviceSubgraph::replaceIfStuck()
{
    if (!m_output || !m_output->isStuck())
        return;
    qWarning("DeviceSubgraph: the output node's thread does not answer, building a new node");
    makeOutput();
}

bool DeviceSubgraph::start()
{
    if (!m_output) {
        qWarning("DeviceSubgraph::start: not configured");
        return false;
    }
    if (m_output->start())
        return true;
    if (!m_output->isStuck())
        return false;
    replaceIfStuck();
    return m_output->start();
}

void DeviceSubgraph::stop()
{
    if (!m_output)
        return;
    m_output->stop();
    replaceIfStuck();
}

void DeviceSubgraph::setPlan(std::shared_ptr<RenderPlan> plan)
{
    m_plan = plan;
    m_engine->setPlan(std::move(plan));
}

} // namespace media::audio
