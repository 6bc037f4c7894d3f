#include "karaoke/app/jingles/JingleAudioBackend.h"

#include "karaoke/app/jingles/JingleSynthSource.h"
#include "karaoke/app/playback/OutputStandIn.h"
#include "karaoke/app/toast/NoticeData.h"
#include "media/AudioEngine.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/SourceToOutputPlan.h"
#include "media/RingPacing.h"

#include <QDebug>
#include <QFile>
#include <QTimer>

#include <cmath>

namespace {
// Blocks rendered per wake at most, when the ring has drained far (after a stall).
constexpr int maxBlocksPerWake = 16;
// Blocks kept queued in the output ring: what covers a late wake of the main thread.
constexpr int queuedBlocks = 8;
constexpr double twoPi = 6.283185307179586;
// Below this the ramped gains are inaudible (-100 dBFS).
constexpr float silentGain = 1e-5f;
// Silence rendered in a row before a running output parks: longer than the ring and the device
// hold, so nothing audible is cut when the device stops.
constexpr qint64 parkAfterFrames = JingleAudioBackend::sampleRate;
} // namespace

JingleAudioBackend::JingleAudioBackend(QObject *parent)
    : QObject(parent)
{
    processor.setActive(true);
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(2);
    format.setSampleRate(sampleRate);

    synth = std::make_shared<JingleSynthSource>(this);
    // The system's default output until a choice is made.
    buildOutput();
    outputNode->requestConfigureChoice(chosen, format);

    buffer.resize(blockFrames, 0.0);
    timer = new QTimer(this);
    timer->setInterval(10);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &JingleAudioBackend::renderDue);
    connect(media::devices::DeviceManager::instance(), &media::devices::DeviceManager::audioOutputsChanged, this,
            [this] {
                // A parked output starts to find out whether it needs a stand-in or may go back,
                // and tells the player; it parks again once the check has passed.
                if (parked && !chosen.isEmpty())
                    wake();
                else
                    followStandIn();
            }, Qt::QueuedConnection);
}

JingleAudioBackend::~JingleAudioBackend()
{
    timer->stop();
    engine.reset();
    plan.reset();
    if (synth)
        synth->backend = nullptr;
}

void JingleAudioBackend::loadSample(const QString &name, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "JingleAudioBackend: failed to load" << path;
        return;
    }
    const QByteArray bytes = file.readAll();
    const qsizetype n = bytes.size() / 2;
    QList<float> data(n);
    const auto *raw = reinterpret_cast<const uchar *>(bytes.constData());
    for (qsizetype i = 0; i < n; ++i) {
        const auto v = qint16(quint16(raw[2 * i]) | quint16(raw[2 * i + 1]) << 8);
        data[i] = float(v) * 3.0517578e-5f;
    }
    samples.append({name, data});
    qDebug().nospace().noquote() << "JingleAudioBackend: loaded " << name << " (" << n << " samples)";
}

int JingleAudioBackend::play(const QString &name, bool loop)
{
    for (const JingleSample &sample : std::as_const(samples)) {
        if (sample.name != name)
            continue;
        processor.sample = sample.data;
        // The voice keeps this sample: a tune looping on is not cut by the next jingle.
        const int voice = processor.trigger(loop, 1.0f, sample.data);
        wake();
        return voice;
    }
    qWarning() << "JingleAudioBackend: sample not found:" << name;
    return -1;
}

void JingleAudioBackend::buildOutput()
{
    // The old node is let go without waiting, should its thread hang on a vanished device.
    outputNode = media::audio::DeviceNode::create<media::audio::AudioOutputNode>();
    startsAsked = startsAnswered = 0;
    connect(outputNode.get(), &media::audio::DeviceNode::startFinished, this, &JingleAudioBackend::onStartFinished,
            Qt::QueuedConnection);
    auto *node = outputNode.get();
    connect(node, &media::audio::DeviceNode::deviceRebuilt, this, [this, node] {
        if (node == outputNode.get())
            followStandIn();
    }, Qt::QueuedConnection);
    connect(node, &media::audio::DeviceNode::deviceChoiceChanged, this, [this, node] {
        if (node == outputNode.get() && running)
            reportOutput();
    }, Qt::QueuedConnection);
    plan = media::audio::sourceToOutputPlan(QStringLiteral("jingle.synth"), synth, QStringLiteral("jingle.sink"),
                                            outputNode);
    engine = std::make_shared<AudioEngine>();
    engine->setPlan(plan);
}

void JingleAudioBackend::configure(const std::function<void(media::audio::AudioOutputNode &)> &request)
{
    const bool wanted = running || starting || parked;
    stop();
    // Its thread hangs in the audio system: a new node takes over.
    if (!outputNode || outputNode->isStuck())
        buildOutput();
    request(*outputNode);
    if (wanted)
        start();
}

void JingleAudioBackend::setDevice(const QAudioDevice &device)
{
    chosen = device.id().toHex();
    configure([this, device](media::audio::AudioOutputNode &node) { node.requestConfigure(device, format); });
}

void JingleAudioBackend::setChoice(const QString &key)
{
    chosen = key;
    configure([this](media::audio::AudioOutputNode &node) { node.requestConfigureChoice(chosen, format); });
}

void JingleAudioBackend::setVolume(int volume)
{
    m_volume = volume;
    if (volume > 0)
        wake();
}

void JingleAudioBackend::wake()
{
    silentFrames = 0;
    if (parked)
        start();
}

void JingleAudioBackend::start()
{
    if (running || starting)
        return;
    parked = false;
    silentFrames = 0;
    if (!outputNode || outputNode->isStuck()) {
        buildOutput();
        outputNode->requestConfigureChoice(chosen, format);
    }
    starting = true;
    ++startsAsked;
    outputNode->requestStart();
}

void JingleAudioBackend::onStartFinished(bool ok, const QString &reason)
{
    if (sender() != outputNode.get() || ++startsAnswered < startsAsked)
        return;
    if (rechecking) {
        rechecking = false;
        // The running output's move to a stand-in: it keeps running, waiting for a device.
        if (!starting) {
            if (!ok)
                qWarning() << "JingleAudioBackend: no output stands in:" << reason;
            reportOutput(!ok);
            return;
        }
    }
    if (!starting)
        return;
    starting = false;
    if (!ok) {
        qWarning() << "JingleAudioBackend: Failed to start AudioOutputNode:" << reason;
        if (outputNode->isStuck())
            outputNode.reset();
        emit startFailed(reason);
        return;
    }
    timer->start();
    running = true;
    reportOutput();
    renderDue();
}

void JingleAudioBackend::followStandIn()
{
    if (!running || rechecking || !outputNode || !outputNeedsStandIn(*outputNode))
        return;
    rechecking = true;
    ++startsAsked;
    outputNode->requestStart();
}

void JingleAudioBackend::reportOutput(bool failed)
{
    int level = toast::Info;
    QString text;
    if (outputNode && !chosen.isEmpty() && (failed || outputNode->isStandIn())) {
        const QString standIn = failed || outputNode->device().isNull() ? QString() : outputNode->deviceName();
        if (standIn.isEmpty()) {
            level = toast::Error;
            text = tr("The output \"%1\" is gone and there is no other output for the jingles.").arg(chosen);
        } else {
            level = toast::Warning;
            text = tr("The output \"%1\" is gone; the jingles and the menu music play on \"%2\" instead.")
                       .arg(chosen, standIn);
        }
    }
    if (text == shownNotice)
        return;
    shownNotice = text;
    if (!text.isEmpty())
        qWarning().noquote() << "JingleAudioBackend:" << text;
    emit outputNotice(level, text);
}

void JingleAudioBackend::stop()
{
    timer->stop();
    // A start still pending is cancelled and answered as such.
    if (outputNode && (running || starting))
        outputNode->requestStop();
    running = false;
    starting = false;
    rechecking = false;
    parked = false;
}

void JingleAudioBackend::park()
{
    timer->stop();
    outputNode->requestStop();
    running = false;
    parked = true;
}

void JingleAudioBackend::renderDue()
{
    if (!engine || !plan || !outputNode)
        return;
    // Render only what the ring has room for, up to the queued target.
    const int due = media::audio::blocksDue(outputNode->ring(), outputNode->channelCount(), blockFrames,
                                            uint64_t(queuedBlocks) * blockFrames, maxBlocksPerWake);
    for (int i = 0; i < due; ++i)
        renderOne();
    if (running && !rechecking && silentFrames >= parkAfterFrames)
        park();
}

void JingleAudioBackend::renderOne()
{
    AudioContext context;
    context.frames = blockFrames;
    context.channels = 1;
    context.data = buffer.data;
    engine->process(context, buffer);
}

void JingleAudioBackend::renderBlock(AudioContext &context)
{
    const uint64_t frames = context.frames;
    double *first = context.data;
    AudioContext mono;
    mono.frames = frames;
    mono.channels = 1;
    mono.data = first;
    processor.process(mono);

    const float target = float(m_volume) / 100.0f;
    for (uint64_t f = 0; f < frames; ++f) {
        smoothedGain = smoothedGain * 0.99f + target * 0.01f;
        first[f] *= double(smoothedGain);
    }

    // The assist tone has a level of its own, after the menu music's gain: it sounds whether
    // the menu music is on or faded out. Its amplitude follows a ramp of a few milliseconds,
    // so a note's start and end do not click.
    const double step = double(assistFrequency) / double(sampleRate);
    const float assistTarget = assistAmplitude * assistLevel;
    for (uint64_t f = 0; f < frames; ++f) {
        smoothedAssist = smoothedAssist * 0.995f + assistTarget * 0.005f;
        first[f] += double(smoothedAssist) * std::sin(twoPi * assistPhase);
        assistPhase += step;
        if (assistPhase >= 1.0)
            assistPhase -= 1.0;
    }

    const bool silent = m_volume <= 0 && smoothedGain < silentGain && assistAmplitude <= 0.0f
                        && smoothedAssist < silentGain;
    silentFrames = silent ? silentFrames + qint64(frames) : 0;

    QList<float> published(static_cast<qsizetype>(frames));
    for (uint64_t f = 0; f < frames; ++f)
        published[qsizetype(f)] = float(first[f]);
    emit audioBuffer(published);

    for (uint64_t c = 1; c < context.channels; ++c)
        std::copy(first, first + frames, first + c * frames);
}
