#include "editor/PeldEngine.h"

#include "editor/AudioSystem.h"
#include "media/AudioInputNode.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"

#include <QAudioDevice>
#include <QDebug>
#include <QMediaDevices>

#include <algorithm>

namespace {

// Silence fed behind the last block so that what the device still buffers is heard.
constexpr double drainTailSeconds = 0.4;
// A device that stops consuming does not keep the drain alive.
constexpr qint64 drainLimitMs = 3000;

QAudioDevice pickDevice(const QAudioDevice &preferred, const QList<QAudioDevice> &devices,
                        const QAudioFormat &format)
{
    QAudioDevice device = preferred;
    if (device.isNull() && !devices.isEmpty())
        device = devices.first();
    if (device.isNull() || !device.isFormatSupported(format)) {
        device = QAudioDevice();
        for (const QAudioDevice &candidate : devices) {
            if (candidate.isFormatSupported(format)) {
                device = candidate;
                break;
            }
        }
    }
    return device;
}

} // namespace

PeldEngine::PeldEngine() : mixBuffer(2 * blockFrames, 0.0)
{
    monitorLeft.resize(blockFrames);
    monitorRight.resize(blockFrames);
    playTimer.setTimerType(Qt::PreciseTimer);
    playTimer.setInterval(5);
    recordTimer.setTimerType(Qt::PreciseTimer);
    recordTimer.setInterval(5);
    connect(&playTimer, &QTimer::timeout, this, &PeldEngine::pumpPlayback);
    connect(&recordTimer, &QTimer::timeout, this, &PeldEngine::pumpRecording);
}

PeldEngine::~PeldEngine()
{
    stopPlayback();
    stopRecording();
    finishDrain();
    target.reset();
    outputNode.reset();
    inputNode.reset();
    project.reset();
}

void PeldEngine::setProject(const PeldProjectPtr &newProject)
{
    stopPlayback();
    stopRecording();
    finishDrain();
    project = newProject;
    configured = false;
    configuredRate = 0;
}

bool PeldEngine::ensureAudio()
{
    const int rate = project ? project->timeline.sampleRate : 44100;
    if (configured && rate == configuredRate)
        return outputNode != nullptr;
    if (playing || recording) {
        // Reconfiguring would pull the running device out from under the other direction.
        qWarning() << "PeldEngine: sample rate changed to" << rate << "Hz while audio runs at" << configuredRate
                   << "Hz; stop playback and recording first, skipping...";
        return false;
    }
    finishDrain();

    AudioSystem::instance().initializeOnce();
    auto *manager = media::devices::DeviceManager::instance();
    manager->initializeAudio();

    QAudioFormat output;
    output.setSampleFormat(QAudioFormat::Float);
    output.setChannelCount(2);
    output.setChannelConfig(QAudioFormat::ChannelConfigStereo);
    output.setSampleRate(rate);
    const QAudioDevice outputDevice = pickDevice(manager->defaultAudioOutput(), manager->audioOutputs(), output);
    if (outputDevice.isNull()) {
        qWarning() << "PeldEngine: no audio output device supports" << output;
    } else {
        if (!outputNode) {
            outputNode = std::make_shared<media::audio::AudioOutputNode>();
            connect(outputNode.get(), &media::audio::AudioOutputNode::watchdogGaveUp, this,
                    &PeldEngine::onOutputDeviceLost, Qt::QueuedConnection);
        }
        outputNode->configure(outputDevice, output, outputRingFrames);
        outputFormat = output;
    }

    QAudioFormat input;
    input.setSampleFormat(QAudioFormat::Float);
    input.setChannelCount(1);
    input.setSampleRate(rate);
    const QAudioDevice inputDevice = pickDevice(QMediaDevices::defaultAudioInput(), manager->audioInputs(), input);
    if (!inputDevice.isNull()) {
        if (!inputNode) {
            inputNode = std::make_shared<media::audio::AudioInputNode>();
            connect(inputNode.get(), &media::audio::AudioInputNode::watchdogGaveUp, this,
                    &PeldEngine::onInputDeviceLost, Qt::QueuedConnection);
        }
        inputNode->configure(inputDevice, input, inputRingFrames);
        inputFormat = input;
    }

    qDebug() << "PeldEngine: devices at" << rate << "Hz: output" << outputDevice.description() << "input"
             << inputDevice.description();
    configuredRate = rate;
    configured = outputNode != nullptr;
    return configured;
}

void PeldEngine::startPlayback()
{
    if (!project || !ensureAudio() || !outputNode)
        return;
    if (playing)
        stopPlayback();
    // A drain still sounding, or blocks left from a stop, must not be heard before the new start.
    if (draining)
        finishDrain();
    outputNode->ring().clear(); // the device is stopped here
    if (!outputNode->start()) {
        qWarning() << "PeldEngine: could not start the output device, skipping...";
        outputNode->stop();
        return;
    }
    project->timeline.playing = true;
    project->timeline.play = project->timeline.cursor;
    playing = true;
    playTimer.start();
}

void PeldEngine::stopPlayback()
{
    if (playTimer.isActive() && !draining)
        playTimer.stop();
    if (outputNode && playing)
        outputNode->stop();
    playing = false;
    if (project)
        project->timeline.playing = false;
}

void PeldEngine::finishDrain()
{
    if (!draining)
        return;
    draining = false;
    drainSilenceLeft = 0;
    if (!playing)
        playTimer.stop();
    if (outputNode)
        outputNode->stop();
}

void PeldEngine::pumpDrain()
{
    media::audio::AudioRing &ring = outputNode->ring();
    if (ring.storage.empty()) {
        finishDrain();
        return;
    }
    std::fill(mixBuffer.begin(), mixBuffer.end(), 0.0);
    while (drainSilenceLeft > 0 && ring.writeAvailable() >= uint64_t(2 * blockFrames)) {
        AudioContext context;
        context.frames = blockFrames;
        context.channels = 2;
        context.data = mixBuffer.data();
        outputNode->process(context);
        drainSilenceLeft -= blockFrames;
    }
    if ((drainSilenceLeft <= 0 && ring.readAvailable() == 0) || drainClock.elapsed() > drainLimitMs)
        finishDrain();
}

qint64 PeldEngine::advance(qint64 position, bool looping, qint64 loopStart, qint64 loopEnd)
{
    position += blockFrames;
    if (looping && loopStart < loopEnd && position >= loopEnd)
        position = loopStart + (position - loopEnd) % (loopEnd - loopStart);
    return position;
}

void PeldEngine::mixBlock(const PeldProject &project, qint64 position, double *planar)
{
    double *left = planar;
    double *right = planar + blockFrames;
    std::fill(planar, planar + 2 * blockFrames, 0.0);

    bool anySolo = false;
    for (const AudioTrackPtr &track : project.tracks)
        anySolo = anySolo || (track && track->solo);

    for (const AudioTrackPtr &track : project.tracks) {
        if (!track || track->channels.isEmpty())
            continue;
        if (anySolo ? !track->solo : track->muted)
            continue;
        const QList<float> &first = track->channels[0];
        const bool mono = track->channels.size() == 1;
        const QList<float> &second = mono ? first : track->channels[1];
        // The frames of this block that lie within each channel.
        const qint64 begin = std::max<qint64>(0, -position);
        const qint64 endFirst = std::clamp<qint64>(first.size() - position, 0, blockFrames);
        const qint64 endSecond = std::clamp<qint64>(second.size() - position, 0, blockFrames);
        const float *a = first.constData();
        const float *b = second.constData();
        for (qint64 i = begin; i < endFirst; ++i) {
            left[i] += a[position + i];
            if (i < endSecond)
                right[i] += b[position + i];
        }
    }
    for (int i = 0; i < 2 * blockFrames; ++i)
        planar[i] = std::clamp(planar[i], -1.0, 1.0);
}

void PeldEngine::pumpPlayback()
{
    if (draining && !playing) {
        if (outputNode)
            pumpDrain();
        else
            finishDrain();
        return;
    }
    if (!project || !outputNode || !project->timeline.playing)
        return;
    const TimelineState &t = project->timeline;
    const bool loops = t.looping && t.loopStart < t.loopEnd;
    qint64 end = project->length();
    if (!loops && t.hasSelection())
        end = std::min(t.selectionHigh(), end);

    media::audio::AudioRing &ring = outputNode->ring();
    bool reachedEnd = false;
    while (!ring.storage.empty() && ring.writeAvailable() >= uint64_t(2 * blockFrames)) {
        const qint64 p = project->timeline.play.position;
        if (!loops && p >= end) {
            reachedEnd = true;
            break;
        }
        mixBlock(*project, p, mixBuffer.data());
        float *ml = monitorLeft.data();
        float *mr = monitorRight.data();
        for (int i = 0; i < blockFrames; ++i) {
            ml[i] = float(mixBuffer[i]);
            mr[i] = float(mixBuffer[blockFrames + i]);
        }
        AudioContext context;
        context.frames = blockFrames;
        context.channels = 2;
        context.data = mixBuffer.data();
        outputNode->process(context);
        project->timeline.play.position =
            advance(p, project->timeline.looping, project->timeline.loopStart, project->timeline.loopEnd);
        emit monitor(monitorLeft, monitorRight);
    }
    if (!reachedEnd)
        return;

    // The end: stop mixing at once, but let the queued audio play out before the device stops.
    playing = false;
    project->timeline.playing = false;
    draining = true;
    drainSilenceLeft = qint64(drainTailSeconds * std::max(1, configuredRate));
    drainClock.start();
    emit playbackStopped();
    emit positionChanged();
}

void PeldEngine::startRecording()
{
    if (!project || !ensureAudio() || !inputNode) {
        qWarning() << "PeldEngine: cannot record — no input device";
        return;
    }
    // Samples left from an earlier take belong to no track.
    inputNode->ring().clear(); // the device is stopped here
    if (!inputNode->start()) {
        qWarning() << "PeldEngine: could not start the input device, skipping...";
        inputNode->stop();
        return;
    }
    target = project->addTrack(QStringLiteral("Recording"), 1);
    emit structureChanged();
    project->timeline.recording = true;
    recording = true;
    recordTimer.start();
}

void PeldEngine::stopRecording()
{
    if (recordTimer.isActive())
        recordTimer.stop();
    if (inputNode && recording)
        inputNode->stop();
    recording = false;
    target.reset();
    if (project)
        project->timeline.recording = false;
}

void PeldEngine::pumpRecording()
{
    if (!project || !inputNode || !target || !project->timeline.recording)
        return;
    media::audio::AudioRing &ring = inputNode->ring();
    if (ring.storage.empty())
        return;
    const uint64_t available = ring.readAvailable();
    if (available == 0)
        return;
    if (recordBuffer.size() < available)
        recordBuffer.resize(available);
    const uint64_t read = ring.read(recordBuffer.data(), available);
    if (read == 0)
        return;
    const int width = std::max(1, inputFormat.channelCount());
    const qint64 frames = qint64(read) / width;
    if (frames < 1)
        return;
    target->appendInterleaved(recordBuffer.data(), frames);
    project->markTainted(QStringLiteral("record"));

    recordMonitor.resize(frames);
    float *m = recordMonitor.data();
    for (qint64 f = 0; f < frames; ++f)
        m[f] = recordBuffer[size_t(f * width)];
    emit monitor(recordMonitor, recordMonitor);
}

void PeldEngine::onOutputDeviceLost()
{
    qWarning() << "PeldEngine: output device lost";
    stopPlayback();
    finishDrain();
    emit deviceLost(QStringLiteral("output"));
    emit positionChanged();
}

void PeldEngine::onInputDeviceLost()
{
    qWarning() << "PeldEngine: input device lost";
    stopRecording();
    emit deviceLost(QStringLiteral("input"));
    emit positionChanged();
}
