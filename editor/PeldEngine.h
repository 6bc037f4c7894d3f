#pragma once

#include "editor/DeviceLatency.h"
#include "editor/PeldProject.h"
#include "editor/TakeBuffer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <array>
#include <limits>
#include <memory>
#include <vector>

namespace media::audio {
class AudioInputNode;
class AudioOutputNode;
class RingDrain;
} // namespace media::audio

// Plays the project's mix through the default output and records the default input into a new
// track. A take records from the input that is the default when it starts; another default
// chosen while recording ends the take there (deviceLost("input") and a deviceNotice). A 5 ms pump on the main thread feeds the output ring; while recording, a drain thread
// of its own empties the input ring into a take buffer, and a 5 ms pump on the main thread moves
// that into the take, so a busy window never tears a take.
// Threads: the main thread is the output ring's producer; the drain thread is the input ring's
// consumer while recording (the main thread only once that is detached); the device nodes' own
// threads hold the other ends. Rings are cleared only while their node is stopped. Signals are
// emitted on the main thread.
class PeldEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int blockFrames = 1024;
    static constexpr int outputRingFrames = 8192;
    static constexpr int inputRingFrames = 32768;

    PeldEngine();
    ~PeldEngine() override;

    void setProject(const PeldProjectPtr &project);
    // Asks for the devices at the project's rate (the system defaults); true when an output node
    // exists. Never waits: the nodes answer on their own threads.
    bool ensureAudio();

    // Asks the output to start and returns at once: true while the start is pending (or
    // playback already runs), false when nothing can start; deviceProblem() then says why.
    // playbackStarted or startFailed answers; isPlaying() holds only once the device runs.
    bool startPlayback();
    // Stops playback, or cancels a pending start.
    void stopPlayback();
    // Stops playback and leaves the cursor (and the play marker) at the frame being heard, so
    // that the next start continues from there. The sound goes on until the device has stopped:
    // once it answers, the cursor moves on to the frame heard then (positionChanged), unless it
    // was moved meanwhile.
    void pausePlayback();
    // A pause whose cursor still waits for the output's stop.
    bool isPauseSettling() const { return pauseSettling; }
    // As startPlayback for the input; recordingStarted or startFailed answers.
    bool startRecording();
    // Stops recording, or cancels a pending start.
    void stopRecording();
    QString deviceProblem() const { return problem; }
    // The devices the nodes use now (snapshots, never waiting).
    QAudioDevice playDevice() const;
    QAudioDevice recordDevice() const;
    // A start asked for and not answered yet.
    bool isPlayStarting() const { return playStarting; }
    bool isRecordStarting() const { return recordStarting; }
    bool isStartPending() const { return playStarting || recordStarting; }

    bool isPlaying() const { return playing; }
    bool isRecording() const { return recording; }
    // The end of a playback still sounding out of the device.
    bool isDraining() const { return draining; }
    AudioTrackPtr recordTarget() const { return target; }
    // Frames the input delivered to the running take so far, those yet to be placed and those
    // left out included.
    qint64 capturedFrames() { return recording ? takeBuffer.arrivedFrames() : 0; }
    // The play position less what is still on its way out (the output ring, the device's stream
    // buffer and the sound server's latency), wrapped into the loop: the frame sounding now. The
    // cursor when not playing.
    qint64 heardPosition() const;
    // Frames between the mix and the listener, and between the microphone and the take.
    qint64 outputLatencyFrames() const;
    qint64 inputLatencyFrames() const;

    // What one play start covers: frames up to end, or loopStart..loopEnd over and over.
    struct PlaySpan {
        bool loops = false;
        qint64 end = 0;
        qint64 loopStart = 0;
        qint64 loopEnd = 0;
    };
    // The span of the project's timeline: its loop when looping, else up to the end of the
    // selection or of the project.
    static PlaySpan playSpan(const PeldProject &project);

    // Mixes blockFrames frames from position into planar stereo (left, then right), clamped.
    static void mixBlock(const PeldProject &project, qint64 position, double *planar);
    // Fills one planar block from position: at the loop's end it continues from the loop's start
    // within the block; at the end of a span that does not loop the rest of the block is silent.
    // Moves position past the frames played and returns their count.
    static int renderBlock(const PeldProject &project, const PlaySpan &span, qint64 &position, double *planar);
    // Where playback of the span from start stands after frames frames, as renderBlock moves it.
    static qint64 positionAfter(const PlaySpan &span, qint64 start, qint64 frames);

signals:
    void positionChanged();
    // A pending start began or was answered (isPlayStarting(), isRecordStarting()).
    void startStateChanged();
    void playbackStarted();
    void recordingStarted();
    // A start failed or missed its deadline; problem names the device and the reason.
    void startFailed(bool playback, QString problem);
    void playbackStopped();
    void structureChanged();
    void deviceLost(QString what);
    // A device in use went away and the engine took another one; an empty text when the
    // stand-in gave way to the device again.
    void deviceNotice(QString text);
    // While playing, the output device went away (playback resumes when it is back) or came
    // back.
    void outputWaitingChanged(bool waiting, QString device);
    void monitor(QList<float> left, QList<float> right);
    // A take ended that had frames captured before the project's first frame sounded: skipped
    // of them were left out and kept remain. A take that kept nothing was removed from the
    // project (structureChanged follows).
    void takeTrimmed(qint64 skipped, qint64 kept);
    // A take ended to which the input delivered nothing: it was removed from the project
    // (structureChanged came first).
    void takeEmpty();

private slots:
    void pumpPlayback();
    void pumpRecording();
    void onOutputDeviceLost();
    void onInputDeviceLost();
    void onOutputRebuilt();
    // The user made another input the default while recording: the take ends with what its
    // input delivered while the server still named it the default (at stillDefaultNs).
    void onDefaultSourceMoved(const QByteArray &name, qint64 stillDefaultNs);

private:
    // Answers of the nodes.
    void onOutputStarted(bool ok, const QString &reason);
    void onInputStarted(bool ok, const QString &reason);
    void onOutputStopped();
    void onInputStopped();
    void onOutputChoiceChanged();
    void onInputChoiceChanged();
    // Requests a start once no stop is outstanding; the ring is cleared while the node stops.
    void requestOutputStart();
    void requestInputStart();
    void stopOutputNode();
    void stopInputNode();
    void beginPlayback(bool resume);
    void beginRecording(bool resume);
    void failStart(bool playback, const QString &reason);
    // A node whose thread stopped answering is dropped; the next set-up builds a new one.
    bool dropIfStuck(std::shared_ptr<media::audio::AudioOutputNode> &node);
    bool dropIfStuck(std::shared_ptr<media::audio::AudioInputNode> &node);
    void finishDrain();
    // Moves a paused cursor on to the frame heard when the output actually stopped.
    void settlePause();
    void pumpDrain();
    // Asks for the devices at rate; true when an output node exists.
    bool configureDevices(int rate);
    // Sets the devices up again at the project's rate while they run, and restarts them.
    bool followProjectRate();
    // Moves what the drain thread collected into the take; placing it first once it can be.
    void drainInput();
    // Whether a take that follows playback can be placed: enough answers of the server about the
    // sink's latency came in around the moment its first frame was captured, some after it.
    bool readyToPlaceTake();
    // Lets the take begin at the frame that sounded when its first frame was captured.
    void placeTake();
    // When the take's first frame was captured, on the steady clock; -1 before anything arrived.
    qint64 takeCapturedNs();
    // Frames that had left the engine's buffers at ns, from the output notes around it; false
    // when no notes lie close enough on both sides.
    bool outputFramesAt(qint64 ns, qint64 *frames) const;
    // Frames of this playback heard at ns (negative before its first frame sounded), from the
    // latency answers nearest ns, each set against the output notes of its own moment.
    struct HeardAt {
        qint64 frames = 0;
        int answers = 0;
    };
    HeardAt heardAtFromAnswers(qint64 ns, int *answersAfter) const;
    // One answer's word on the frames heard at ns, and how far from ns it was taken.
    struct HeardSample {
        qint64 distance;
        qint64 heard;
        bool after;
    };
    // The median of the answers nearest ns; counts those taken after it.
    static HeardAt medianOfNearest(std::vector<HeardSample> &samples, int *answersAfter);
    // The same from the answers about the engine's own stream, each set against what had been
    // written to it then; none when the server did not tell.
    HeardAt heardAtFromStream(qint64 ns, int *answersAfter) const;
    // Moves the take earlier once its first seconds told better when its first frame was
    // captured than what had arrived when it was placed.
    void refinePlacement();
    // Ends the take's bookkeeping once its last frames are in: a take that lost frames captured
    // before the project's start says so; one left with nothing goes, as does one that got
    // nothing at all.
    void finishTake(const AudioTrackPtr &take);
    // Frames of this playback heard at ns on the steady clock, from the output notes taken lately
    // carried back, less the server's latency.
    qint64 heardFramesBackAt(qint64 ns, qint64 now, qint64 outputUs) const;
    // Frames in the output ring and the device's stream buffer.
    qint64 localOutputFrames() const;
    // Each pump notes the frames heard (those mixed less those on their way out) against the
    // steady clock; the heard position is the median of the last notes carried on by the clock,
    // so the device's uneven blocks and a late pump do not move it.
    void noteHeardClock();
    void resetHeardClock();
    // Frames of this playback heard at nowNs on the steady clock.
    qint64 heardFramesAt(qint64 nowNs) const;
    // Stops the drain thread's reading; what the ring still holds goes into the take buffer.
    void detachDrain();

    // Mixes frames frames from position into planar stereo from offset on, adding to it.
    static void mixFrames(const PeldProject &project, qint64 position, double *planar, int offset, int frames);

    PeldProjectPtr project;
    std::shared_ptr<media::audio::AudioOutputNode> outputNode;
    std::shared_ptr<media::audio::AudioInputNode> inputNode;
    QTimer playTimer;
    QTimer recordTimer;
    QAudioFormat outputFormat;
    QAudioFormat inputFormat;
    QAudioDevice outputDevice;
    QAudioDevice inputDevice;
    QString problem;
    bool outputWaiting = false;
    // Starts asked for and not answered; a restart for a new rate keeps playing/recording.
    bool playStarting = false;
    bool recordStarting = false;
    bool outputRestarting = false;
    bool inputRestarting = false;
    // A start waits for these stops to be answered (the ring is cleared in between).
    int outputStopsPending = 0;
    int inputStopsPending = 0;
    // Configurations asked for and not answered: the ring belongs to the node meanwhile.
    int outputConfigsPending = 0;
    int inputConfigsPending = 0;
    bool outputStartWanted = false;
    bool inputStartWanted = false;
    // The device the output and input play on when no stand-in is needed.
    QString homeOutput;
    QString homeInput;
    QString noticeOutput;
    QString noticeInput;
    bool configured = false;
    qint32 configuredRate = 0;
    bool playing = false;
    bool recording = false;
    std::vector<double> mixBuffer;
    QList<float> monitorLeft;
    QList<float> monitorRight;
    std::vector<float> recordBuffer;
    // The recorded block handed out by monitor; playback keeps its own lists.
    QList<float> recordMonitor;
    AudioTrackPtr target;
    std::unique_ptr<media::audio::RingDrain> inputDrain;
    TakeBuffer takeBuffer;
    // Where the take begins. One that follows playback is placed once enough of it arrived to
    // tell when it was captured, the output runs and the server reported the latencies then.
    bool takePlaced = false;
    bool takeFollowsPlayback = false;
    qint64 takeAt = 0;
    qint64 takeLimit = 0;
    // Frames captured before the project's first frame sounded: left out of the take.
    qint64 takeSkip = 0;
    // Frames left out so far, and frames kept.
    qint64 takeSkipped = 0;
    qint64 takeKept = 0;
    // A take placed from the output: the capture time it was placed by, the frames of the
    // playback heard then and where that put it; and the capture time its first seconds tell.
    bool takeRefinable = false;
    qint64 takePlacedFirstNs = -1;
    qint64 takeRefinedFirstNs = -1;
    qint64 takeHeard = 0;
    qint64 takeWanted = 0;
    // What had left the engine's buffers (the ring and the device's stream buffer) at each pump:
    // the take is placed from those around its first frame. Several seconds of pumps.
    struct OutputNote {
        qint64 ns = 0;
        qint64 frames = 0;
    };
    static constexpr int outputNoteCapacity = 4096;
    std::vector<OutputNote> outputNotes;
    int outputNoteCount = 0;
    int outputNoteNext = 0;
    // Frames heard less the frames the steady clock let pass since heardZeroNs: about 0.6 s of
    // pumps.
    static constexpr int heardNoteCapacity = 128;
    static constexpr int minHeardNotes = 8;
    std::array<qint64, heardNoteCapacity> heardNotes{};
    int heardNoteCount = 0;
    int heardNoteNext = 0;
    qint64 heardZeroNs = 0;
    DeviceLatency latency;
    // Where the running playback started and how many frames it has put into the output ring.
    qint64 playStart = 0;
    qint64 framesQueued = 0;
    // When its stream started (or started again), on the steady clock.
    qint64 playBegunNs = 0;
    // The output's count of frames written to the device (AudioOutputNode::fedFrames) when this
    // playback's first frame was written; unknown (the lowest value) until a pump saw it. The
    // count lags the ring for a moment after each read, so the highest of what pumps see holds.
    qint64 fedBase = std::numeric_limits<qint64>::min();

    // A pause waiting for the output's stop: where the cursor was left and when it was asked.
    bool pauseSettling = false;
    qint64 pausedAt = 0;
    qint64 pauseAskedNs = 0;

    // After the end is reached the ring and the device still hold audio: silence is fed behind
    // it until that has sounded, then the device stops.
    bool draining = false;
    qint64 drainSilenceLeft = 0;
    QElapsedTimer drainClock;
};
