#pragma once

#include "media/AudioBuffer.h"
#include "tracker/engine/player/EngineStatus.h"
#include "tracker/engine/song/Position.h"

#include <QAudio>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <limits>
#include <memory>

class Graph;
class Sequencer;
class Settings;
class Song;

class NodeGate;
namespace kelt {
class Context;
class Node;
}
namespace media::audio {
class AudioOutputNode;
class DeviceSubgraph;
}

// Renders the current song in real time: every 5 ms on the main thread it applies the rows due,
// runs the render plan, advances the play position and feeds the output node's ring.
// A playing block is rendered in pieces cut where a tick begins (and at the sequence end), so
// every tick's rows reach the processors at that tick whatever the block size; the device still
// gets whole blocks. A stopped song applies the rows under the position once, without their
// notes: it never starts a note that nothing would release.
// Muted nodes, and while any node is soloed the nodes that neither are soloed nor feed or are
// fed by a soloed one, are silenced in the render. When the position stops, every generator's
// voices are released; when it starts, the rows under it are played from that block on.
// Threads: everything here runs on the thread that owns the player (the main thread); it is the
// ring's only producer, while the output node's own thread drains the ring to the device. Device
// signals arrive queued from the node and watchdog threads.
class KeltPlayer : public QObject {
    Q_OBJECT
public:
    KeltPlayer();
    ~KeltPlayer() override;

    void setSong(const std::shared_ptr<Song> &song);
    // Returns the previous state of the run switch; a change is reported through
    // engineStatusChanged.
    bool setRunning(bool on);
    // Keeps the store and applies its output device and block size.
    void setSettings(const QSharedPointer<Settings> &settings);
    void applySampleRate(int rate);
    void rebuildPlan();
    // The output's start was asked for and not answered yet.
    bool isStartPending() const;
    // Every generator's voices are released at the next block, also when the song is stopped
    // already (Stop pressed again, or a note a parameter window started).
    void silence() { releaseWanted = true; }

    std::shared_ptr<Song> song;
    std::shared_ptr<Graph> graph;
    std::shared_ptr<Sequencer> sequencer;
    std::shared_ptr<kelt::Context> context;
    QAudioFormat format;
    qint64 bufferSize = 1024;
    AudioBuffer mixBuffer;
    std::shared_ptr<media::audio::DeviceSubgraph> deviceSubgraph;
    QTimer timer;
    // While a stand-in plays, the output is asked now and then to start again: a start moves
    // it back to the chosen device once that is listed (the host's lists may miss its return).
    // While the running output's device is gone, the same start takes a stand-in once one is
    // listed.
    QTimer choiceCheck;
    bool choiceCheckPending = false;
    bool verbose = true;
    QMutex mutex;
    EngineStatus status;
    QElapsedTimer renderTimer;
    int renderMode = 0;
    QSharedPointer<Settings> settings;

signals:
    void positionChanged(Position positon);
    // Every 20 rendered blocks, and when the engine starts or stops.
    void engineStatusChanged(EngineStatus status);
    void bufferSampleCountChanged(qlonglong sampleCount);
    void deviceStateChanged(QAudio::State newState, QAudio::Error err);
    void deviceRebuilt(int rebuildCountSoFar);
    void watchdogGaveUp();
    // The output's start answered: a failure carries a reason for the user (empty when a stop
    // cancelled it, or when the output's device is gone and the engine waits for it to come
    // back). The engine is switched off after a failure with a reason.
    void startFinished(bool ok, QString reason);
    // The song stopped at its end (the loop is off).
    void reachedEnd();
    // The output moved to a stand-in for the chosen device, or back to it.
    void deviceChoiceChanged();

public slots:
    void onOutputChanged(QString name);
    void onBufferSizeChanged(qlonglong sampleCount);
    // The timer's slot: renders the blocks that are due.
    void tick();

public:
    // Renders one block now, without pacing (offline rendering and tests).
    void renderBlock();

private:
    // Never more than this many blocks in one tick, so a stall cannot freeze the window.
    static constexpr int maxBlocksPerTick = 32;

    // Asks the running output to start again when it plays on a stand-in or its device is
    // gone; its answer is not the user's start.
    void checkChoice();
    bool canRender() const;
    void renderOne();
    // Renders until the output's ring holds about two blocks (at least 20 ms).
    void fillRing(media::audio::AudioOutputNode &output);
    // Applies the rows due at the tick; without notes when the song is stopped.
    void applyRows(qint64 tick, bool withNotes);
    void applyRow(class Processor *processor, const QList<quint32> &row, qint64 tick, bool withNotes);
    // Renders frames of the block from offset on through the plan.
    void renderPiece(qint64 offset, qint64 frames);
    void restartPacing();
    // Silences the gates of the muted nodes and of those a solo leaves out; only when a mute or
    // solo flag changed since the last block (or the plan is new).
    void updateGates();
    // Sends every processor a row whose notes are all note-offs.
    void releaseVoices();
    // Makes every processor with notes take the next row of a tick it has seen already: a
    // starting position plays the notes a stopped one left out.
    void forgetAppliedRows();

    // Which values of a processor's rows are notes, and the neutral value of each parameter,
    // learnt once per processor (its schema is built anew on every call).
    struct RowLayout {
        QList<quint32> nodeNeutrals;
        QList<quint32> trackNeutrals;
        QList<bool> nodeNotes;
        QList<bool> trackNotes;
        bool hasNotes = false;
    };
    const RowLayout &layoutOf(class Processor *processor);
    // Calls visit(node, processor, layout) for every node whose processor takes notes.
    template <class Visit> void forEachNoteProcessor(Visit &&visit);
    void learnLayouts();

    struct Gate {
        std::shared_ptr<kelt::Node> node;
        std::shared_ptr<NodeGate> gate;
        bool mute = false;
        bool solo = false;
    };
    // The plan's gates in graph order, with who feeds whom; scratch for the solo walk.
    QList<Gate> gates;
    QList<QList<int>> sourcesOf;
    QList<QList<int>> targetsOf;
    QList<int> walk;
    QList<bool> upstream;
    QList<bool> downstream;
    bool gatesKnown = false;
    // The status counts the underruns of this run only: those of the output it renders into,
    // less what that output had counted when the engine was switched on.
    std::weak_ptr<media::audio::AudioOutputNode> countedOutput;
    uint64_t underrunsBeforeRun = 0;
    QList<quint32> releaseRow;
    // A row without its notes, as a stopped song applies it.
    QList<quint32> quietRow;
    QHash<const class Processor *, RowLayout> layouts;
    // The piece of the mix block the plan renders into.
    AudioBuffer piece;
    bool releaseWanted = false;
    // Whether the position played in the last block, and the tick a stop left it on: the rows
    // there are not played again (a rebuilt plan forgets what it applied) until the position
    // moves or plays.
    bool wasPlaying = false;
    qint64 heldTick = -1;

    // The tick each processor last received a row for: a row is applied once per tick, whatever
    // rows the parameter windows sent in between.
    QHash<const class Processor *, qint64> appliedTicks;
    static constexpr qint64 noTick = std::numeric_limits<qint64>::min();
    // Pacing without a device: frames rendered since the clock started.
    QElapsedTimer pacingClock;
    qint64 pacedFrames = 0;
};
