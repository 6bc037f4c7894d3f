#pragma once

#include "karaoke/app/jingles/JingleSample.h"
#include "media/AudioBuffer.h"
#include "tracker/engine/processors/SampleProcessor.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include <memory>

class AudioEngine;
class JingleSynthSource;
class QTimer;
class RenderPlan;
namespace media::audio {
class AudioOutputNode;
}

// Plays the game's jingles: a sample player with 20 voices, an assist tone and a volume ramp,
// mixed into one mono stream and rendered in 512-frame blocks through a two-node graph (jingle
// source to output node). A 10 ms timer wakes the render, which renders only while the output
// ring has room and keeps eight blocks (about 93 ms) queued, enough to ride out a late wake of a
// loaded main thread. Everything here runs on the main thread; only the output node's device
// runs on the node's own thread, which is asked to configure, start and stop and answers by signal.
// While the chosen output is gone the jingles play on a stand-in, and move back once it is listed.
// After a second of rendering nothing but silence (volume and assist tone at 0) a running output
// parks: the timer and the device stop until a jingle, a volume above 0 or the assist tone wakes it.
class JingleAudioBackend : public QObject {
    Q_OBJECT
    Q_PROPERTY(int volume READ volume WRITE setVolume)
public:
    static constexpr int blockFrames = 512;
    static constexpr int sampleRate = 44100;

    explicit JingleAudioBackend(QObject *parent = nullptr);
    ~JingleAudioBackend() override;

    // Reads a headerless 16-bit little-endian mono file; a trailing odd byte is ignored.
    void loadSample(const QString &name, const QString &path);
    // Starts a voice of the first sample of that name; the voice's index, or -1.
    int play(const QString &name, bool loop);
    // Moves the output to the device (restarting it when it ran); an output whose thread hangs
    // is replaced by a new one. None of these wait: the node answers by signal.
    void setDevice(const QAudioDevice &device);
    // Moves the output to a stored choice (a device key; empty for the system default). While it
    // is not listed another output stands in, until it is listed again.
    void setChoice(const QString &key);
    // Asks the device output to start; the block timer runs once it has.
    void start();
    // Stops the block timer and the device output, cancelling a start still pending.
    void stop();
    // Started and not stopped since: playing, or parked while there is nothing to hear.
    bool isRunning() const { return running || parked; }
    bool isStarting() const { return starting; }
    // Idle: neither the timer nor the device output runs until something is to be heard.
    bool isParked() const { return parked; }
    // Starts a parked output again at once; called for anything that may sound.
    void wake();

    int volume() const { return m_volume; }
    void setVolume(int volume);

    // Called by the jingle source for each block.
    void renderBlock(AudioContext &context);

    std::shared_ptr<media::audio::AudioOutputNode> outputNode;
    QAudioFormat format;
    float assistFrequency = 440.0f;
    // 0..1 of the assist tone's own level.
    float assistAmplitude = 0.0f;
    // The assist tone's level at amplitude 1 (-12 dBFS), independent of the menu music's volume.
    static constexpr float assistLevel = 0.25f;

signals:
    void audioBuffer(QList<float> samples);
    // The output did not start: why, for the user.
    void startFailed(QString reason);
    // What the player hears about the output: that the chosen one is gone and what stands in,
    // or that nothing is left (a level of toast::NoticeLevel); an empty text when it plays as
    // chosen.
    void outputNotice(int level, QString text);

private slots:
    void renderDue();

private:
    void renderOne();
    void park();
    void buildOutput();
    void configure(const std::function<void(media::audio::AudioOutputNode &)> &request);
    void onStartFinished(bool ok, const QString &reason);
    // A running output whose device left the host moves to a stand-in.
    void followStandIn();
    // Tells the player where the output plays; failed: a move to a stand-in found none.
    void reportOutput(bool failed = false);

    QList<JingleSample> samples;
    SampleProcessor processor;
    std::shared_ptr<JingleSynthSource> synth;
    std::shared_ptr<AudioEngine> engine;
    std::shared_ptr<RenderPlan> plan;
    // The output chosen: a device key, empty for the system default.
    QString chosen;
    AudioBuffer buffer;
    QTimer *timer = nullptr;
    bool running = false;
    bool starting = false;
    // A start asked of the running output to move it to a stand-in, not yet answered.
    bool rechecking = false;
    // Stopped for idleness by the backend itself, not by its owner.
    bool parked = false;
    // Frames rendered in a row with nothing to hear.
    qint64 silentFrames = 0;
    QString shownNotice;
    int startsAsked = 0;
    int startsAnswered = 0;
    double assistPhase = 0.0;
    int m_volume = 100;
    float smoothedGain = 0.0f;
    float smoothedAssist = 0.0f;
};
