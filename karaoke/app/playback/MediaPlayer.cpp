#include "karaoke/app/playback/MediaPlayer.h"
#include "karaoke/app/playback/PipelineLockOrder.h"

#include "karaoke/library/ScopeTimer.h"
#include "media/DeviceManager.h"

#include <QAudioOutput>
#include <QDebug>
#include <QMetaEnum>

MediaPlayer::MediaPlayer(bool, bool audio, QObject *parent)
    : QObject(parent)
    , player(QSharedPointer<QMediaPlayer>::create())
    , output(new QAudioOutput(this))
    , audioEnabled(audio)
{
    static const bool guarded = PipelineLockOrder::install();
    if (!guarded)
        qWarning() << "MediaPlayer: the media backend's lock order guard is not in effect";
    output->setVolume(audioEnabled ? 1.0f : 0.0f);
    player->setAudioOutput(output);
    const auto queued = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(player.data(), &QMediaPlayer::durationChanged, this, &MediaPlayer::onDurationChanged, queued);
    connect(player.data(), &QMediaPlayer::playbackStateChanged, this, &MediaPlayer::onPlaybackStateChanged, queued);
    connect(player.data(), &QMediaPlayer::mediaStatusChanged, this, &MediaPlayer::onStatusChanged, queued);
    connect(player.data(), &QMediaPlayer::errorOccurred, this, &MediaPlayer::onDisplayErrorMessage, queued);
}

MediaPlayer::~MediaPlayer()
{
    // The output goes with this object; a player kept alive elsewhere must not point at it.
    if (player)
        player->setAudioOutput(nullptr);
}

void MediaPlayer::prepare(const QUrl &url)
{
    ScopeTimer timer(QStringLiteral("MediaPlayer::prepare()"), 10);
    errorCount = 0;
    playWanted = false;
    player->setSource(QUrl());
    player->setSource(url);
    loading = !url.isEmpty();
}

void MediaPlayer::loaded()
{
    if (!loading)
        return;
    loading = false;
    if (playWanted) {
        playWanted = false;
        play();
    }
}

void MediaPlayer::play()
{
    ScopeTimer timer(QStringLiteral("MediaPlayer::play()"), 10);
    // Qt 6.4's GStreamer player deadlocks when play() sends the pipeline its seek while the
    // decoder's thread is still connecting the audio output for the stream it just found (each
    // waits on a lock the other holds). Once the media is loaded that connection is made.
    if (loading) {
        playWanted = true;
        return;
    }
    player->setLoops(1);
    player->play();
}

void MediaPlayer::stop()
{
    ScopeTimer timer(QStringLiteral("MediaPlayer::stop()"), 320);
    playWanted = false;
    player->stop();
}

void MediaPlayer::setVolume(int volume)
{
    output->setVolume(audioEnabled ? float(volume) / 100.0f : 0.0f);
}

void MediaPlayer::onDurationChanged(qint64 duration) { emit durationChanged(duration); }

void MediaPlayer::onPlaybackStateChanged(QMediaPlayer::PlaybackState state)
{
    switch (state) {
    case QMediaPlayer::StoppedState:
        emit stopped();
        break;
    case QMediaPlayer::PlayingState:
        emit started();
        break;
    case QMediaPlayer::PausedState:
        emit paused();
        break;
    }
}

void MediaPlayer::onStatusChanged(QMediaPlayer::MediaStatus status)
{
    // Queued: the player may have moved on since; what counts is where it stands now.
    switch (player->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::EndOfMedia:
    case QMediaPlayer::InvalidMedia:
        loaded();
        break;
    default:
        break;
    }
    if (status == QMediaPlayer::EndOfMedia)
        emit endOfMedia();
}

void MediaPlayer::onDisplayErrorMessage(QMediaPlayer::Error error, const QString &errorString)
{
    ++errorCount;
    if (!player) {
        qWarning() << "MediaPlayer received error while null";
        return;
    }
    qWarning().noquote() << "MediaPlayer received error: " + errorString
                         << QMetaEnum::fromType<QMediaPlayer::Error>().valueToKey(error);
}

void MediaPlayer::onOutputChanged(const QString &name)
{
    if (!output) {
        qWarning() << "MEDIAPLAYER no output";
        return;
    }
    const QAudioDevice device = media::devices::DeviceManager::instance()->findAudioOutput(
        name, media::devices::DeviceManager::MatchExact);
    qDebug() << "MEDIAPLAYER DEVICE SET TO:" << name;
    // Qt 6.4's GStreamer output waits for its pipeline to pass data before it switches devices,
    // so a loaded player that is not playing would block here for good: it lets its media go
    // for the switch and loads it again (from the start) on the new device.
    const QUrl source = player->source();
    const bool reload = player->playbackState() != QMediaPlayer::PlayingState && !source.isEmpty();
    if (reload)
        player->setSource(QUrl());
    output->setDevice(device);
    if (reload) {
        player->setSource(source);
        loading = true;
    }
}
