#include "editor/PeldEngine.h"

#include "editor/AudioSystem.h"
#include "media/AudioInputNode.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/RingDrain.h"

#include <QAudioDevice>
#include <QDebug>
#include <QMediaDevices>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace {

// Silence fed behind the last block so that what the device still buffers is heard.
constexpr double drainTailSeconds = 0.4;
// A device that stops consuming does not keep the drain alive.
constexpr qint64 drainLimitMs = 3000;
// A take is placed once this much of it arrived (or this long went by): its arrival times then
// tell when it began, however unevenly the input delivers.
constexpr int placeTakeAfterMs = 600;
// A take that follows playback is placed from what the output did around the moment its first
// frame was captured. Best, each answer of the server about the engine's own stream (what it
// and its sink hold beyond what was written to it), set against what had been written then,
// tells which frame was heard at that moment. A server that does not tell about the stream has
// each answer about the sink's latency set against the frames the sink had taken from the stream
// instead: the sink's latency saws by the blocks it renders (and counts down a block it rendered
// before the stream began), while what it took steps by the blocks the server asks for, so those
// can be off by up to such a block. The median of the answers nearest the capture leaves out a
// stray one; placeTakeAnswers of them, some after the capture, are waited for.
constexpr int placeTakeAnswers = 9;
constexpr int placeTakeAnswersAfter = 3;
// Fewer than this many answers once the wait is over: the take is carried back from how the
// output runs now instead.
constexpr int placeTakeMinAnswers = 3;
// Answers further from the capture than this say little about it.
constexpr qint64 placeTakeNearNs = 1'500'000'000;
// An answer the server took longer than this to give holds for too vague a moment.
constexpr qint64 placeTakeAnswerHalfNs = 10'000'000;
// An answer is set against the frames taken from notes of the pumps at most this far from it
// (a busy window pumps late).
constexpr qint64 placeTakeNoteGapNs = 60'000'000;
// Arrivals of a take's first seconds go on telling when its first frame was captured, better
// than those known when it was placed; the take moves that much earlier when it ends, up to a
// quarter of a second.
constexpr int refineTakeSeconds = 5;
qint64 maxRefineFrames(int rate) { return std::max(1, rate) / 4; }
// A server that does not answer has the take placed with what is known this long after its
// first frame.
constexpr qint64 placeTakeLimitMs = 5000;
// Answers and notes taken this long after the capture carry it back when nothing else does.
constexpr qint64 placeTakeNotesNs = 250'000'000;
constexpr qint64 placeTakeLateAnswersNs = 700'000'000;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

PeldEngine::PeldEngine()
    : mixBuffer(2 * blockFrames, 0.0),
      inputDrain(std::make_unique<media::audio::RingDrain>(QStringLiteral("Vantor.peld.recording")))
{
    monitorLeft.resize(blockFrames);
    monitorRight.resize(blockFrames);
    outputNotes.resize(outputNoteCapacity);
    playTimer.setTimerType(Qt::PreciseTimer);
    playTimer.setInterval(5);
    recordTimer.setTimerType(Qt::PreciseTimer);
    recordTimer.setInterval(5);
    connect(&playTimer, &QTimer::timeout, this, &PeldEngine::pumpPlayback);
    connect(&recordTimer, &QTimer::timeout, this, &PeldEngine::pumpRecording);
    connect(&latency, &DeviceLatency::defaultSourceMoved, this, &PeldEngine::onDefaultSourceMoved,
            Qt::QueuedConnection);
}

PeldEngine::~PeldEngine()
{
    stopPlayback();
    stopRecording();
    finishDrain();
    inputDrain.reset();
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
    pauseSettling = false;
    project = newProject;
    configured = false;
    configuredRate = 0;
}

bool PeldEngine::ensureAudio()
{
    const int rate = project ? project->timeline.sampleRate : 44100;
    if (configured && rate == configuredRate)
        return outputNode != nullptr;
    if (playing || recording)
        return followProjectRate();
    finishDrain();
    return configureDevices(rate);
}

bool PeldEngine::configureDevices(int rate)
{
    AudioSystem::instance().initializeOnce();

    QAudioFormat output;
    output.setSampleFormat(QAudioFormat::Float);
    output.setChannelCount(2);
    output.setChannelConfig(QAudioFormat::ChannelConfigStereo);
    output.setSampleRate(rate);
    if (!outputNode) {
        outputNode = media::audio::DeviceNode::create<media::audio::AudioOutputNode>();
        auto *node = outputNode.get();
        connect(node, &media::audio::AudioOutputNode::watchdogGaveUp, this, &PeldEngine::onOutputDeviceLost,
                Qt::QueuedConnection);
        connect(node, &media::audio::AudioOutputNode::deviceRebuilt, this, &PeldEngine::onOutputRebuilt,
                Qt::QueuedConnection);
        connect(node, &media::audio::DeviceNode::startFinished, this, &PeldEngine::onOutputStarted);
        connect(node, &media::audio::DeviceNode::stopFinished, this, &PeldEngine::onOutputStopped);
        connect(node, &media::audio::DeviceNode::configureFinished, this, [this] {
            outputConfigsPending = std::max(0, outputConfigsPending - 1);
            onOutputChoiceChanged();
        });
        connect(node, &media::audio::DeviceNode::deviceChoiceChanged, this, &PeldEngine::onOutputChoiceChanged,
                Qt::QueuedConnection);
        latency.watchStream(node->fedFrames());
        outputStopsPending = 0;
        outputConfigsPending = 0;
        outputStartWanted = false;
    }
    ++outputConfigsPending;
    // The system default: a stand-in taken while it is gone gives way when it is listed again.
    outputNode->requestConfigureChoice(QString(), output, outputRingFrames);
    outputFormat = output;

    QAudioFormat input;
    input.setSampleFormat(QAudioFormat::Float);
    input.setChannelCount(1);
    input.setSampleRate(rate);
    if (!inputNode) {
        inputNode = media::audio::DeviceNode::create<media::audio::AudioInputNode>();
        // A take stays on the input it began on; the next take starts on the default of then.
        inputNode->setKeepsDeviceWhileStarted(true);
        auto *node = inputNode.get();
        connect(node, &media::audio::AudioInputNode::watchdogGaveUp, this, &PeldEngine::onInputDeviceLost,
                Qt::QueuedConnection);
        connect(node, &media::audio::DeviceNode::startFinished, this, &PeldEngine::onInputStarted);
        connect(node, &media::audio::DeviceNode::stopFinished, this, &PeldEngine::onInputStopped);
        connect(node, &media::audio::DeviceNode::configureFinished, this, [this] {
            inputConfigsPending = std::max(0, inputConfigsPending - 1);
            onInputChoiceChanged();
        });
        connect(node, &media::audio::DeviceNode::deviceChoiceChanged, this, &PeldEngine::onInputChoiceChanged,
                Qt::QueuedConnection);
        inputStopsPending = 0;
        inputConfigsPending = 0;
        inputStartWanted = false;
    }
    ++inputConfigsPending;
    inputNode->requestConfigureChoice(QString(), input, inputRingFrames);
    inputFormat = input;

    qDebug() << "PeldEngine: asked for the default devices at" << rate << "Hz";
    configuredRate = rate;
    configured = true;
    return true;
}

bool PeldEngine::dropIfStuck(std::shared_ptr<media::audio::AudioOutputNode> &node)
{
    if (!node || !node->isStuck())
        return false;
    // Its thread hangs in the audio system: the deleter leaves it behind without waiting.
    node->disconnect(this);
    node.reset();
    configured = false;
    return true;
}

bool PeldEngine::dropIfStuck(std::shared_ptr<media::audio::AudioInputNode> &node)
{
    if (!node || !node->isStuck())
        return false;
    node->disconnect(this);
    node.reset();
    configured = false;
    return true;
}

QAudioDevice PeldEngine::playDevice() const
{
    return outputNode ? outputNode->device() : QAudioDevice();
}

QAudioDevice PeldEngine::recordDevice() const
{
    return inputNode ? inputNode->device() : QAudioDevice();
}

void PeldEngine::onOutputChoiceChanged()
{
    if (!outputNode)
        return;
    const QAudioDevice now = outputNode->device();
    const QString name = outputNode->deviceName();
    if (!now.isNull() && now.id() != outputDevice.id()) {
        outputDevice = now;
        latency.watch(outputDevice.id(), inputDevice.id());
    }
    if (now.isNull())
        return;
    // Another default while the one before is still listed is the user's choice: it becomes home.
    // The lists of Qt may still show a device the server already lost: any other device than
    // the one of the set-up stands in for it until that one is in use again.
    const bool standIn = outputNode->isStandIn() || (!homeOutput.isEmpty() && name != homeOutput);
    if (!standIn) {
        homeOutput = name;
        if (!noticeOutput.isEmpty()) {
            noticeOutput.clear();
            emit deviceNotice(QString());
        }
        return;
    }
    if (noticeOutput == name)
        return;
    noticeOutput = name;
    emit deviceNotice(tr("The audio output \"%1\" is gone; playing through \"%2\".").arg(homeOutput, name));
}

void PeldEngine::onInputChoiceChanged()
{
    if (!inputNode)
        return;
    const QAudioDevice now = inputNode->device();
    const QString name = inputNode->deviceName();
    if (!now.isNull() && now.id() != inputDevice.id()) {
        inputDevice = now;
        latency.watch(outputDevice.id(), inputDevice.id());
    }
    if (now.isNull())
        return;
    // The node tells a default the user chose from one the server took for a device that went
    // away; only the latter stands in.
    const bool standIn = inputNode->isStandIn() && !homeInput.isEmpty() && name != homeInput;
    if (!standIn) {
        homeInput = name;
        if (!noticeInput.isEmpty()) {
            noticeInput.clear();
            emit deviceNotice(QString());
        }
        return;
    }
    if (noticeInput == name)
        return;
    noticeInput = name;
    emit deviceNotice(tr("The audio input \"%1\" is gone; recording from \"%2\".").arg(homeInput, name));
}

void PeldEngine::onDefaultSourceMoved(const QByteArray &name, qint64 stillDefaultNs)
{
    if (!recording || !inputNode || inputRestarting)
        return;
    const QAudioDevice used = inputNode->device();
    if (used.isNull() || used.id() == name)
        return;
    // The take ends on the input it began on; the next one starts on the new default.
    const QString from = inputNode->deviceName();
    QString to = QString::fromUtf8(name);
    for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
        if (device.id() == name)
            to = device.description();
    }
    qInfo() << "PeldEngine: the default input is now" << to << "- the take from" << from << "ends";
    const AudioTrackPtr take = target;
    stopRecording();
    // The server moves a stream that follows the default along with it: what arrived after it
    // last named the take's input its default may come from the new one.
    if (take) {
        const qint64 late = takeBuffer.arrivedFrames()
                            - (stillDefaultNs < 0 ? 0 : takeBuffer.framesArrivedBefore(stillDefaultNs));
        const qint64 keep = std::max(takeAt, take->length() - late);
        for (QList<float> &channel : take->channels) {
            if (channel.size() > keep)
                channel.resize(keep);
        }
    }
    emit deviceLost(QStringLiteral("input"));
    emit deviceNotice(tr("The default audio input is now \"%1\": the take from \"%2\" ended there.").arg(to, from));
    emit positionChanged();
}

void PeldEngine::onOutputRebuilt()
{
    if (!outputNode || !playing)
        return;
    const bool missing = outputNode->isDeviceMissing();
    if (missing == outputWaiting)
        return;
    outputWaiting = missing;
    emit outputWaitingChanged(missing, outputNode->deviceName());
}

void PeldEngine::requestOutputStart()
{
    if (!outputNode)
        return;
    outputStartWanted = false;
    if (outputConfigsPending > 0) {
        // The configuration queued before it sets the ring up afresh.
        outputNode->requestStart();
        return;
    }
    if (outputStopsPending > 0) {
        outputStartWanted = true; // asked once the stop is answered
        return;
    }
    outputStartWanted = false;
    outputNode->ring().clear(); // the device is stopped here
    outputNode->requestStart();
}

void PeldEngine::requestInputStart()
{
    if (!inputNode)
        return;
    inputStartWanted = false;
    if (inputConfigsPending > 0) {
        inputNode->requestStart();
        return;
    }
    if (inputStopsPending > 0) {
        inputStartWanted = true;
        return;
    }
    inputStartWanted = false;
    // Samples left from an earlier take belong to no track.
    inputNode->ring().clear(); // the device is stopped here
    inputNode->requestStart();
}

void PeldEngine::stopOutputNode()
{
    outputStartWanted = false;
    if (!outputNode)
        return;
    ++outputStopsPending;
    outputNode->requestStop();
    dropIfStuck(outputNode);
}

void PeldEngine::stopInputNode()
{
    inputStartWanted = false;
    if (!inputNode)
        return;
    ++inputStopsPending;
    inputNode->requestStop();
    dropIfStuck(inputNode);
}

void PeldEngine::onOutputStopped()
{
    outputStopsPending = std::max(0, outputStopsPending - 1);
    // Before a start that waited for this stop reads the cursor.
    if (outputStopsPending == 0)
        settlePause();
    if (outputStopsPending == 0 && outputStartWanted)
        requestOutputStart();
}

void PeldEngine::onInputStopped()
{
    inputStopsPending = std::max(0, inputStopsPending - 1);
    if (inputStopsPending == 0 && inputStartWanted)
        requestInputStart();
}

bool PeldEngine::startPlayback()
{
    problem.clear();
    if (!project)
        return false;
    if (playing || playStarting)
        return true;
    if (!ensureAudio() || !outputNode) {
        if (problem.isEmpty())
            problem = tr("There is no audio output device to play through.");
        return false;
    }
    // A drain still sounding, or blocks left from a stop, must not be heard before the new start.
    if (draining)
        finishDrain();
    playStarting = true;
    requestOutputStart();
    emit startStateChanged();
    return true;
}

void PeldEngine::onOutputStarted(bool ok, const QString &reason)
{
    if (outputRestarting) {
        outputRestarting = false;
        if (ok) {
            framesQueued = 0;
            resetHeardClock();
            return;
        }
        qWarning() << "PeldEngine: could not restart the output device at" << configuredRate << "Hz, stopping";
        stopPlayback();
        emit playbackStopped();
        emit positionChanged();
        failStart(true, reason);
        return;
    }
    if (!playStarting)
        return; // cancelled by a stop
    playStarting = false;
    if (!ok || !project) {
        if (!reason.isEmpty())
            qWarning() << "PeldEngine: could not start the output device:" << reason;
        stopOutputNode();
        emit startStateChanged();
        failStart(true, reason);
        return;
    }
    beginPlayback(false);
    emit startStateChanged();
    emit playbackStarted();
}

void PeldEngine::beginPlayback(bool resume)
{
    if (!resume)
        project->timeline.play = project->timeline.cursor;
    project->timeline.playing = true;
    playStart = project->timeline.play.position;
    framesQueued = 0;
    resetHeardClock();
    playing = true;
    outputWaiting = false;
    playTimer.start();
    latency.setActive(true);
}

void PeldEngine::failStart(bool playback, const QString &reason)
{
    if (reason.isEmpty())
        return;
    problem = reason;
    emit startFailed(playback, reason);
}

bool PeldEngine::followProjectRate()
{
    const int rate = project ? project->timeline.sampleRate : 44100;
    const bool wasPlaying = playing;
    const bool wasRecording = recording;
    qDebug() << "PeldEngine: the project's rate changed from" << configuredRate << "to" << rate
             << "Hz, restarting the devices";
    if (wasPlaying) {
        // What the ring still holds was never heard: continue from the frame about to sound.
        project->timeline.play.position = heardPosition();
        playStart = project->timeline.play.position;
        framesQueued = 0;
        resetHeardClock();
        stopOutputNode();
    }
    if (wasRecording) {
        stopInputNode();
        // What the old set-up captured still belongs to the take.
        detachDrain();
        placeTake();
        drainInput();
    }
    finishDrain();
    configureDevices(rate);

    // The nodes take the stops, the configuration and the starts in turn; the pumps wait for
    // the starts' answers.
    if (wasPlaying && outputNode) {
        outputRestarting = true;
        requestOutputStart();
    } else if (wasPlaying) {
        stopPlayback();
        emit playbackStopped();
        emit positionChanged();
    }
    if (wasRecording && inputNode) {
        inputRestarting = true;
        requestInputStart();
    } else if (wasRecording) {
        stopRecording();
        emit deviceLost(QStringLiteral("input"));
        emit positionChanged();
    }
    return configured;
}

void PeldEngine::pausePlayback()
{
    if (!project || !playing) {
        stopPlayback();
        return;
    }
    const qint64 at = heardPosition();
    const qint64 askedNs = steadyNs();
    stopPlayback();
    project->timeline.play.position = at;
    project->timeline.cursor.position = at;
    // The device plays on until its thread stops it, which a busy machine delays.
    pauseSettling = outputNode != nullptr;
    pausedAt = at;
    pauseAskedNs = askedNs;
}

void PeldEngine::settlePause()
{
    if (!pauseSettling)
        return;
    pauseSettling = false;
    if (!project || !outputNode || playing || project->timeline.cursor.position != pausedAt)
        return;
    const qint64 stoppedNs = outputNode->stoppedAtNs();
    if (stoppedNs < pauseAskedNs)
        return; // the stop missed its deadline: the sink's moment is not known
    // The heard clock of the paused playback, carried on to the stop; what had not left the ring
    // then was never heard.
    const qint64 at = positionAfter(playSpan(*project), playStart, heardFramesAt(stoppedNs));
    if (at == pausedAt)
        return;
    project->timeline.play.position = at;
    project->timeline.cursor.position = at;
    emit positionChanged();
}

qint64 PeldEngine::heardPosition() const
{
    if (!project)
        return 0;
    if (!playing)
        return project->timeline.cursor.position;
    return positionAfter(playSpan(*project), playStart, heardFramesAt(steadyNs()));
}

qint64 PeldEngine::localOutputFrames() const
{
    if (!outputNode)
        return 0;
    qint64 frames = 0;
    if (outputConfigsPending == 0 && !outputNode->ring().storage.empty())
        frames += qint64(outputNode->ring().readAvailable()) / 2;
    frames += qint64(outputNode->deviceQueuedFrames());
    return frames;
}

qint64 PeldEngine::outputLatencyFrames() const
{
    if (!outputNode)
        return 0;
    return localOutputFrames() + latency.outputUs() * std::max(1, configuredRate) / 1000000;
}

qint64 PeldEngine::inputLatencyFrames() const
{
    return latency.inputUs() * std::max(1, configuredRate) / 1000000;
}

qint64 PeldEngine::positionAfter(const PlaySpan &span, qint64 start, qint64 frames)
{
    if (!span.loops)
        return std::min(start + frames, std::max(start, span.end));
    const qint64 length = span.loopEnd - span.loopStart;
    if (start >= span.loopEnd)
        start = span.loopStart + (start - span.loopEnd) % length;
    if (start + frames < span.loopEnd)
        return start + frames;
    return span.loopStart + (start + frames - span.loopEnd) % length;
}

void PeldEngine::stopPlayback()
{
    if (playTimer.isActive() && !draining)
        playTimer.stop();
    const bool wasStarting = playStarting;
    if (outputNode && (playing || playStarting || outputRestarting))
        stopOutputNode();
    playing = false;
    playStarting = false;
    outputRestarting = false;
    latency.setActive(recording || draining);
    if (project)
        project->timeline.playing = false;
    if (outputWaiting) {
        outputWaiting = false;
        emit outputWaitingChanged(false, outputNode ? outputNode->deviceName() : outputDevice.description());
    }
    if (wasStarting)
        emit startStateChanged();
}

void PeldEngine::finishDrain()
{
    if (!draining)
        return;
    draining = false;
    drainSilenceLeft = 0;
    latency.setActive(playing || recording);
    if (!playing)
        playTimer.stop();
    stopOutputNode();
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

PeldEngine::PlaySpan PeldEngine::playSpan(const PeldProject &project)
{
    const TimelineState &t = project.timeline;
    PlaySpan span;
    span.loops = t.looping && t.loopStart < t.loopEnd;
    span.loopStart = t.loopStart;
    span.loopEnd = t.loopEnd;
    span.end = project.length();
    if (!span.loops && t.hasSelection())
        span.end = std::min(t.selectionHigh(), span.end);
    return span;
}

void PeldEngine::mixFrames(const PeldProject &project, qint64 position, double *planar, int offset, int frames)
{
    if (frames < 1)
        return;
    double *left = planar + offset;
    double *right = planar + blockFrames + offset;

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
        // The frames of this stretch that lie within each channel.
        const qint64 begin = std::clamp<qint64>(-position, 0, frames);
        const qint64 endFirst = std::clamp<qint64>(first.size() - position, 0, frames);
        const qint64 endSecond = std::clamp<qint64>(second.size() - position, 0, frames);
        const float *a = first.constData();
        const float *b = second.constData();
        // One loop per side, so each runs as vector code.
        const float *fromA = a + position;
        const float *fromB = b + position;
        for (qint64 i = begin; i < endFirst; ++i)
            left[i] += finiteSample(fromA[i]);
        const qint64 endRight = std::min(endFirst, endSecond);
        for (qint64 i = begin; i < endRight; ++i)
            right[i] += finiteSample(fromB[i]);
    }
}

void PeldEngine::mixBlock(const PeldProject &project, qint64 position, double *planar)
{
    std::fill(planar, planar + 2 * blockFrames, 0.0);
    mixFrames(project, position, planar, 0, blockFrames);
    for (int i = 0; i < 2 * blockFrames; ++i)
        planar[i] = std::clamp(planar[i], -1.0, 1.0);
}

int PeldEngine::renderBlock(const PeldProject &project, const PlaySpan &span, qint64 &position, double *planar)
{
    std::fill(planar, planar + 2 * blockFrames, 0.0);
    int filled = 0;
    if (span.loops) {
        const qint64 length = span.loopEnd - span.loopStart;
        if (position >= span.loopEnd)
            position = span.loopStart + (position - span.loopEnd) % length;
        while (filled < blockFrames) {
            const int n = int(std::min<qint64>(blockFrames - filled, span.loopEnd - position));
            mixFrames(project, position, planar, filled, n);
            filled += n;
            position += n;
            if (position >= span.loopEnd)
                position = span.loopStart;
        }
    } else {
        filled = int(std::clamp<qint64>(span.end - position, 0, blockFrames));
        mixFrames(project, position, planar, 0, filled);
        position += filled;
    }
    for (int i = 0; i < 2 * blockFrames; ++i)
        planar[i] = std::clamp(planar[i], -1.0, 1.0);
    return filled;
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
    if (!project || !outputNode || !project->timeline.playing || outputRestarting)
        return;
    if (project->timeline.sampleRate != configuredRate) {
        followProjectRate();
        if (!playing || !outputNode)
            return;
    }
    const PlaySpan span = playSpan(*project);

    media::audio::AudioRing &ring = outputNode->ring();
    bool reachedEnd = false;
    while (!ring.storage.empty() && ring.writeAvailable() >= uint64_t(2 * blockFrames)) {
        qint64 p = project->timeline.play.position;
        if (!span.loops && p >= span.end) {
            reachedEnd = true;
            break;
        }
        renderBlock(*project, span, p, mixBuffer.data());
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
        framesQueued += blockFrames;
        project->timeline.play.position = p;
        emit monitor(monitorLeft, monitorRight);
    }
    noteHeardClock();
    if (!reachedEnd)
        return;

    // The end: stop mixing at once, but let the queued audio play out before the device stops.
    playing = false;
    project->timeline.playing = false;
    draining = true;
    // Enough silence behind the end to push all of it out of the device.
    drainSilenceLeft = std::max<qint64>(qint64(drainTailSeconds * std::max(1, configuredRate)),
                                        outputLatencyFrames() + 2 * blockFrames);
    drainClock.start();
    emit playbackStopped();
    emit positionChanged();
}

bool PeldEngine::startRecording()
{
    problem.clear();
    if (!project)
        return false;
    if (recording || recordStarting)
        return true;
    if (!ensureAudio() || !inputNode) {
        qWarning() << "PeldEngine: cannot record — no input device";
        if (problem.isEmpty())
            problem = tr("There is no audio input device to record from.");
        return false;
    }
    recordStarting = true;
    requestInputStart();
    emit startStateChanged();
    return true;
}

void PeldEngine::onInputStarted(bool ok, const QString &reason)
{
    if (inputRestarting) {
        inputRestarting = false;
        if (ok) {
            beginRecording(true);
            return;
        }
        qWarning() << "PeldEngine: could not restart the input device at" << configuredRate << "Hz, stopping";
        stopRecording();
        emit deviceLost(QStringLiteral("input"));
        emit positionChanged();
        failStart(false, reason);
        return;
    }
    if (!recordStarting)
        return; // cancelled by a stop
    recordStarting = false;
    if (!ok || !project) {
        if (!reason.isEmpty())
            qWarning() << "PeldEngine: could not start the input device:" << reason;
        stopInputNode();
        emit startStateChanged();
        failStart(false, reason);
        return;
    }
    beginRecording(false);
    emit startStateChanged();
    emit recordingStarted();
}

void PeldEngine::beginRecording(bool resume)
{
    if (!resume) {
        // The take starts where it is heard: at the frame sounding now while playing, else at
        // the cursor; silence comes before it. A cursor past the end starts it at the end.
        const qint64 at = std::clamp<qint64>(playing ? heardPosition() : project->timeline.cursor.position, 0,
                                             project->length());
        target = project->addTrack(QStringLiteral("Recording"), 1);
        target->channels[0].fill(0.0f, at);
        takeAt = at;
        takeLimit = project->length();
        takeSkip = 0;
        takeSkipped = 0;
        takeKept = 0;
        takeRefinable = false;
        // A playback still starting is followed too: the take lines up with it once it runs.
        takeFollowsPlayback = playing || playStarting;
        takePlaced = !takeFollowsPlayback;
    }
    // A take that goes on at another rate has its start known from the arrivals before.
    if (resume)
        takeRefinable = false;
    takeBuffer.reset(inputFormat.channelCount(), inputFormat.sampleRate());
    inputDrain->attach(inputNode, [this](const float *samples, uint64_t count) { takeBuffer.append(samples, count); });
    if (resume)
        return;
    emit structureChanged();
    project->timeline.recording = true;
    recording = true;
    recordTimer.start();
    latency.setActive(true);
}

void PeldEngine::stopRecording()
{
    if (recordTimer.isActive())
        recordTimer.stop();
    const bool wasStarting = recordStarting;
    if (inputNode && (recording || recordStarting || inputRestarting))
        stopInputNode();
    const AudioTrackPtr take = recording ? target : AudioTrackPtr();
    if (recording && !inputRestarting) {
        // Everything captured up to the stop belongs to the take.
        detachDrain();
        placeTake();
        drainInput();
        refinePlacement();
    }
    recording = false;
    recordStarting = false;
    inputRestarting = false;
    latency.setActive(playing || draining);
    target.reset();
    finishTake(take);
    if (project)
        project->timeline.recording = false;
    if (wasStarting)
        emit startStateChanged();
}

void PeldEngine::refinePlacement()
{
    if (!takeRefinable || !project || !target || target->channels.isEmpty())
        return;
    takeRefinable = false;
    const qint64 earlier = (takePlacedFirstNs - takeRefinedFirstNs) * std::max(1, configuredRate) / 1000000000LL;
    if (earlier < 1 || earlier > maxRefineFrames(configuredRate))
        return;
    // The output ran evenly over so short a stretch: what was heard then lies as much earlier.
    const qint64 wanted = positionAfter(playSpan(*project), playStart, takeHeard - earlier);
    const qint64 at = std::clamp<qint64>(wanted, 0, takeLimit);
    if (at > takeAt)
        return; // a loop's end lies between: the take stays where it is
    const qint64 skippedBefore = std::max<qint64>(0, takeAt - takeWanted);
    const qint64 skipNow = std::max<qint64>(0, at - wanted);
    QList<float> &channel = target->channels[0];
    // The silence before it shortens; what now lies before the project's start goes.
    channel.remove(0, std::min<qint64>(takeAt - at, channel.size()));
    const qint64 more = std::clamp<qint64>(skipNow - skippedBefore, 0, std::max<qint64>(0, channel.size() - at));
    channel.remove(at, more);
    takeSkipped += more;
    takeKept -= more;
    takeAt = at;
    takeWanted = wanted;
}

void PeldEngine::finishTake(const AudioTrackPtr &take)
{
    if (!take)
        return;
    if (takeSkipped < 1 && takeKept < 1) {
        takeKept = 0;
        // The input delivered nothing: the take would be an empty track.
        if (project && take->length() <= takeAt && project->tracks.removeAll(take) > 0) {
            emit structureChanged();
            emit takeEmpty();
        }
        return;
    }
    if (takeSkipped < 1)
        return;
    const qint64 skipped = takeSkipped;
    const qint64 kept = takeKept;
    takeSkipped = 0;
    takeKept = 0;
    if (kept < 1 && project && take->length() <= takeAt) {
        // Nothing of it came after the project's first frame: no empty track stays behind.
        project->tracks.removeAll(take);
        emit structureChanged();
    }
    emit takeTrimmed(skipped, kept);
}

void PeldEngine::pumpRecording()
{
    if (!project || !inputNode || !target || !project->timeline.recording)
        return;
    if (project->timeline.sampleRate != configuredRate) {
        followProjectRate();
        if (!recording)
            return;
    }
    drainInput();
}

void PeldEngine::drainInput()
{
    if (!project || !target)
        return;
    if (!takePlaced) {
        // An input that delivers little (a stalled source) has the take placed once that long
        // went by since its first frame.
        const qint64 first = takeBuffer.firstFrameNs();
        if (first < 0)
            return;
        const qint64 waited = steadyNs() - first;
        if (takeBuffer.arrivedFrames() < qint64(configuredRate) * placeTakeAfterMs / 1000
            && waited < qint64(placeTakeAfterMs) * 1000000)
            return;
        // Until then the take buffer holds what arrives.
        if (!readyToPlaceTake() && waited < placeTakeLimitMs * 1000000)
            return;
        placeTake();
    }
    const qint64 frames = takeBuffer.takeInto(recordBuffer);
    // Frames that arrive soon after those before them tell when the first was captured; the
    // first seconds do, before the input's clock drifts from the steady clock.
    if (takeRefinable && takeBuffer.arrivedFrames() <= qint64(refineTakeSeconds) * std::max(1, configuredRate))
        takeRefinedFirstNs = takeBuffer.firstFrameNs();
    const qint64 skipped = std::min(takeSkip, frames);
    takeSkip -= skipped;
    takeSkipped += skipped;
    takeKept += frames - skipped;
    if (frames - skipped < 1)
        return;
    const int width = std::max(1, inputFormat.channelCount());
    const float *kept = recordBuffer.data() + skipped * width;
    target->appendInterleaved(kept, frames - skipped);
    project->markTainted(QStringLiteral("record"));

    recordMonitor.resize(frames - skipped);
    float *m = recordMonitor.data();
    for (qint64 f = 0; f < frames - skipped; ++f)
        m[f] = kept[size_t(f * width)];
    emit monitor(recordMonitor, recordMonitor);
}

qint64 PeldEngine::takeCapturedNs()
{
    const qint64 first = takeBuffer.firstFrameNs();
    if (first < 0)
        return -1;
    // The first frame sounded at the input a latency before it reached the stream.
    const qint64 inputUs = latency.inputUsBetween(first - placeTakeNearNs, first + placeTakeNearNs, 1);
    return first - (inputUs >= 0 ? inputUs : latency.inputUs()) * 1000;
}

bool PeldEngine::readyToPlaceTake()
{
    if (!takeFollowsPlayback || !project)
        return true;
    if (playStarting)
        return false;
    // A playback that ended or was cancelled leaves the take where it began.
    if (!playing)
        return true;
    const qint64 captured = takeCapturedNs();
    if (captured < 0)
        return false;
    int after = 0;
    const HeardAt heard = heardAtFromAnswers(captured, &after);
    return heard.answers >= placeTakeAnswers && after >= placeTakeAnswersAfter;
}

bool PeldEngine::outputFramesAt(qint64 ns, qint64 *frames) const
{
    // The notes are in the order of time: the first one at or after ns, and the one before it.
    const auto noteAt = [this](int k) -> const OutputNote & {
        return outputNotes[size_t((outputNoteNext - outputNoteCount + k + outputNoteCapacity) % outputNoteCapacity)];
    };
    int low = 0;
    int high = outputNoteCount;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (noteAt(mid).ns < ns)
            low = mid + 1;
        else
            high = mid;
    }
    if (low >= outputNoteCount)
        return false;
    const OutputNote &after = noteAt(low);
    const OutputNote &before = after.ns == ns || low == 0 ? after : noteAt(low - 1);
    if (before.ns > ns || ns - before.ns > placeTakeNoteGapNs || after.ns - ns > placeTakeNoteGapNs)
        return false;
    if (after.ns == before.ns) {
        *frames = after.frames;
        return true;
    }
    *frames = before.frames + (after.frames - before.frames) * (ns - before.ns) / (after.ns - before.ns);
    return true;
}

PeldEngine::HeardAt PeldEngine::heardAtFromAnswers(qint64 ns, int *answersAfter) const
{
    // The stream's own answers say what the sink will play of what was written, whatever blocks
    // the server asks for: while the server gives them they alone count.
    const HeardAt stream = heardAtFromStream(ns, answersAfter);
    if (stream.answers > 0)
        return stream;
    const int rate = std::max(1, configuredRate);
    std::vector<HeardSample> samples;
    for (const DeviceLatency::Answer &answer :
         latency.outputAnswersBetween(std::max(playBegunNs, ns - placeTakeNearNs), ns + placeTakeNearNs)) {
        if (answer.halfNs > placeTakeAnswerHalfNs || std::abs(answer.ns - ns) > placeTakeNearNs)
            continue;
        qint64 taken = 0;
        if (!outputFramesAt(answer.ns, &taken))
            continue;
        // Heard then: what the sink had taken less what it still held. The output runs evenly
        // between the answer and ns: the sink's own clock plays a frame per frame.
        const qint64 heardThen = taken - answer.us * rate / 1000000;
        samples.push_back(HeardSample{std::abs(answer.ns - ns),
                                      heardThen + (ns - answer.ns) * rate / 1000000000LL, answer.ns >= ns});
    }
    return medianOfNearest(samples, answersAfter);
}

PeldEngine::HeardAt PeldEngine::heardAtFromStream(qint64 ns, int *answersAfter) const
{
    if (answersAfter)
        *answersAfter = 0;
    if (fedBase == std::numeric_limits<qint64>::min())
        return HeardAt();
    const int rate = std::max(1, configuredRate);
    std::vector<HeardSample> samples;
    for (const DeviceLatency::StreamAnswer &answer :
         latency.streamAnswersBetween(std::max(playBegunNs, ns - placeTakeNearNs), ns + placeTakeNearNs)) {
        if (answer.halfNs > placeTakeAnswerHalfNs)
            continue;
        // Before this playback reached the stream, its latency tells nothing about it.
        const qint64 written = answer.fed - fedBase;
        if (written <= 0)
            continue;
        const qint64 heardThen = written - answer.us * rate / 1000000;
        samples.push_back(HeardSample{std::abs(answer.ns - ns),
                                      heardThen + (ns - answer.ns) * rate / 1000000000LL, answer.ns >= ns});
    }
    return medianOfNearest(samples, answersAfter);
}

PeldEngine::HeardAt PeldEngine::medianOfNearest(std::vector<HeardSample> &samples, int *answersAfter)
{
    HeardAt result;
    if (answersAfter)
        *answersAfter = 0;
    std::sort(samples.begin(), samples.end(),
              [](const HeardSample &a, const HeardSample &b) { return a.distance < b.distance; });
    if (samples.size() > size_t(placeTakeAnswers))
        samples.resize(placeTakeAnswers);
    if (samples.empty())
        return result;
    std::vector<qint64> heard;
    for (const HeardSample &sample : samples) {
        heard.push_back(sample.heard);
        if (answersAfter && sample.after)
            ++*answersAfter;
    }
    std::nth_element(heard.begin(), heard.begin() + qsizetype(heard.size() / 2), heard.end());
    result.frames = heard[heard.size() / 2];
    result.answers = int(samples.size());
    return result;
}

void PeldEngine::placeTake()
{
    if (takePlaced || !target || target->channels.isEmpty())
        return;
    takePlaced = true;
    const qint64 captured = takeCapturedNs();
    if (!takeFollowsPlayback || !playing || captured < 0)
        return;
    // Which frame of this playback was heard when the first frame was captured: from what the
    // output did then. Before the project's first frame sounded, that is a frame before it: a
    // sink that started late (a block it had rendered before the stream began) counts down to it.
    // A server that did not answer well enough has it carried back from how the output runs now.
    const HeardAt near = heardAtFromAnswers(captured, nullptr);
    qint64 heard = 0;
    if (near.answers >= placeTakeMinAnswers) {
        heard = near.frames;
    } else {
        const qint64 now = steadyNs();
        const qint64 outputUs = latency.outputUsBetween(now - placeTakeLateAnswersNs, now, 1);
        heard = heardFramesBackAt(captured, now, outputUs >= 0 ? outputUs : latency.outputUs());
    }
    const qint64 wanted = positionAfter(playSpan(*project), playStart, heard);
    const qint64 at = std::clamp<qint64>(wanted, 0, takeLimit);
    takeRefinable = true;
    takePlacedFirstNs = takeBuffer.firstFrameNs();
    takeRefinedFirstNs = takePlacedFirstNs;
    takeHeard = heard;
    takeWanted = wanted;
    // What was captured before the project's first frame sounded has no place in it.
    takeSkip = std::max<qint64>(0, at - wanted);
    // Nothing but the silence before it is in the take yet.
    target->channels[0].resize(at);
    takeAt = at;
}

qint64 PeldEngine::heardFramesBackAt(qint64 ns, qint64 now, qint64 outputUs) const
{
    const int rate = std::max(1, configuredRate);
    // Each note of the last stretch tells what was heard at ns had the output run evenly since;
    // their median leaves out the device's uneven blocks and a late pump.
    const qint64 server = outputUs * rate / 1000000;
    std::vector<qint64> heard;
    heard.reserve(size_t(outputNoteCount));
    for (int i = 0; i < outputNoteCount; ++i) {
        const OutputNote &note = outputNotes[size_t(i)];
        if (note.ns >= now - placeTakeNotesNs)
            heard.push_back(note.frames - server - (note.ns - ns) * rate / 1000000000LL);
    }
    if (heard.empty())
        return heardFramesAt(now) - (now - ns) * rate / 1000000000LL;
    std::nth_element(heard.begin(), heard.begin() + qsizetype(heard.size() / 2), heard.end());
    return heard[heard.size() / 2];
}

void PeldEngine::noteHeardClock()
{
    const qint64 now = steadyNs();
    if (heardNoteCount == 0)
        heardZeroNs = now;
    const qint64 heard = std::max<qint64>(0, framesQueued - outputLatencyFrames());
    heardNotes[size_t(heardNoteNext)] = heard - (now - heardZeroNs) * std::max(1, configuredRate) / 1000000000LL;
    heardNoteNext = (heardNoteNext + 1) % int(heardNotes.size());
    heardNoteCount = std::min(heardNoteCount + 1, int(heardNotes.size()));

    if (outputNode && outputConfigsPending == 0 && !outputNode->ring().storage.empty()) {
        const qint64 gone = framesQueued - qint64(outputNode->ring().readAvailable()) / 2;
        fedBase = std::max(fedBase, qint64(outputNode->fedFrames()->load()) - gone);
    }
    outputNotes[size_t(outputNoteNext)] = OutputNote{now, framesQueued - localOutputFrames()};
    outputNoteNext = (outputNoteNext + 1) % outputNoteCapacity;
    outputNoteCount = std::min(outputNoteCount + 1, outputNoteCapacity);
}

void PeldEngine::resetHeardClock()
{
    heardNoteCount = 0;
    heardNoteNext = 0;
    outputNoteCount = 0;
    outputNoteNext = 0;
    fedBase = std::numeric_limits<qint64>::min();
    playBegunNs = steadyNs();
}

qint64 PeldEngine::heardFramesAt(qint64 nowNs) const
{
    const qint64 instant = std::max<qint64>(0, framesQueued - outputLatencyFrames());
    if (heardNoteCount < minHeardNotes)
        return instant;
    std::array<qint64, heardNoteCapacity> sorted;
    std::copy(heardNotes.begin(), heardNotes.begin() + heardNoteCount, sorted.begin());
    std::nth_element(sorted.begin(), sorted.begin() + heardNoteCount / 2, sorted.begin() + heardNoteCount);
    const qint64 heard = sorted[size_t(heardNoteCount / 2)] + (nowNs - heardZeroNs) * std::max(1, configuredRate) / 1000000000LL;
    // Never more than left the ring: a device that stalls stops the clock.
    qint64 left = framesQueued;
    if (outputNode && !outputNode->ring().storage.empty())
        left -= qint64(outputNode->ring().readAvailable()) / 2;
    return std::clamp<qint64>(heard, 0, std::max<qint64>(0, left));
}

void PeldEngine::detachDrain()
{
    inputDrain->drainNow();
    inputDrain->detach();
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
