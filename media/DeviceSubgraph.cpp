/*
 * Owns an audio engine, the current render plan and the output node that plays to a device.
 * configure(), start() and stop() act on the node at once. requestConfigure() instead builds a
 * pending node that becomes the output only when its configureFinished arrives, and a
 * requestStart() made meanwhile is kept in m_startWanted and issued from onConfigured(). Most node
 * signals are forwarded, and the lambdas check the sender against m_output so that late answers
 * from a replaced node are dropped. A failed start on a node whose thread hangs queues a fresh
 * requestConfigure() for the stored choice.
 */
#include "media/DeviceSubgraph.h"

#include <algorithm>

namespace media::audio {

DeviceSubgraph::DeviceSubgraph() : m_engine(std::make_unique<AudioEngine>())
{
    // The engine has no plan until setPlan() hands one over.
    m_engine->setPlan(nullptr);
}

DeviceSubgraph::~DeviceSubgraph()
{
    // Dropping the nodes stops them on their own threads; nothing here waits for them.
    m_pending.reset();
    m_output.reset();
    m_plan.reset();
    m_engine.reset();
}

void DeviceSubgraph::configure(const QAudioDevice &device, const QAudioFormat &format)
{
    // The old node is stopped, and replaced if its thread hangs, before the device and format
    // change.
    stop();
    m_device = device;
    m_format = format;
    // A format reporting zero or negative channels still counts as one channel.
    m_channels = std::max(format.channelCount(), 1);
    makeOutput();
}

void DeviceSubgraph::makeOutput()
{
    // Dropping the old node never waits on a thread that stopped answering.
    m_output = DeviceNode::create<AudioOutputNode>();
    m_output->configure(m_device, m_format, 8192);
    connectOutput();
}

void DeviceSubgraph::connectOutput()
{
    AudioOutputNode *node = m_output.get();
    // These three are forwarded from any connected node without checking that it is still the
    // current one.
    connect(node, &AudioOutputNode::deviceStateChanged, this, &DeviceSubgraph::deviceStateChanged);
    connect(node, &AudioOutputNode::deviceRebuilt, this, &DeviceSubgraph::deviceRebuilt);
    connect(node, &AudioOutputNode::watchdogGaveUp, this, &DeviceSubgraph::watchdogGaveUp);
    connect(node, &AudioOutputNode::startFinished, this, [this, node](bool ok, const QString &reason) {
        // A node replaced since the start was asked no longer speaks for this subgraph.
        if (node != m_output.get())
            return;
        emit startFinished(ok, reason);
        // A node whose thread hangs is let go; the next start gets a fresh one.
        if (!ok && node->isStuck() && !m_pending)
            requestConfigure(m_wanted, m_format);
    });
    connect(node, &AudioOutputNode::stopFinished, this, [this, node] {
        if (node == m_output.get())
            emit stopFinished();
    });
    connect(node, &AudioOutputNode::deviceChoiceChanged, this, [this, node] {
        if (node == m_output.get()) {
            // The stored device follows the node, which may have fallen back to another device
            // while the wanted one is not listed.
            m_device = node->device();
            emit deviceChoiceChanged();
        }
    });
}

void DeviceSubgraph::requestConfigure(const QString &wanted, const QAudioFormat &format)
{
    m_wanted = wanted;
    m_format = format;
    m_channels = std::max(format.channelCount(), 1);
    // A start that was wanted, running or under way on the old node is carried over, so the new
    // node starts once it is configured.
    const bool restart = m_startWanted || (m_output && (m_output->isStarted() || m_output->isStartPending()));
    if (m_output)
        m_output->requestStop();
    // output() is null from here until the new node answers configureFinished.
    m_output.reset();
    m_startWanted = restart;
    // Overwriting m_pending orphans an earlier pending node, and the check below then ignores its
    // configureFinished.
    m_pending = DeviceNode::create<AudioOutputNode>();
    AudioOutputNode *node = m_pending.get();
    connect(node, &AudioOutputNode::configureFinished, this, [this, node](bool ok) {
        if (node == m_pending.get())
            onConfigured(ok);
    });
    node->requestConfigureChoice(wanted, format, 8192);
}

void DeviceSubgraph::onConfigured(bool ok)
{
    // The node is adopted even when ok is false, and a wanted start is still sent to it.
    m_output = std::move(m_pending);
    m_device = m_output->device();
    connectOutput();
    emit configureFinished(ok);
    emit deviceChoiceChanged();
    if (m_startWanted) {
        m_startWanted = false;
        m_output->requestStart();
    }
}

void DeviceSubgraph::requestStart()
{
    // While a node is configuring, the start is only remembered and onConfigured() issues it.
    if (m_pending) {
        m_startWanted = true;
        return;
    }
    if (!m_output) {
        qWarning("DeviceSubgraph::start: not configured");
        // Queued so the caller gets the answer after this call returns, as it does for real start
        // answers.
        QMetaObject::invokeMethod(this, [this] { emit startFinished(false, tr("No audio output is set up.")); },
                                  Qt::QueuedConnection);
        return;
    }
    m_output->requestStart();
}

void DeviceSubgraph::requestStop()
{
    // A start still waiting for configuration is dropped and answered false with an empty reason,
    // after this call returns.
    if (m_startWanted) {
        m_startWanted = false;
        QMetaObject::invokeMethod(this, [this] { emit startFinished(false, QString()); }, Qt::QueuedConnection);
    }
    // A node still configuring is left alone; it becomes the output but is not started.
    if (m_output)
        m_output->requestStop();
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
    // A plain failure is reported as is; only a hanging thread earns one retry on a fresh node.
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
    // A reference is kept here for plan(), while the engine gets its own.
    m_plan = plan;
    m_engine->setPlan(std::move(plan));
}

} // namespace media::audio
