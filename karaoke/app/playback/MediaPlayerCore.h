#pragma once

#include <QAudioDevice>
#include <QMediaPlayer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QAudioOutput;
class QVideoSink;

// The player's side of a MediaPlayer: owns the Qt media player and its audio output and runs
// the commands the window thread hands over. Every report names the load it belongs to (the
// number of the last prepare or stop), so the window can tell stale reports from current ones.
// Made on the window thread, then moved to the player's thread; everything after that, its
// deletion included, runs on the player's thread.
class MediaPlayerCore : public QObject {
    Q_OBJECT
public:
    MediaPlayerCore() = default;
    ~MediaPlayerCore() override;

    // Makes the player and its output; the first command.
    void create(float volume);
    void prepare(quint64 load, const QUrl &url);
    void play();
    void pause();
    void stop(quint64 load);
    void setPosition(qint64 ms);
    void setVolume(float linear);
    void setDevice(const QAudioDevice &device);
    void setVideoSink(QVideoSink *sink);

signals:
    void durationChanged(quint64 load, qint64 duration);
    void positionChanged(quint64 load, qint64 position);
    void playbackStateChanged(quint64 load, QMediaPlayer::PlaybackState state);
    void mediaStatusChanged(quint64 load, QMediaPlayer::MediaStatus status, bool seekable);
    void errorOccurred(quint64 load, QMediaPlayer::Error error, QString errorString);
    void seekableChanged(quint64 load, bool seekable);

private:
    void onStatus(QMediaPlayer::MediaStatus status);
    // Lets the media go and loads it again, keeping the play and seek that wait for it.
    void reload();
    // Lets the media go and sets it again; the play and seek that wait for it follow its load.
    void loadAgain();
    void loaded();
    // Ends the unsettled time once the media has played a while.
    void settle();

    QMediaPlayer *player = nullptr;
    QAudioOutput *output = nullptr;
    QPointer<QVideoSink> videoSink;
    quint64 load = 0;
    // The media is loading: play() and seeks wait for it.
    bool loading = false;
    // play() was asked for while loading.
    bool playWanted = false;
    // Loads of the current media given again by reload(), and its reports being ignored.
    int reloads = 0;
    static constexpr int maxReloads = 2;
    bool reloading = false;
    // A position asked for while loading; -1 for none.
    qint64 positionWanted = -1;
    // A jump ahead while playing, until the position shows it; -1 for none. A pipeline still
    // settling into play may drop a seek: one not shown within a while is given again.
    qint64 jumpTarget = -1;
    QElapsedTimer jumpClock;
    // Runs from the load until the media has played a while. Qt 6.4's GStreamer output counts
    // the time a media waits loaded against its first play, also when a pause cut that play
    // short, and stays silent for as long: such a media is loaded again before it plays.
    QElapsedTimer unsettled;
    static constexpr qint64 unsettledReloadMs = 150;
    static constexpr qint64 settleMs = 500;
    // The position last asked for while unsettled; -1 for none.
    qint64 unsettledPosition = -1;
    // Since the last play, and the position it played from.
    QElapsedTimer playClock;
    qint64 playFrom = 0;
};
