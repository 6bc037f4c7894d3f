#pragma once

#include "editor/PeldProject.h"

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

    void startPlayback();
    void stopPlayback();
    void startRecording();
    void stopRecording();

    bool isPlaying() const { return playing; }
    bool isRecording() const { return recording; }
    // The end of a playback still sounding out of the device.
    bool isDraining() const { return draining; }
    AudioTrackPtr recordTarget() const { return target; }

    // Mixes blockFrames frames from position into planar stereo (left, then right), clamped.
    static void mixBlock(const PeldProject &project, qint64 position, double *planar);
    // The play position after one block, wrapped into the loop range when looping.
    static qint64 advance(qint64 position, bool looping, qint64 loopStart, qint64 loopEnd);

signals:
    void positionChanged();
    void playbackStopped();
    void structureChanged();
    void deviceLost(QString what);
    void monitor(QList<float> left, QList<float> right);

private slots:
    void pumpPlayback();
    void pumpRecording();
    void onOutputDeviceLost();
    void onInputDeviceLost();

private:
    void finishDrain();
    void pumpDrain();

    PeldProjectPtr project;
    std::shared_ptr<media::audio::AudioOutputNode> outputNode;
    std::shared_ptr<media::audio::AudioInputNode> inputNode;
    QTimer playTimer;
    QTimer recordTimer;
    QAudioFormat outputFormat;
    QAudioFormat inputFormat;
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

    // After the end is reached the ring and the device still hold audio: silence is fed behind
    // it until that has sounded, then the device stops.
    bool draining = false;
    qint64 drainSilenceLeft = 0;
    QElapsedTimer drainClock;
};
