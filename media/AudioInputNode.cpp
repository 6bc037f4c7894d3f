/*
 * Captures one host input device into a sample ring for the render graph. The Qt audio source
 * writes wire-format bytes into the capture device, whose writeData() passes them to push().
 * push() converts them to floats and stores whole frames in the ring, reporting what does not fit.
 * process() drains whole frames, pads with silence and spreads the interleaved samples into planar
 * doubles. The remaining methods are DeviceNode hooks that create, start, stop and release the
 * source and capture device and list input devices.
 */
#include "media/AudioInputNode.h"

#include "media/DeviceManager.h"
#include "media/SampleConversion.h"
#include "media/SoundServer.h"
#include "media/StreamGraveyard.h"

#include <QAudioSource>
#include <QMediaDevices>
#include <QPointer>
#include <algorithm>

namespace media::audio {

using media::devices::DeviceManager;
using media::devices::SoundServer;

AudioInputNode::AudioInputNode()
    : DeviceNode("audio-io-in",
                 ProcessorCharacter(QStringLiteral("media.audio.input"), false, true, true, true,
                                    false, false))
{
}

// Called here so that any hooks shutdown() calls still reach this class's overrides, which a base
// destructor could no longer do.
AudioInputNode::~AudioInputNode() { shutdown(); }

void AudioInputNode::rebuildSource() { rebuild(); }

qint64 AudioInputNode::CaptureDevice::writeData(const char *data, qint64 size)
{
    if (!node)
        return 0;
    return node->push(data, size);
}

qint64 AudioInputNode::push(const char *data, qint64 size)
{
    if (!data || size < 1)
        return 0;
    const QAudioFormat::SampleFormat wire = m_format.sampleFormat();
    const uint64_t b = uint64_t(wireBytesPerSample(wire));
    const uint64_t channels = channelCount();
    // A torn trailing frame is neither converted nor counted in the return value. Example: 4-byte
    // samples, 2 channels and 1030 bytes give 128 frames and a return of 1024.
    const uint64_t frames = uint64_t(size) / (b * channels);
    if (frames == 0)
        return 0;
    const uint64_t samples = frames * channels;
    if (m_pushScratch.size() < samples)
        m_pushScratch.resize(samples);
    wireToFloat(data, m_pushScratch.data(), samples, wire);
    // Whole frames only: a torn frame would swap channels for the consumer.
    const uint64_t fit = std::min(frames, m_ring.writeAvailable() / channels) * channels;
    const uint64_t written = m_ring.write(m_pushScratch.data(), fit);
    if (written < samples)
        reportOverflow(samples - written);
    m_processedSamples.fetch_add(samples);
    // Every converted sample is reported as taken even when the ring dropped some, so overflow
    // loses audio instead of holding the source back. The processed count also includes the
    // dropped samples.
    return qint64(samples * b);
}

void AudioInputNode::reportOverflow(uint64_t dropped)
{
    const uint64_t total = m_overflowTotal.fetch_add(dropped) + dropped;
    const int64_t now = nowMs();
    // The total grows on every overflow, but a warning is logged at most once per 2000 ms; the
    // first overflow always warns.
    if (m_lastOverflowWarningMs >= 0 && now - m_lastOverflowWarningMs < 2000)
        return;
    m_lastOverflowWarningMs = now;
    qWarning("AudioInputNode: capture ring OVERFLOW — dropped %zu samples (total %zu, ring "
             "capacity %zu frames). Consumer is not draining in real time; any in-flight "
             "acoustic frame is torn (§RC).",
             size_t(dropped), size_t(total), size_t(m_ring.capacity()));
}

void AudioInputNode::process(AudioContext &context)
{
    if (context.frames == 0 || !context.data)
        return;
    const uint64_t channels = channelCount();
    const uint64_t frames = context.frames;
    const uint64_t samples = frames * channels;
    if (m_readScratch.size() < samples)
        m_readScratch.resize(samples);
    float *block = m_readScratch.data();
    // Rounded down to whole frames. Example: 256 stereo frames ask for 512 samples; with 301 in
    // the ring, 300 are read and the last 212 are zeroed.
    const uint64_t ready = std::min(samples, m_ring.readAvailable() / channels * channels);
    const uint64_t got = m_ring.read(block, ready);
    std::fill(block + got, block + samples, 0.0f);
    // Device channels past context.channels are read from the ring and discarded; context channels
    // past the device's stay silent.
    for (uint64_t c = 0; c < context.channels; ++c) {
        double *out = context.data + c * frames;
        if (c < channels) {
            for (uint64_t f = 0; f < frames; ++f)
                out[f] = double(block[f * channels + c]);
        } else {
            std::fill(out, out + frames, 0.0);
        }
    }
}

void AudioInputNode::createIoDevice()
{
    m_capture = std::make_shared<CaptureDevice>(this);
}

void AudioInputNode::releaseIoDevice()
{
    if (m_capture && m_capture->isOpen())
        m_capture->close();
    m_capture.reset();
}

void AudioInputNode::openIoDevice()
{
    // Write-only, because the source writes into it and its readData() refuses reads.
    if (m_capture && !m_capture->isOpen())
        m_capture->open(QIODevice::WriteOnly);
}

void AudioInputNode::closeIoDevice()
{
    if (m_capture && m_capture->isOpen())
        m_capture->close();
}

void AudioInputNode::createStream()
{
    m_source = std::make_unique<QAudioSource>(m_device, m_format);
    // With this node as the context, the connection goes away with the node.
    connect(m_source.get(), &QAudioSource::stateChanged, this,
            [this](QAudio::State state) { onStreamStateChanged(state); });
}

void AudioInputNode::releaseStream()
{
    if (m_source) {
        // Released like the output node's sink: late answers may still reach it.
        m_source->stop();
        StreamGraveyard::bury(std::move(m_source));
    }
    m_hasStream.store(false);
}

void AudioInputNode::startStream()
{
    // Does nothing until both the source and the capture device exist.
    if (m_source && m_capture)
        m_source->start(m_capture.get());
}

void AudioInputNode::stopStream()
{
    if (m_source)
        m_source->stop();
}

QAudio::State AudioInputNode::streamState() const
{
    // Without a source, the stream reads as stopped and free of errors.
    return m_source ? m_source->state() : QAudio::StoppedState;
}

QAudio::Error AudioInputNode::streamError() const
{
    return m_source ? m_source->error() : QAudio::NoError;
}

QObject *AudioInputNode::streamObject() const { return m_source.get(); }

QMutex &AudioInputNode::listMutex() { return DeviceManager::instance()->inputsMutex(); }

QList<QAudioDevice> AudioInputNode::knownDevices()
{
    return DeviceManager::instance()->audioInputs();
}

QList<QAudioDevice> AudioInputNode::hostDevices() { return QMediaDevices::audioInputs(); }

bool AudioInputNode::serverLacks(const QAudioDevice &device) { return SoundServer::lacksSource(device.id()); }

QAudioDevice AudioInputNode::findByDescription(const QString &description)
{
    return DeviceManager::instance()->findAudioInput(description);
}

void AudioInputNode::watchDeviceList()
{
    QPointer<AudioInputNode> self(this);
    // The node is checked through a QPointer before each call.
    connect(DeviceManager::instance(), &DeviceManager::audioInputsChanged, this, [self] {
        if (self)
            self->onDeviceListChanged();
    });
}

} // namespace media::audio
