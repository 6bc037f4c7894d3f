#include "media/AudioOutputNode.h"

#include "media/DeviceManager.h"
#include "media/SampleConversion.h"
#include "media/SoundServer.h"
#include "media/StreamGraveyard.h"

#include <QAudioSink>
#include <QTimer>
#include <QMediaDevices>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)

// Qt 6.4.2's PulseAudio sink returns from a failed write (the server killed the stream: its sink
// went and no other could take it) without letting go of the mainloop lock it took. The node
// thread then holds libpulse's lock for good: Qt's pulse thread stops, and the next stream opened
// on the returning sink waits for the server's answer forever. These stand in for libpulse's own
// functions in this program: a write that fails when Qt's sink called it releases that lock.
namespace {

thread_local pa_threaded_mainloop *lastLocked = nullptr;

template <typename F> F realPulse(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Only on a failed write: the caller is Qt's sink, which leaves the lock it took just before.
void releaseLeakedLock(const void *caller)
{
    static const void *const qtMultimedia = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<const void *>(&QAudioSink::staticMetaObject), &info) ? info.dli_fbase
                                                                                              : nullptr;
    }();
    Dl_info info{};
    if (!lastLocked || !qtMultimedia || !dladdr(caller, &info) || info.dli_fbase != qtMultimedia)
        return;
    pa_threaded_mainloop_unlock(lastLocked);
}

} // namespace

extern "C" {

void pa_threaded_mainloop_lock(pa_threaded_mainloop *m)
{
    static const auto real = realPulse<void (*)(pa_threaded_mainloop *)>("pa_threaded_mainloop_lock");
    real(m);
    lastLocked = m;
}

int pa_stream_begin_write(pa_stream *p, void **data, size_t *nbytes)
{
    static const auto real = realPulse<int (*)(pa_stream *, void **, size_t *)>("pa_stream_begin_write");
    const int result = real(p, data, nbytes);
    if (result < 0)
        releaseLeakedLock(__builtin_return_address(0));
    return result;
}

int pa_stream_write(pa_stream *p, const void *data, size_t nbytes, pa_free_cb_t freeCb, int64_t offset,
                    pa_seek_mode_t seek)
{
    static const auto real = realPulse<int (*)(pa_stream *, const void *, size_t, pa_free_cb_t, int64_t, pa_seek_mode_t)>(
        "pa_stream_write");
    const int result = real(p, data, nbytes, freeCb, offset, seek);
    if (result < 0)
        releaseLeakedLock(__builtin_return_address(0));
    return result;
}

} // extern "C"
#endif

namespace media::audio {

using media::devices::DeviceManager;
using media::devices::SoundServer;

AudioOutputNode::AudioOutputNode()
    : DeviceNode("audio-io-out",
                 ProcessorCharacter(QStringLiteral("media.audio.output"), true, false, true, true,
                                    false, false))
{
}

AudioOutputNode::~AudioOutputNode() { shutdown(); }

void AudioOutputNode::rebuildSink() { rebuild(); }

void AudioOutputNode::process(AudioContext &context)
{
    if (context.frames == 0 || context.channels == 0 || !context.data)
        return;
    const uint64_t channels = channelCount();
    const uint64_t frames = context.frames;
    const uint64_t samples = frames * channels;
    if (m_interleaved.size() < samples)
        m_interleaved.resize(samples);
    float *out = m_interleaved.data();
    const double *in = context.data;
    if (context.channels == 1) {
        for (uint64_t f = 0; f < frames; ++f) {
            const float v = float(in[f]);
            for (uint64_t c = 0; c < channels; ++c)
                *out++ = v;
        }
    } else {
        for (uint64_t f = 0; f < frames; ++f) {
            for (uint64_t c = 0; c < channels; ++c)
                *out++ = c < context.channels ? float(in[c * frames + f]) : 0.0f;
        }
    }
    // Whole frames only, so a full ring never holds part of a frame.
    const uint64_t fit = std::min(frames, m_ring.writeAvailable() / channels) * channels;
    const uint64_t written = m_ring.write(m_interleaved.data(), fit);
    if (written < samples)
        m_dropped.fetch_add(samples - written);
}

qint64 AudioOutputNode::FeedDevice::bytesAvailable() const
{
    if (!node)
        return QIODevice::bytesAvailable();
    return QIODevice::bytesAvailable()
           + qint64(node->m_ring.readAvailable()) * node->bytesPerSample();
}

qint64 AudioOutputNode::FeedDevice::readData(char *data, qint64 maxSize)
{
    if (!node)
        return 0;
    // A reader that asks for data gets all of it: silence stands in for what the ring lacks.
    const qint64 n = node->pull(data, maxSize, maxSize);
    node->m_fed->fetch_add(int64_t(node->m_pulledRingSamples / std::max<uint64_t>(1, node->channelCount())));
    return n;
}

qint64 AudioOutputNode::pull(char *data, qint64 maxSize, qint64 minSize)
{
    m_pulledRingSamples = 0;
    if (!data || maxSize < 1)
        return 0;
    const QAudioFormat::SampleFormat wire = m_format.sampleFormat();
    const uint64_t b = uint64_t(wireBytesPerSample(wire));
    const uint64_t channels = channelCount();
    const uint64_t frames = uint64_t(maxSize) / (b * channels);
    if (frames == 0)
        return 0;
    const uint64_t samples = frames * channels;
    const uint64_t wanted = std::min(samples, uint64_t(std::max<qint64>(minSize, 0)) / (b * channels) * channels);
    const uint64_t ready = std::min(samples, m_ring.readAvailable() / channels * channels);
    const bool isFloat = wire != QAudioFormat::Int16 && wire != QAudioFormat::Int32
                         && wire != QAudioFormat::UInt8;
    float *block = nullptr;
    if (isFloat) {
        block = reinterpret_cast<float *>(data);
    } else {
        if (m_pullScratch.size() < samples)
            m_pullScratch.resize(samples);
        block = m_pullScratch.data();
    }
    const uint64_t got = m_ring.read(block, ready);
    m_pulledRingSamples = got;
    uint64_t total = got;
    m_playedSinceStart = m_playedSinceStart || got > 0;
    if (got < wanted) {
        std::fill(block + got, block + wanted, 0.0f);
        total = wanted;
        // Silence ahead of the first block only delays the start: no one hears a gap.
        if (m_playedSinceStart)
            m_underruns.fetch_add(1);
    }
    if (total == 0)
        return 0;
    if (!isFloat)
        floatToWire(block, data, total, wire);
    m_processedSamples.fetch_add(total);
    return qint64(total * b);
}

void AudioOutputNode::createIoDevice()
{
    m_feed = std::make_shared<FeedDevice>(this);
}

void AudioOutputNode::releaseIoDevice()
{
    if (m_feed && m_feed->isOpen())
        m_feed->close();
    m_feed.reset();
}

void AudioOutputNode::openIoDevice()
{
    if (m_feed && !m_feed->isOpen())
        m_feed->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void AudioOutputNode::closeIoDevice()
{
    if (m_feed && m_feed->isOpen())
        m_feed->close();
}

void AudioOutputNode::createStream()
{
    m_sink = std::make_unique<QAudioSink>(m_device, m_format);
    // No explicit buffer size: Qt 6.4's PulseAudio sink nearly stops writing with small ones.
    m_sink->setVolume(m_volume);
    m_sinkStarted = false;
    m_sinkPlaying = false;
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        countServerGap(state);
        onStreamStateChanged(state);
    });
}

void AudioOutputNode::countServerGap(QAudio::State state)
{
    // The server ran out of audio (the whole process was held up, or this thread was): the
    // sink goes idle until the next write. Idle before the stream's first block is no gap.
    if (state == QAudio::ActiveState) {
        m_sinkPlaying = true;
        return;
    }
    const bool gap = state == QAudio::IdleState && m_sinkPlaying && m_playedSinceStart && !m_stopRequested;
    m_sinkPlaying = false;
    if (gap && !m_dryCounted) {
        m_dryCounted = true;
        m_serverGaps.fetch_add(1);
        m_underruns.fetch_add(1);
    }
}

void AudioOutputNode::releaseStream()
{
    m_pump.reset();
    m_push = nullptr;
    if (m_sink) {
        // The server may still answer the stopped sink on libpulse's thread: it goes to the
        // graveyard instead of being deleted now.
        m_sink->stop();
        StreamGraveyard::bury(std::move(m_sink));
    }
    m_hasStream.store(false);
}

void AudioOutputNode::startStream()
{
    if (!m_sink || !m_feed)
        return;
    // Qt 6.4's PulseAudio sink asks each start for the buffer its last start was given, and the
    // server grants less every time (145 ms, 93, 66, ... 1 ms after twenty starts) until the
    // stream reaches the server in pieces with silence between them. A sink that has played
    // makes way for a new one, so every start opens the stream as the first one did.
    if (m_sinkStarted) {
        // The retired sink reports nothing more: its states are not this stream's.
        m_sink->disconnect(this);
        m_sink->stop();
        StreamGraveyard::bury(std::move(m_sink));
        createStream();
    }
    m_sinkStarted = true;
    // Qt 6.4's PulseAudio sink pulls from a QIODevice only sporadically, so the node thread
    // pumps the feed into the sink's own device whenever the sink has room.
    if (!m_pump) {
        m_pump = std::make_unique<QTimer>();
        m_pump->setTimerType(Qt::PreciseTimer);
        m_pump->setInterval(5);
        connect(m_pump.get(), &QTimer::timeout, this, [this] { pump(); });
    }
    // Cleared first: the sink reports its first state from inside start().
    m_playedSinceStart = false;
    m_sinkPlaying = false;
    m_dryCounted = false;
    m_lastPumpNs = -1;
    m_lastQueuedFrames = 0;
    m_push = m_sink->start();
    pump();
    m_pump->start();
}

void AudioOutputNode::stopStream()
{
    if (m_pump)
        m_pump->stop();
    m_push = nullptr;
    if (m_sink) {
        m_sink->stop();
        m_stoppedAtNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
    }
}

void AudioOutputNode::pump()
{
    if (!m_sink || !m_push || !m_feed || !m_feed->isOpen())
        return;
    const qint64 frameBytes = qint64(bytesPerSample()) * qint64(channelCount());
    const qint64 free = m_sink->bytesFree();
    const qint64 queued = std::max<qint64>(0, m_sink->bufferSize() - free);
    m_deviceQueued.store(uint64_t(queued / frameBytes));
    // The device ran dry since the last pump (the process or this thread was held up longer than
    // it buffers): a gap was heard, even when the ring has audio again by now.
    const int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    const int64_t bufferedNs = m_lastPumpNs < 0 ? 0
                                                : m_lastQueuedFrames * 1000000000LL / std::max(1, m_format.sampleRate());
    const bool heldUp = m_lastPumpNs >= 0 && nowNs - m_lastPumpNs > bufferedNs + kLowWaterMs * 1000000LL;
    const bool dry = (queued == 0 || heldUp) && m_playedSinceStart && !m_dryCounted;
    if (queued > 0)
        m_dryCounted = false;
    m_lastPumpNs = nowNs;
    m_lastQueuedFrames = queued / frameBytes;
    const auto countGap = [this](uint64_t underrunsBefore) {
        m_dryCounted = true;
        // The sink's idle report of the same gap does not count it again.
        m_sinkPlaying = false;
        if (m_underruns.load() == underrunsBefore) {
            m_serverGaps.fetch_add(1);
            m_underruns.fetch_add(1);
        }
    };
    const qint64 room = free / frameBytes * frameBytes;
    if (room <= 0) {
        // Right after a hold the device may not have taken the server's requests yet, so it
        // shows no room: the gap counts now all the same.
        if (dry)
            countGap(m_underruns.load());
        return;
    }
    // Only what the ring holds goes out while the device still has audio queued: a late pump
    // must not push silence into a stream its own buffer would have bridged. Silence fills in
    // (and counts as an underrun) only once the device is about to run dry.
    const qint64 lowWater = std::max<qint64>(
        frameBytes, std::min<qint64>(qint64(m_format.sampleRate()) * kLowWaterMs / 1000 * frameBytes,
                                     m_sink->bufferSize() / 2));
    const qint64 padTo = queued < lowWater ? std::min(room, (lowWater - queued + frameBytes - 1)
                                                                / frameBytes * frameBytes)
                                           : 0;
    if (m_pumpBuffer.size() < size_t(room))
        m_pumpBuffer.resize(size_t(room));
    const uint64_t underrunsBefore = m_underruns.load();
    const qint64 n = pull(m_pumpBuffer.data(), room, padTo);
    if (dry)
        countGap(underrunsBefore);
    if (n > 0) {
        const qint64 written = std::max<qint64>(0, m_push->write(m_pumpBuffer.data(), n));
        // The ring's audio comes first in what was written.
        m_fed->fetch_add(std::min<int64_t>(int64_t(m_pulledRingSamples / std::max<uint64_t>(1, channelCount())),
                                           written / frameBytes));
        // What was just written left the ring: it counts as queued in the device at once.
        m_deviceQueued.store(uint64_t((queued + written) / frameBytes));
        m_lastQueuedFrames = (queued + written) / frameBytes;
    }
}

QAudio::State AudioOutputNode::streamState() const
{
    return m_sink ? m_sink->state() : QAudio::StoppedState;
}

QAudio::Error AudioOutputNode::streamError() const
{
    return m_sink ? m_sink->error() : QAudio::NoError;
}

QObject *AudioOutputNode::streamObject() const { return m_sink.get(); }

QMutex &AudioOutputNode::listMutex() { return DeviceManager::instance()->outputsMutex(); }

QList<QAudioDevice> AudioOutputNode::knownDevices()
{
    return DeviceManager::instance()->audioOutputs();
}

QList<QAudioDevice> AudioOutputNode::hostDevices() { return QMediaDevices::audioOutputs(); }

bool AudioOutputNode::serverLacks(const QAudioDevice &device) { return SoundServer::lacksSink(device.id()); }

QAudioDevice AudioOutputNode::findByDescription(const QString &description)
{
    return DeviceManager::instance()->findAudioOutput(description);
}

void AudioOutputNode::watchDeviceList()
{
    QPointer<AudioOutputNode> self(this);
    connect(DeviceManager::instance(), &DeviceManager::audioOutputsChanged, this, [self] {
        if (self)
            self->onDeviceListChanged();
    });
}

void AudioOutputNode::reportOnTick(int64_t nowMs)
{
    if (m_lastUnderrunReportMs >= 0 && nowMs - m_lastUnderrunReportMs < 5000)
        return;
    const uint64_t total = m_underruns.load();
    if (total > m_underrunsAtLastReport) {
        qInfo("AudioOutputNode: %llu underrun(s) in last %lld ms (total %llu since start) — "
              "producer pipeline failed to keep up with QAudioSink demand; audible as buffer "
              "micro-gaps. Consider load reduction or larger `ringFrames`.",
              static_cast<unsigned long long>(total - m_underrunsAtLastReport),
              static_cast<long long>(m_lastUnderrunReportMs < 0 ? 0 : nowMs - m_lastUnderrunReportMs),
              static_cast<unsigned long long>(total));
    }
    m_underrunsAtLastReport = total;
    m_lastUnderrunReportMs = nowMs;
}

} // namespace media::audio
