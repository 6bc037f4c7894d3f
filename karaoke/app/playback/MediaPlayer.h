#pragma once

#include <QAudioDevice>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QThread;
class QVideoSink;
class MediaPlayerCore;

// One Qt media player with its audio output, for a song's audio or video. The player lives on
// a thread of its own: every call here only hands a command to that thread (commands run in
// the order given), so the window never waits while a media pipeline loads, seeks or stops.
// The player's reports come back as a few signals, and what they tell is kept here for the
// window to read. The volume is a percentage; a player made without audio is always silent.
// The object itself belongs to the window thread.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    explicit MediaPlayer(bool video = true, bool audio = true, QObject *parent = nullptr);
    ~MediaPlayer() override;

    // Loads the media from its start, also when it is the one already loaded; an empty URL
    // lets the media go.
    void prepare(const QUrl &url);
    // Plays once, not in a loop; while the media still loads, as soon as it is loaded.
    void play();
    // Pauses; a play still waiting for the media to load is cancelled.
    void pause();
    void stop();
    void setPosition(qint64 ms);
    // 0..100; ignored (silent) without audio.
    void setVolume(int volume);
    // Frames go to the sink (which must outlive the player or be given again as null).
    void setVideoSink(QVideoSink *sink);

    // What the player last reported for the media last prepared.
    QUrl source() const { return currentSource; }
    QMediaPlayer::PlaybackState playbackState() const { return state; }
    QMediaPlayer::MediaStatus mediaStatus() const { return status; }
    qint64 duration() const { return mediaDuration; }
    qint64 position() const { return mediaPosition; }
    bool isSeekable() const { return seekable; }
    // The output's linear volume and device as last set.
    float volume() const { return linearVolume; }
    QAudioDevice device() const { return outputDevice; }
    // Waits until the player's thread has run every command given so far (tests and
    // benchmarks); false when it did not within the time.
    bool settle(int timeoutMs = 30000);

    bool audioEnabled = true;
    // Errors reported since the last prepare().
    int errorCount = 0;

signals:
    void started();
    void stopped();
    void paused();
    void endOfMedia();
    void durationChanged(qint64 duration);
    void positionChanged(qint64 position);
    // The media prepared last cannot be played (missing, unreadable or not decodable).
    void invalidMedia();
    // The chosen output is gone and the stand-in plays (its description; empty when none is
    // left), or, with an empty name, the chosen output plays again.
    void outputStandIn(QString chosen, QString standIn);

public slots:
    void onDurationChanged(qint64 duration);
    void onPlaybackStateChanged(QMediaPlayer::PlaybackState state);
    void onStatusChanged(QMediaPlayer::MediaStatus status);
    void onDisplayErrorMessage(QMediaPlayer::Error error, const QString &errorString);
    // Plays through the output device of that identifier or name (letter case ignored). While
    // no listed output matches, the system's default output stands in; once the chosen output is
    // listed again the player moves back to it.
    void onOutputChanged(const QString &name);

private:
    // Runs the function on the player's thread, after every command given before.
    template <typename Function>
    void command(Function &&function);
    // True for a report about the media of the current load.
    bool current(quint64 load) const { return load == loads; }
    // Moves the output to the chosen device, or to the stand-in while it is not listed.
    void followOutput();

    QThread *thread = nullptr;
    MediaPlayerCore *core = nullptr;
    // Counts prepare() and stop(): reports sent before the latest one are stale.
    quint64 loads = 0;
    QUrl currentSource;
    QMediaPlayer::PlaybackState state = QMediaPlayer::StoppedState;
    QMediaPlayer::MediaStatus status = QMediaPlayer::NoMedia;
    qint64 mediaDuration = 0;
    qint64 mediaPosition = 0;
    bool seekable = false;
    float linearVolume = 1.0f;
    QAudioDevice outputDevice;
    // The output chosen by name; empty for the system's default.
    QString chosenOutput;
    bool standingIn = false;

    friend class MediaPlayerCore;
};
