#pragma once

#include "editor/PeldProject.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

namespace media::audio {
class AudioInputNode;
class AudioOutputNode;
} // namespace media::audio

// Plays the project's mix through the default output and records the default input into a new
// track. Everything runs on the main thread; two 5 ms pumps feed and drain the device rings.
// Threads: the main thread is the output ring's producer and the input ring's consumer; the
// device nodes' own threads hold the other ends. Rings are cleared only while their node is
// stopped. Signals are emitted on the main thread.
class PeldEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int blockFrames = 1024;
    static constexpr int outputRingFrames = 8192;
    static constexpr int inputRingFrames = 32768;

    PeldEngine();
    ~PeldEngine() override;

    void setProject(const PeldProjectPtr &project);
    // Sets the devices up for the project's rate; true when an output node exists.
    bool ensureAudio();

    // False when the device could not be started; deviceProblem() then says why.
    bool startPlayback();
    void stopPlayback();
    // Stops playback and leaves the cursor (and the play marker) at the frame being heard, so
    // that the next start continues from there.
    void pausePlayback();
    bool startRecording();
    void stopRecording();
    QString deviceProblem() const { return problem; }
    // The devices the last set-up chose.
    QAudioDevice playDevice() const { return outputDevice; }
    QAudioDevice recordDevice() const { return inputDevice; }

    bool isPlaying() const { return playing; }
    bool isRecording() const { return recording; }
    // The end of a playback still sounding out of the device.
    bool isDraining() const { return draining; }
    AudioTrackPtr recordTarget() const { return target; }
    // The play position less what the output ring still holds, wrapped into the loop: the frame
    // about to sound. The cursor when not playing.
    qint64 heardPosition() const;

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
    void playbackStopped();
    void structureChanged();
    void deviceLost(QString what);
    // A device in use went away and the engine took another one.
    void deviceNotice(QString text);
    // While playing, the output device went away (playback resumes when it is back) or came
    // back.
    void outputWaitingChanged(bool waiting, QString device);
    void monitor(QList<float> left, QList<float> right);

private slots:
    void pumpPlayback();
    void pumpRecording();
    void onOutputDeviceLost();
    void onInputDeviceLost();
    void onOutputRebuilt();

private:
    // Before a start: re-reads the device lists and moves a node whose device went away (or,
    // for the input, is no longer the system's default) to the current default. False when no
    // device is left.
    bool followOutputDevice();
    bool followInputDevice();
    // A node whose thread stopped answering is dropped; the next set-up builds a new one.
    bool dropIfStuck(std::shared_ptr<media::audio::AudioOutputNode> &node);
    bool dropIfStuck(std::shared_ptr<media::audio::AudioInputNode> &node);
    void finishDrain();
    void pumpDrain();
    // Sets the devices up for rate; true when an output node exists.
    bool configureDevices(int rate);
    // Sets the devices up again at the project's rate while they run, and restarts them.
    bool followProjectRate();
    // Appends what the input ring holds to the take.
    void drainInput();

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
    // Where the running playback started and how many frames it has put into the output ring.
    qint64 playStart = 0;
    qint64 framesQueued = 0;

    // After the end is reached the ring and the device still hold audio: silence is fed behind
    // it until that has sounded, then the device stops.
    bool draining = false;
    qint64 drainSilenceLeft = 0;
    QElapsedTimer drainClock;
};
