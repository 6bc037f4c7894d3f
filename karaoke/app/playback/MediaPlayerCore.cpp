#include "karaoke/app/playback/MediaPlayerCore.h"
#include "karaoke/app/playback/PipelineLockOrder.h"

#include "karaoke/library/ScopeTimer.h"

#include <QAudioOutput>
#include <QDebug>
#include <QVideoSink>

#include <utility>

namespace {
// How far short of a jump's target a position may be and still show it, and how long the
// position may take to show it.
constexpr qint64 jumpSlackMs = 1000;
constexpr qint64 jumpPatienceMs = 1500;
} // namespace

MediaPlayerCore::~MediaPlayerCore()
{
    if (player) {
        player->setAudioOutput(nullptr);
        player->setVideoSink(nullptr);
    }
    delete player;
}

void MediaPlayerCore::create(float volume)
{
    static thread_local const bool guarded = PipelineLockOrder::install();
    if (!guarded)
        qWarning() << "MediaPlayer: the media backend's lock order guard is not in effect";
    // Made here, so that the player's timers and bus watch belong to this thread.
    player = new QMediaPlayer;
    output = new QAudioOutput(player);
    output->setVolume(volume);
    player->setAudioOutput(output);
    connect(player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        emit durationChanged(load, duration);
    });
    connect(player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        settle();
        if (jumpTarget >= 0) {
            if (position >= jumpTarget - jumpSlackMs) {
                jumpTarget = -1;
            } else if (jumpClock.elapsed() > jumpPatienceMs) {
                qWarning() << "MediaPlayer: the jump to" << jumpTarget << "ms did not take, seeking again";
                const qint64 target = std::exchange(jumpTarget, -1);
                player->setPosition(target);
            }
        }
        emit positionChanged(load, position);
    });
    connect(player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        emit playbackStateChanged(load, state);
    });
    connect(player, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        emit seekableChanged(load, seekable);
    });
    connect(player, &QMediaPlayer::mediaStatusChanged, this, &MediaPlayerCore::onStatus);
    connect(player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &text) {
        emit errorOccurred(load, error, text);
    });
}

void MediaPlayerCore::prepare(quint64 next, const QUrl &url)
{
    ScopeTimer timer(QStringLiteral("MediaPlayer::prepare()"), 10);
    load = next;
    playWanted = false;
    positionWanted = -1;
    jumpTarget = -1;
    loading = false;
    reloads = 0;
    unsettled.invalidate();
    unsettledPosition = -1;
    player->setSource(QUrl());
    player->setSource(url);
    // The status reports come on this thread, within the calls above or later.
    loading = !url.isEmpty() && player->mediaStatus() == QMediaPlayer::LoadingMedia;
}

void MediaPlayerCore::onStatus(QMediaPlayer::MediaStatus status)
{
    // The reports of letting the media go and loading it again, within reload().
    if (reloading)
        return;
    bool done = false;
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
        // Qt 6.4's GStreamer player takes any settled pipeline state for its preroll: one left
        // from the previous media's stop can arrive after setSource() and report a media as
        // loaded before its decoder found a stream. Such a player can play but never seek and
        // knows no duration: the media is loaded again.
        if (loading && !player->hasAudio() && !player->hasVideo() && reloads < maxReloads) {
            reload();
            return;
        }
        done = true;
        break;
    case QMediaPlayer::EndOfMedia:
        // Played through: a play from here starts again without loading it again.
        unsettled.invalidate();
        done = true;
        break;
    case QMediaPlayer::InvalidMedia:
        done = true;
        break;
    default:
        break;
    }
    // Reported before a play or seek that waited for it runs: their own reports come after.
    emit mediaStatusChanged(load, status, player->isSeekable());
    if (done)
        loaded();
}

void MediaPlayerCore::reload()
{
    ++reloads;
    qWarning() << "MediaPlayer: the media was reported loaded before any stream was found, loading it again";
    loadAgain();
}

void MediaPlayerCore::loadAgain()
{
    const QUrl url = player->source();
    unsettled.invalidate();
    unsettledPosition = -1;
    reloading = true;
    player->setSource(QUrl());
    player->setSource(url);
    reloading = false;
    loading = true;
    const QMediaPlayer::MediaStatus status = player->mediaStatus();
    if (status != QMediaPlayer::LoadingMedia) {
        emit mediaStatusChanged(load, status, player->isSeekable());
        loaded();
    }
}

void MediaPlayerCore::loaded()
{
    if (!loading)
        return;
    loading = false;
    if (player->mediaStatus() == QMediaPlayer::LoadedMedia || player->mediaStatus() == QMediaPlayer::BufferedMedia
        || player->mediaStatus() == QMediaPlayer::BufferingMedia)
        unsettled.start();
    if (positionWanted >= 0) {
        const qint64 position = positionWanted;
        positionWanted = -1;
        setPosition(position);
    }
    if (playWanted) {
        playWanted = false;
        play();
    }
}

void MediaPlayerCore::play()
{
    ScopeTimer timer(QStringLiteral("MediaPlayer::play()"), 10);
    // Qt 6.4's GStreamer player deadlocks when play() sends the pipeline its seek while the
    // decoder's thread is still connecting the audio output for the stream it just found (each
    // waits on a lock the other holds). Once the media is loaded that connection is made.
    if (loading) {
        playWanted = true;
        return;
    }
    if (unsettled.isValid() && unsettled.elapsed() > unsettledReloadMs
        && player->playbackState() != QMediaPlayer::PlayingState) {
        // Loaded again, then sought and played as soon as it is loaded.
        const qint64 position = unsettledPosition >= 0 ? unsettledPosition : player->position();
        positionWanted = position > 0 ? position : -1;
        playWanted = true;
        loadAgain();
        return;
    }
    playClock.start();
    playFrom = player->position();
    player->setLoops(1);
    player->play();
}

void MediaPlayerCore::settle()
{
    if (unsettled.isValid() && player->playbackState() == QMediaPlayer::PlayingState && playClock.isValid()
        && playClock.elapsed() >= settleMs && player->position() - playFrom >= settleMs / 2)
        unsettled.invalidate();
}

void MediaPlayerCore::pause()
{
    // A play still waiting for the media is cancelled: the media stays at its start.
    playWanted = false;
    if (loading)
        return;
    settle();
    player->pause();
}

void MediaPlayerCore::stop(quint64 next)
{
    ScopeTimer timer(QStringLiteral("MediaPlayer::stop()"), 320);
    load = next;
    playWanted = false;
    positionWanted = -1;
    jumpTarget = -1;
    unsettled.invalidate();
    unsettledPosition = -1;
    player->stop();
}

void MediaPlayerCore::setPosition(qint64 ms)
{
    if (loading) {
        positionWanted = ms;
        return;
    }
    if (unsettled.isValid())
        unsettledPosition = ms;
    if (player->playbackState() == QMediaPlayer::PlayingState) {
        if (ms > player->position() + jumpSlackMs) {
            jumpTarget = ms;
            jumpClock.start();
        }
        // The audio already on its way to the device plays out and the new position follows it.
        PipelineLockOrder::SeamlessSeek seamless;
        player->setPosition(ms);
    } else {
        player->setPosition(ms);
    }
}

void MediaPlayerCore::setVolume(float linear)
{
    output->setVolume(linear);
}

void MediaPlayerCore::setDevice(const QAudioDevice &device)
{
    // Qt 6.4's GStreamer output waits for its pipeline to pass data before it switches devices,
    // so a loaded player that is not playing would block here for good: it lets its media go
    // for the switch and loads it again (from the start) on the new device.
    const QUrl source = player->source();
    const bool reload = player->playbackState() != QMediaPlayer::PlayingState && !source.isEmpty();
    const bool wanted = playWanted;
    if (reload) {
        loading = false;
        player->setSource(QUrl());
    }
    output->setDevice(device);
    if (reload) {
        player->setSource(source);
        loading = player->mediaStatus() == QMediaPlayer::LoadingMedia;
        playWanted = wanted && loading;
    }
}

void MediaPlayerCore::setVideoSink(QVideoSink *sink)
{
    videoSink = sink;
    player->setVideoSink(sink);
}
