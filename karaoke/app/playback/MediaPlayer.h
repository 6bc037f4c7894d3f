#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QSharedPointer>
#include <QUrl>

class QAudioOutput;

// One Qt media player with its audio output, for a song's audio or video. Turns the player's
// notifications into a few signals and counts its errors. The volume is a percentage; a player
// made without audio is always silent. Main thread only.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    explicit MediaPlayer(bool video = true, bool audio = true, QObject *parent = nullptr);
    ~MediaPlayer() override;

    // Loads the media from its start, also when it is the one already loaded.
    void prepare(const QUrl &url);
    // Plays once, not in a loop; while the media still loads, as soon as it is loaded.
    void play();
    void stop();
    // 0..100; ignored (silent) without audio.
    void setVolume(int volume);

    // The player, without parent; other views attach their video sinks to it.
    QSharedPointer<QMediaPlayer> player;
    // Child of this object; lives as long as the player.
    QAudioOutput *output = nullptr;
    bool audioEnabled = true;
    // Errors reported since the last prepare().
    int errorCount = 0;

signals:
    void started();
    void stopped();
    void paused();
    void endOfMedia();
    void durationChanged(qint64 duration);

public slots:
    void onDurationChanged(qint64 duration);
    void onPlaybackStateChanged(QMediaPlayer::PlaybackState state);
    void onStatusChanged(QMediaPlayer::MediaStatus status);
    void onDisplayErrorMessage(QMediaPlayer::Error error, const QString &errorString);
    // Plays through the output device of that identifier or name (letter case ignored); a
    // name that matches nothing gives the null device.
    void onOutputChanged(const QString &name);

private:
    void loaded();

    // The media is loading: play() waits for it.
    bool loading = false;
    // play() was asked for while loading.
    bool playWanted = false;
};
