/*
 * Renders a song's node graph into an audio output. It builds a render plan of gated nodes,
 * applies pattern rows where each tick begins, and renders fixed-size blocks. Those blocks either
 * keep an output's ring filled or, with no output, follow a wall clock. A 5 ms timer drives
 * tick(), and a 2 s timer runs checkChoice to move the output between the chosen device and
 * another one. Song, graph, plan and mix buffer are replaced and rendered under mutex, and every
 * reconfiguration stops the engine first and restarts it afterwards. Mute and solo become gate
 * silence, and play and stop transitions release or re-apply notes.
 */
#include "tracker/engine/player/KeltPlayer.h"

#include "appkit/Settings.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/DeviceSubgraph.h"
#include "media/RenderPlanBuilder.h"
#include "tracker/engine/song/Entry.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/player/KeltContext.h"
#include "tracker/engine/player/NodeGate.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"

#include <QAudioDevice>
#include <QDebug>
#include <QMutexLocker>
#include <algorithm>
#include <utility>

namespace {
// Used for the position queries when there is no sequencer.
Position &defaultPosition()
{
    // One position shared by every player without a sequencer; onOutputChanged sets its rate like
    // a sequencer's.
    static Position position;
    return position;
}

// The graph as the player renders it: every processor behind its node's gate.
struct PlanNode {
    QString name;
    std::shared_ptr<AudioNode> audio;
};
std::shared_ptr<AudioNode> audioNodeOf(const PlanNode &node)
{
    return node.audio;
}
struct PlanEdge {
    std::shared_ptr<PlanNode> from;
    std::shared_ptr<PlanNode> to;
};
// A plain node-and-edge copy of the song graph for RenderPlanBuilder. Each edge holds the same
// PlanNode objects as the node list, so the builder can match them by identity.
struct PlanGraph {
    QList<std::shared_ptr<PlanNode>> nodes;
    QList<std::shared_ptr<PlanEdge>> connections;
};
} // namespace

KeltPlayer::KeltPlayer()
    : mixBuffer(1024), deviceSubgraph(std::make_shared<media::audio::DeviceSubgraph>())
{
    // Registered so both types can travel through queued signal connections.
    qRegisterMetaType<Position>("Position");
    qRegisterMetaType<EngineStatus>("EngineStatus");
    connect(deviceSubgraph.get(), &media::audio::DeviceSubgraph::deviceStateChanged, this,
            &KeltPlayer::deviceStateChanged);
    connect(deviceSubgraph.get(), &media::audio::DeviceSubgraph::deviceRebuilt, this,
            &KeltPlayer::deviceRebuilt);
    // The running output's device went away: a stand-in plays, as at a start.
    connect(deviceSubgraph.get(), &media::audio::DeviceSubgraph::deviceRebuilt, this, &KeltPlayer::checkChoice);
    connect(deviceSubgraph.get(), &media::audio::DeviceSubgraph::watchdogGaveUp, this,
            &KeltPlayer::watchdogGaveUp);
    connect(deviceSubgraph.get(), &media::audio::DeviceSubgraph::deviceChoiceChanged, this,
            &KeltPlayer::deviceChoiceChanged);
    connect(deviceSubgraph.get(), &media::audio::DeviceSubgraph::startFinished, this,
            [this](bool ok, const QString &reason) {
                // A running stream's look for its chosen device: the watchdog keeps it healthy.
                if (choiceCheckPending) {
                    choiceCheckPending = false;
                    return;
                }
                // Without any output set up the song goes on at real time; a set-up output
                // that fails switches the engine off. One whose device is gone (and no other
                // output stands in) keeps the engine on: the output starts once a device is
                // back, as when its device goes while it plays.
                const std::shared_ptr<media::audio::AudioOutputNode> output = deviceSubgraph->output();
                if (!ok && !reason.isEmpty() && status.running && output && output->isDeviceMissing()) {
                    qInfo() << "KeltPlayer: waiting for the output:" << reason;
                    // The reason is withheld, so listeners learn only that the start has not
                    // finished.
                    emit startFinished(false, QString());
                    return;
                }
                if (!ok && !reason.isEmpty() && status.running && output) {
                    qWarning() << "KeltPlayer: the output did not start:" << reason;
                    setRunning(false);
                }
                emit startFinished(ok, reason);
            });
    // Room for the rows of any usual node, so that rendering never grows them.
    releaseRow.reserve(1024);
    quietRow.reserve(1024);
    timer.setParent(this);
    // A precise timer keeps the 5 ms pacing close to its interval.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, &KeltPlayer::tick);
    choiceCheck.setParent(this);
    // While running, every 2 s checkChoice asks whether the output should change device.
    choiceCheck.setInterval(2000);
    connect(&choiceCheck, &QTimer::timeout, this, &KeltPlayer::checkChoice);
}

void KeltPlayer::checkChoice()
{
    const std::shared_ptr<media::audio::AudioOutputNode> output = deviceSubgraph->output();
    if (!status.running || !output || deviceSubgraph->isStartPending())
        return;
    // A stand-in looks for the chosen device; a gone device for a stand-in. Without one the
    // output keeps waiting for its device, and the engine stays on.
    const bool standIn = output->isStandIn() && output->isStarted();
    // A started output on a replacement device, or a missing device, triggers a new start;
    // anything else leaves the output as it is.
    if (!standIn && !output->isDeviceMissing())
        return;
    // Marks the next startFinished as this check's own, so the handler swallows it instead of
    // reporting it.
    choiceCheckPending = true;
    deviceSubgraph->requestStart();
}

KeltPlayer::~KeltPlayer()
{
    // The timer stops first so no tick is started during teardown, and the device subgraph goes
    // before the context and graph it renders.
    timer.stop();
    deviceSubgraph.reset();
    context.reset();
    sequencer.reset();
    graph.reset();
    song.reset();
}

bool KeltPlayer::setRunning(bool on)
{
    const bool previous = status.running;
    status.running = on;
    if (on) {
        const std::shared_ptr<media::audio::AudioOutputNode> output = deviceSubgraph->output();
        if (!previous) {
            // Gaps of earlier runs (or of an auto-detect's small sizes) are not this run's.
            countedOutput = output;
            underrunsBeforeRun = output ? output->underruns() : 0;
            status.underruns = 0;
        }
        if (output && !output->isStarted() && !output->isStartPending()) {
            // The stream starts on fresh blocks: nothing left from before the last stop,
            // and never on an empty ring, which it would bridge with silence.
            QMutexLocker lock(&mutex);
            output->ring().clear();
            if (canRender())
                fillRing(*output);
        }
        // Answered by startFinished: the window never waits for the device.
        if (previous != on || !isStartPending())
            deviceSubgraph->requestStart();
        // Pacing restarts with the timer, so a run without a device counts frames from this moment
        // rather than from an earlier run.
        if (!timer.isActive()) {
            restartPacing();
            timer.start();
        }
        if (!choiceCheck.isActive())
            choiceCheck.start();
    } else {
        if (timer.isActive())
            timer.stop();
        choiceCheck.stop();
        // Off stops both timers, so nothing more renders until setRunning(true).
        deviceSubgraph->requestStop();
    }
    // Listeners see a stopped engine at once, not at the next report (which never comes).
    if (previous != on)
        emit engineStatusChanged(status);
    // Returns the earlier running state.
    return previous;
}

void KeltPlayer::setSettings(const QSharedPointer<Settings> &store)
{
    settings = store;
    if (!settings)
        return;
    // Stored choices take effect at once; the buffer size defaults to 1024 frames when unset.
    onOutputChanged(settings->getCustomSetting(QStringLiteral("kelt_output_device"), QString()));
    onBufferSizeChanged(settings->getCustomSettingLong(QStringLiteral("kelt_buffer_size"), 1024));
}

void KeltPlayer::setSong(const std::shared_ptr<Song> &newSong)
{
    // The engine is stopped around the swap and restarted afterwards if it was on; the swap itself
    // runs under the mutex that tick() and renderBlock() also take.
    const bool wasRunning = status.running;
    if (wasRunning)
        setRunning(false);
    {
        QMutexLocker lock(&mutex);
        song = newSong;
        graph.reset();
        sequencer.reset();
        if (song) {
            auto c = std::make_shared<kelt::Context>();
            c->song = song.get();
            // The context points into the sequencer's live position; without a sequencer its
            // queries answer 0.
            c->position = song->sequencer() ? &song->sequencer()->position : nullptr;
            context = c;
            graph = song->graph();
            sequencer = song->sequencer();
            rebuildPlan();
            if (format.sampleRate() > 0)
                applySampleRate(format.sampleRate());
            // wasPlaying copies the new position, so renderOne sees no play transition for the
            // song's existing state. heldTick -1 makes the first stopped block apply the rows
            // under the position, unless that tick is itself -1.
            wasPlaying = (sequencer ? sequencer->position : defaultPosition()).playing;
            heldTick = -1;
        }
    }
    if (wasRunning)
        setRunning(true);
}

void KeltPlayer::applySampleRate(int rate)
{
    if (!graph)
        return;
    // Every processor hears the rate; nodes without one are skipped.
    for (const auto &node : graph->nodes())
        if (node->processor())
            node->processor()->setSampleRate(rate);
}

void KeltPlayer::rebuildPlan()
{
    if (!graph)
        return;
    const Graph::Base &base = *graph;
    const qsizetype count = base.nodes.size();
    PlanGraph view;
    QHash<const kelt::Node *, int> index;
    gates.clear();
    // Each song node gets a PlanNode at the same index. Nodes with audio get a NodeGate around it,
    // so mute and solo silence them without changing the plan. index maps node pointers back to
    // those positions for the connection pass.
    for (qsizetype i = 0; i < count; ++i) {
        const std::shared_ptr<kelt::Node> &node = base.nodes.at(i);
        const std::shared_ptr<AudioNode> processor = audioNodeOf(*node);
        auto gate = processor ? std::make_shared<NodeGate>(processor) : nullptr;
        view.nodes.append(std::make_shared<PlanNode>(PlanNode{node->name, gate}));
        // Gates start unmuted and unsoloed, and updateGates then copies the nodes' real flags.
        gates.append({node, gate, false, false});
        index.insert(node.get(), int(i));
    }
    sourcesOf = QList<QList<int>>(count);
    targetsOf = QList<QList<int>>(count);
    for (const auto &connection : base.connections) {
        const int from = index.value(connection->from.get(), -1);
        const int to = index.value(connection->to.get(), -1);
        // Connections to nodes outside the list are dropped.
        if (from < 0 || to < 0)
            continue;
        view.connections.append(std::make_shared<PlanEdge>(PlanEdge{view.nodes.at(from), view.nodes.at(to)}));
        targetsOf[from].append(to);
        sourcesOf[to].append(from);
    }
    // The walk stack and reach flags are sized here, so updateGates only refills them while
    // rendering.
    walk.clear();
    walk.reserve(count);
    upstream = QList<bool>(count, false);
    downstream = QList<bool>(count, false);
    // Forces the updateGates call below to apply silence even when no flag differs.
    gatesKnown = false;
    RenderPlanBuilder builder(view);
    deviceSubgraph->setPlan(builder.build());
    // The old processors leave the applied-tick table, and learnLayouts re-enters each current one
    // with noTick.
    appliedTicks.clear();
    learnLayouts();
    updateGates();
}

void KeltPlayer::learnLayouts()
{
    // Layouts are keyed by processor pointer; clearing and relearning them keeps the table to the
    // current graph's processors.
    layouts.clear();
    for (const auto &node : static_cast<const Graph::Base &>(*graph).nodes) {
        if (Processor *processor = node->processor().get()) {
            layoutOf(processor);
            // Entered now, so applying a row never grows the table.
            appliedTicks.insert(processor, noTick);
        }
    }
}

// Returns the cached row layout for a processor and learns it from the schema on first use; a
// processor without a schema gets an empty layout. A row holds the node columns first, then one
// group of track columns per lane.
const KeltPlayer::RowLayout &KeltPlayer::layoutOf(Processor *processor)
{
    auto it = layouts.find(processor);
    if (it != layouts.end())
        return it.value();
    RowLayout layout;
    if (const Schema::Ptr schema = processor->schema()) {
        const auto learn = [&layout](const QList<ParameterSchema::Ptr> &parameters, QList<quint32> &neutrals,
                                     QList<bool> &notes) {
            for (const auto &parameter : parameters) {
                const bool note = parameter && parameter->valueType == ValueType::MidiNote;
                // A null parameter still takes its column, with neutral 0 and no note, so column
                // indexes stay aligned with the schema.
                neutrals.append(parameter ? parameter->neutral : 0u);
                notes.append(note);
                layout.hasNotes = layout.hasNotes || note;
            }
        };
        learn(schema->nodeParameters, layout.nodeNeutrals, layout.nodeNotes);
        learn(schema->trackParameters, layout.trackNeutrals, layout.trackNotes);
    }
    return layouts.insert(processor, std::move(layout)).value();
}

// Recomputes gate silence only when a node's mute or solo flag changed since the last call, or
// when the plan is new. A node is silent when it is muted, or when some node is soloed and it is
// neither upstream nor downstream of a soloed node.
void KeltPlayer::updateGates()
{
    bool changed = !gatesKnown;
    bool anySolo = false;
    for (Gate &g : gates) {
        if (g.node->mute != g.mute || g.node->solo != g.solo) {
            g.mute = g.node->mute;
            g.solo = g.node->solo;
            changed = true;
        }
        anySolo = anySolo || g.solo;
    }
    if (!changed)
        return;
    gatesKnown = true;
    const qsizetype count = gates.size();
    upstream.fill(false);
    downstream.fill(false);
    if (anySolo) {
        // Everything a soloed node hears, and everything that hears it, stays.
        const auto mark = [this, count](const QList<QList<int>> &next, QList<bool> &reached) {
            walk.clear();
            for (int i = 0; i < count; ++i) {
                if (gates.at(i).solo) {
                    reached[i] = true;
                    walk.append(i);
                }
            }
            while (!walk.isEmpty()) {
                const int n = walk.takeLast();
                for (const int m : next.at(n)) {
                    if (!reached.at(m)) {
                        reached[m] = true;
                        walk.append(m);
                    }
                }
            }
        };
        mark(sourcesOf, upstream);
        mark(targetsOf, downstream);
    }
    for (qsizetype i = 0; i < count; ++i) {
        const Gate &g = gates.at(i);
        if (g.gate)
            g.gate->setSilent(g.mute || (anySolo && !upstream.at(i) && !downstream.at(i)));
    }
}

// Visits only processors whose layout has a note column, learning layouts on the way.
template <class Visit> void KeltPlayer::forEachNoteProcessor(Visit &&visit)
{
    if (!graph)
        return;
    for (const auto &node : static_cast<const Graph::Base &>(*graph).nodes) {
        Processor *processor = node->processor().get();
        if (!processor)
            continue;
        const RowLayout &layout = layoutOf(processor);
        if (layout.hasNotes)
            visit(*node, *processor, layout);
    }
}

// Sends each note processor a row with 254 in every note column and neutrals elsewhere. The row is
// sized for the most lanes any of its patterns uses, so every lane gets the value.
void KeltPlayer::releaseVoices()
{
    forEachNoteProcessor([this](const kelt::Node &node, Processor &processor, const RowLayout &layout) {
        const int nodeCount = int(layout.nodeNeutrals.size());
        const int trackCount = int(layout.trackNeutrals.size());
        // As many lanes as any row of the node carries.
        int lanes = 1;
        if (trackCount > 0) {
            for (const auto &pattern : std::as_const(node.patterns)) {
                if (!pattern)
                    continue;
                lanes = std::max(lanes, pattern->lanes);
                for (const auto &row : std::as_const(pattern->rows))
                    if (row && row->size() > nodeCount)
                        lanes = std::max(lanes, int((row->size() - nodeCount + trackCount - 1) / trackCount));
            }
        }
        releaseRow.clear();
        for (int i = 0; i < nodeCount; ++i)
            releaseRow.append(layout.nodeNotes.at(i) ? 254u : layout.nodeNeutrals.at(i));
        for (int lane = 0; lane < lanes && trackCount > 0; ++lane)
            for (int i = 0; i < trackCount; ++i)
                releaseRow.append(layout.trackNotes.at(i) ? 254u : layout.trackNeutrals.at(i));
        // Each call uses nextSerial and then lowers it by one, so successive rows sent this way
        // carry distinct serials, apart from the ticks applyRow passes.
        processor.setTrackValues(releaseRow.constData(), int(releaseRow.size()), processor.nextSerial--);
    });
}

void KeltPlayer::forgetAppliedRows()
{
    // Marks every processor as having no applied tick, so the next applyRow goes through for any
    // tick.
    for (qint64 &tick : appliedTicks)
        tick = noTick;
    forEachNoteProcessor([this](const kelt::Node &, Processor &processor, const RowLayout &layout) {
        // A row that changes nothing, under a serial of its own.
        releaseRow.clear();
        for (const quint32 value : layout.nodeNeutrals)
            releaseRow.append(value);
        for (const quint32 value : layout.trackNeutrals)
            releaseRow.append(value);
        processor.setTrackValues(releaseRow.constData(), int(releaseRow.size()), processor.nextSerial--);
    });
}

void KeltPlayer::onOutputChanged(QString name)
{
    const bool wasRunning = status.running;
    if (wasRunning)
        setRunning(false);
    {
        QMutexLocker lock(&mutex);
        // The requested format goes straight into format, so pacing, the position and the
        // processors use 44100 Hz stereo before the output has resolved its device.
        QAudioFormat requested;
        requested.setSampleFormat(QAudioFormat::Int16);
        requested.setChannelCount(2);
        requested.setChannelConfig(QAudioFormat::ChannelConfigStereo);
        requested.setSampleRate(44100);

        // Resolved on the output's own thread: a gone choice gets a stand-in until it is back.
        deviceSubgraph->requestConfigure(name, requested);
        format = requested;
        Position &position = sequencer ? sequencer->position : defaultPosition();
        position.samplesPerSecond = format.sampleRate();
        position.updateNumbers();
        applySampleRate(format.sampleRate());
        timer.setInterval(5);
    }
    if (wasRunning)
        setRunning(true);
}

bool KeltPlayer::isStartPending() const
{
    return deviceSubgraph && deviceSubgraph->isStartPending() && !choiceCheckPending;
}

void KeltPlayer::onBufferSizeChanged(qlonglong sampleCount)
{
    // Clamped to 64 to 8192 frames: 20000 becomes 8192. An unchanged size returns before the
    // engine is touched.
    const qint64 n = std::clamp<qint64>(sampleCount, 64, 8192);
    if (n == bufferSize)
        return;
    const bool wasRunning = status.running;
    if (wasRunning)
        setRunning(false);
    {
        QMutexLocker lock(&mutex);
        bufferSize = n;
        // Resized under the mutex, so no render pairs the old buffer with the new size.
        mixBuffer.resize(uint64_t(n), 0.0);
    }
    timer.setInterval(5);
    if (verbose)
        qDebug() << "KeltPlayer: Buffer size changed to" << n << "samples";
    emit bufferSampleCountChanged(n);
    if (wasRunning)
        setRunning(true);
}

// Applies a row to a processor at most once per tick, using appliedTicks to remember the last tick
// applied. With withNotes false, note columns not holding 254 are set to their neutral. If that
// changes nothing, the original row is passed on.
void KeltPlayer::applyRow(Processor *processor, const QList<quint32> &row, qint64 tick, bool withNotes)
{
    auto it = appliedTicks.find(processor);
    if (it != appliedTicks.end() && it.value() == tick)
        return;
    if (it == appliedTicks.end())
        appliedTicks.insert(processor, tick);
    else
        it.value() = tick;
    if (!withNotes) {
        const RowLayout &layout = layoutOf(processor);
        if (layout.hasNotes) {
            const qsizetype nodeCount = layout.nodeNeutrals.size();
            const qsizetype trackCount = layout.trackNeutrals.size();
            // Copied into the scratch row's own storage: no allocation once it is long enough.
            quietRow.resize(row.size());
            std::copy(row.cbegin(), row.cend(), quietRow.begin());
            bool changed = false;
            for (qsizetype i = 0; i < quietRow.size(); ++i) {
                const bool note = i < nodeCount ? layout.nodeNotes.at(i)
                                  : trackCount > 0 ? layout.trackNotes.at((i - nodeCount) % trackCount)
                                                   : false;
                if (!note || quietRow.at(i) == 254u)
                    continue;
                const quint32 neutral = i < nodeCount ? layout.nodeNeutrals.at(i)
                                                      : layout.trackNeutrals.at((i - nodeCount) % trackCount);
                changed = changed || quietRow.at(i) != neutral;
                quietRow[i] = neutral;
            }
            if (changed) {
                processor->setTrackValues(quietRow.constData(), int(quietRow.size()), int(tick));
                processor->recordNodeValues(quietRow);
                return;
            }
        }
    }
    processor->setTrackValues(row.constData(), int(row.size()), int(tick));
    processor->recordNodeValues(row);
}

void KeltPlayer::restartPacing()
{
    pacingClock.start();
    pacedFrames = 0;
}

bool KeltPlayer::canRender() const
{
    return deviceSubgraph && song && context && graph && renderMode != 1;
}

void KeltPlayer::renderBlock()
{
    QMutexLocker lock(&mutex);
    if (canRender())
        renderOne();
}

void KeltPlayer::tick()
{
    QMutexLocker lock(&mutex);
    if (!canRender())
        return;

    // With an output, the ring sets how much to render; without one, blocks follow elapsed
    // wall-clock time.
    const std::shared_ptr<media::audio::AudioOutputNode> output = deviceSubgraph->output();
    if (output) {
        fillRing(*output);
        return;
    }

    // Without a device the song advances at real time.
    Position &position = sequencer ? sequencer->position : defaultPosition();
    const qint64 rate = format.sampleRate() > 0 ? format.sampleRate() : std::max(position.samplesPerSecond, 1);
    if (!pacingClock.isValid())
        restartPacing();
    // Example: at 44100 Hz, 50 ms elapsed gives due 2205; with 1024-frame blocks and pacedFrames
    // 0, two blocks are due, rendered as far as maxBlocksPerTick allows.
    const qint64 due = pacingClock.nsecsElapsed() * rate / 1000000000;
    if (due - pacedFrames > rate) // more than a second behind: skip ahead instead of racing
        pacedFrames = due - bufferSize;
    for (int i = 0; i < maxBlocksPerTick && pacedFrames + bufferSize <= due; ++i) {
        renderOne();
        pacedFrames += bufferSize;
    }
}

void KeltPlayer::fillRing(media::audio::AudioOutputNode &output)
{
    // Keep about two blocks queued (at least 20 ms) so the latency follows the block size.
    const int rate = format.sampleRate() > 0 ? format.sampleRate() : 44100;
    const uint64_t channels = uint64_t(std::max(format.channelCount(), 1));
    const uint64_t needed = channels * uint64_t(bufferSize);
    // Example: at 44100 Hz stereo with 256-frame blocks, rate / 50 = 882 exceeds 512 frames, so
    // the target is 1764 samples; with 1024-frame blocks it is 4096.
    const uint64_t target = channels * uint64_t(std::max<qint64>(2 * bufferSize, rate / 50));
    for (int i = 0; i < maxBlocksPerTick; ++i) {
        media::audio::AudioRing &ring = output.ring();
        // Stops when another block would not fit or the target is queued, after at most
        // maxBlocksPerTick blocks per call.
        if (ring.writeAvailable() < needed || ring.readAvailable() >= target)
            break;
        renderOne();
    }
}

namespace {

// Frames from the point to the next sample whose tick differs; 0 when ticks have no length.
qint64 framesToNextTick(const Point &point)
{
    const qint64 length = point.samplesPerTick();
    if (length <= 0)
        return 0;
    const qint64 tick = point.tick();
    // Ticks truncate toward zero: below zero a tick ends one sample after its multiple.
    const qint64 next = point.sample < 0 && tick < 0 ? tick * length + 1 : (tick + 1) * length;
    return next - point.sample;
}

} // namespace

void KeltPlayer::applyRows(qint64 tick, bool withNotes)
{
    // Each track's entry at or before the tick supplies row tick - entryTick of its pattern; ticks
    // outside that pattern apply nothing.
    if (sequencer) {
        for (const auto &track : sequencer->tracks) {
            qint64 entryTick = 0;
            const std::shared_ptr<Entry> entry = track->entryAtOrBefore(tick, &entryTick);
            if (!entry || !entry->pattern || entry->pattern->length <= 0)
                continue;
            const qint64 index = tick - entryTick;
            if (index < 0 || index >= entry->pattern->length)
                continue;
            const std::shared_ptr<Row> row = entry->pattern->row(int(index));
            const std::shared_ptr<kelt::Node> node = track->node.lock();
            if (row && node && node->processor())
                applyRow(node->processor().get(), *row, tick, withNotes);
        }
    }

    // A negative tick would give a negative row index below, so only sequencer rows apply before
    // tick 0.
    if (tick < 0)
        return;
    for (const auto &node : static_cast<const Graph::Base &>(*graph).nodes) {
        bool hasTrack = false;
        if (sequencer) {
            for (const auto &track : sequencer->tracks) {
                if (track->node.lock() == node) {
                    hasTrack = true;
                    break;
                }
            }
        }
        // Nodes no track drives loop their first pattern: a 16-row pattern plays row 5 at tick 37.
        if (hasTrack || node->patterns.isEmpty() || !node->patterns.first())
            continue;
        const std::shared_ptr<Pattern> &pattern = node->patterns.first();
        if (pattern->length <= 0)
            continue;
        const std::shared_ptr<Row> row = pattern->row(int(tick % pattern->length));
        if (row && node->processor())
            applyRow(node->processor().get(), *row, tick, withNotes);
    }
}

void KeltPlayer::renderPiece(qint64 offset, qint64 frames)
{
    context->blockFrames = frames;
    // piece borrows that slice of mixBuffer, so the engine writes each piece in place in the
    // block.
    piece.borrow(mixBuffer.data + offset, uint64_t(frames));
    deviceSubgraph->engine().process(*context, piece);
}

void KeltPlayer::renderOne()
{
    const std::shared_ptr<media::audio::AudioOutputNode> output = deviceSubgraph->output();

    // Topology changes flagged on the graph are taken in between blocks, under the caller's mutex,
    // and the rebuilt plan's processors get the format's rate.
    if (graph->topologyDirty) {
        rebuildPlan();
        graph->topologyDirty = false;
        if (format.sampleRate() > 0)
            applySampleRate(format.sampleRate());
        if (verbose)
            qDebug() << "Topology adjusted";
    }

    renderTimer.start();
    // Only bufferSize frames are cleared; onBufferSizeChanged sized mixBuffer to match.
    std::fill(mixBuffer.data, mixBuffer.data + bufferSize, 0.0);
    deviceSubgraph->engine().reserve(uint64_t(bufferSize));

    Position &position = sequencer ? sequencer->position : defaultPosition();
    updateGates();
    // A pending release request is consumed once, before this block's rows apply.
    if (releaseWanted) {
        releaseWanted = false;
        releaseVoices();
    }
    if (position.playing != wasPlaying) {
        wasPlaying = position.playing;
        if (wasPlaying) {
            // The rows under a starting position play now, notes and all, also those a stopped
            // render applied.
            forgetAppliedRows();
            heldTick = -1;
        } else {
            // heldTick records the stopping tick, so the stopped branch below does not apply that
            // tick's rows again.
            releaseVoices();
            heldTick = position.playPos.tick();
        }
    }

    // Playing, the block goes in pieces that end where a tick begins or the song ends; the rows
    // of each tick are applied where it begins. Stopped, it is one piece.
    bool crossed = false;
    bool ended = false;
    qint64 done = 0;
    while (done < bufferSize) {
        qint64 frames = bufferSize - done;
        if (position.playing) {
            const qint64 end = position.sequenceEnd.sample;
            // Started at or past the end: into the loop, or stopped there.
            if (end > 0 && position.playPos.sample >= end) {
                const qint64 before = position.playPos.tick();
                position.wrapPlayPosition();
                crossed = crossed || position.playPos.tick() != before;
            }
            if (position.playing) {
                // Example with 100 samples per tick, playPos at 250 and 256-frame blocks: pieces
                // of 50, 100, 100 and 6 frames, each starting where a tick begins, with that
                // tick's rows applied first.
                if (const qint64 toTick = framesToNextTick(position.playPos); toTick > 0)
                    frames = std::min(frames, toTick);
                // The piece also ends at the sequence end, so the wrap below sees that boundary
                // exactly.
                if (end > 0 && position.playPos.sample < end)
                    frames = std::min(frames, end - position.playPos.sample);
            } else {
                // The wrap stopped the song instead of looping, so voices are released as at an
                // end.
                wasPlaying = false;
                ended = true;
                releaseVoices();
                heldTick = position.playPos.tick();
            }
        }
        const qint64 tick = position.playPos.tick();
        // Stopped, rows apply only when the tick differs from heldTick, with note columns held at
        // neutral.
        if (position.playing)
            applyRows(tick, true);
        else if (tick != heldTick)
            applyRows(tick, false);
        renderPiece(done, frames);
        done += frames;
        // A stopped position stays put, so the loop renders the rest of the block as one more
        // piece.
        if (!position.playing)
            continue;
        position.playPos.sample += frames;
        position.wrapPlayPosition();
        crossed = crossed || position.playPos.tick() != tick;
        if (!position.playing) {
            // Stopped at the sequence end: the rest of the block renders the release.
            wasPlaying = false;
            ended = true;
            releaseVoices();
            heldTick = position.playPos.tick();
        }
    }
    // Listeners hear of the position only when a tick changed, not on every block.
    if (crossed)
        emit positionChanged(position);
    if (ended)
        emit reachedEnd();

    if (output) {
        AudioContext block;
        block.frames = uint64_t(bufferSize);
        // The mono mix goes to the output as a single channel.
        block.channels = 1;
        block.data = mixBuffer.data;
        output->process(block);
    }

    status.lastMs = double(renderTimer.nsecsElapsed()) / 1000000.0;
    status.peakMs = std::max(status.peakMs, status.lastMs);
    status.buffers += 1;
    status.playing = position.playing;
    if (output) {
        // An output set up during the run counts from its start.
        if (countedOutput.owner_before(output) || output.owner_before(countedOutput)) {
            countedOutput = output;
            underrunsBeforeRun = 0;
        }
        status.underruns = output->underruns() - underrunsBeforeRun;
    }
    // Status is reported every 20 blocks, which is about every 0.46 s at 1024 frames and 44100 Hz.
    if (status.buffers % 20 == 0)
        emit engineStatusChanged(status);
}
