/*
 * Drives a media player that lives on a thread of its own: every call is queued to MediaPlayerCore
 * there as a command, run in call order, while this side caches state, status, position, duration
 * and seekability for its own thread to read at once. Each prepare and stop raises the load
 * counter, and every report from the core carries the load it belongs to; reports from an earlier
 * load are dropped, so a late one cannot overwrite the new media's state. The audio output follows
 * a device chosen by name and falls back to the default output while that device is missing.
 */
#include "karaoke/app/playback/MediaPlayer.h"
#include "karaoke/app/playback/MediaPlayerCore.h"

#include "media/DeviceManager.h"

#include <QDebug>
#include <QMetaEnum>
#include <QSemaphore>
#include <QThread>
#include <QVideoSink>

#include <memory>

MediaPlayer::MediaPlayer(bool, bool audio, QObject *parent)
    : QObject(parent)
    , audioEnabled(audio)
{
    // With audio off the volume starts at zero, and setVolume keeps it there.
    linearVolume = audioEnabled ? 1.0f : 0.0f;
    thread = new QThread;
    thread->setObjectName(QStringLiteral("Vantor.lumora.media-player"));
    core = new MediaPlayerCore;
    // Moved before the thread starts, so the core's queued slots and every command run on that
    // thread.
    core->moveToThread(thread);
    thread->start();

    // Queued connections: the core's reports arrive on this object's thread, where the cached
    // fields are written.
    connect(core, &MediaPlayerCore::durationChanged, this, [this](quint64 load, qint64 duration) {
        if (current(load))
            onDurationChanged(duration);
    }, Qt::QueuedConnection);
    connect(core, &MediaPlayerCore::positionChanged, this, [this](quint64 load, qint64 position) {
        if (!current(load))
            return;
        mediaPosition = position;
        emit positionChanged(position);
    }, Qt::QueuedConnection);
    connect(core, &MediaPlayerCore::playbackStateChanged, this,
            [this](quint64 load, QMediaPlayer::PlaybackState next) {
                if (current(load))
                    onPlaybackStateChanged(next);
            }, Qt::QueuedConnection);
    connect(core, &MediaPlayerCore::mediaStatusChanged, this,
            [this](quint64 load, QMediaPlayer::MediaStatus next, bool canSeek) {
                if (!current(load))
                    return;
                seekable = canSeek;
                onStatusChanged(next);
            }, Qt::QueuedConnection);
    connect(core, &MediaPlayerCore::seekableChanged, this, [this](quint64 load, bool canSeek) {
        if (current(load))
            seekable = canSeek;
    }, Qt::QueuedConnection);
    connect(core, &MediaPlayerCore::errorOccurred, this,
            [this](quint64 load, QMediaPlayer::Error error, const QString &text) {
                if (current(load))
                    onDisplayErrorMessage(error, text);
            }, Qt::QueuedConnection);
    // Queued after the connections exist, so no report that create triggers is missed.
    command([volume = linearVolume](MediaPlayerCore &player) { player.create(volume); });
}

MediaPlayer::~MediaPlayer()
{
    // Disconnected first so no further report from the core reaches this object while it is
    // destroyed.
    disconnect(core, nullptr, this, nullptr);
    // The player goes on its own thread, after the commands before.
    QMetaObject::invokeMethod(core, [player = core] { delete player; }, Qt::QueuedConnection);
    thread->quit();
    // Letting a media go can take a second; a thread that never ends is left to the process.
    if (!thread->wait(10000)) {
        qWarning() << "MediaPlayer: the player's thread did not end";
        // The thread object is left alive, since a QThread must not be deleted while it still
        // runs.
        return;
    }
    delete thread;
}

template <typename Function>
void MediaPlayer::command(Function &&function)
{
    // core is the context object, so the function runs on the player's thread, after every command
    // posted before it.
    QMetaObject::invokeMethod(core, [player = core, function = std::forward<Function>(function)]() mutable {
        function(*player);
    }, Qt::QueuedConnection);
}

bool MediaPlayer::settle(int timeoutMs)
{
    // Shared so the semaphore outlives this call when the wait times out before the command runs.
    auto done = std::make_shared<QSemaphore>();
    command([done](MediaPlayerCore &) { done->release(); });
    // True once every command queued before this one has run; false after timeoutMs.
    return done->tryAcquire(1, timeoutMs);
}

void MediaPlayer::prepare(const QUrl &url)
{
    errorCount = 0;
    // From here, reports still queued for the previous media carry an older load and are ignored.
    const quint64 load = ++loads;
    currentSource = url;
    // The cache is reset at once, so reads right after prepare see the new media's starting state
    // before the core reports anything.
    status = url.isEmpty() ? QMediaPlayer::NoMedia : QMediaPlayer::LoadingMedia;
    state = QMediaPlayer::StoppedState;
    mediaDuration = 0;
    mediaPosition = 0;
    seekable = false;
    command([load, url](MediaPlayerCore &player) { player.prepare(load, url); });
}

void MediaPlayer::play()
{
    command([](MediaPlayerCore &player) { player.play(); });
}

void MediaPlayer::pause()
{
    command([](MediaPlayerCore &player) { player.pause(); });
}

void MediaPlayer::stop()
{
    // A stop starts a new load as well, so state or position reports sent before it are dropped.
    const quint64 load = ++loads;
    state = QMediaPlayer::StoppedState;
    mediaPosition = 0;
    command([load](MediaPlayerCore &player) { player.stop(load); });
}

void MediaPlayer::setPosition(qint64 ms)
{
    // Cached at once so a read right after the seek gives the new position.
    mediaPosition = ms;
    command([ms](MediaPlayerCore &player) { player.setPosition(ms); });
}

void MediaPlayer::setVolume(int volume)
{
    // A volume of 0 to 100 becomes 0.0 to 1.0; 80 gives 0.8.
    linearVolume = audioEnabled ? float(volume) / 100.0f : 0.0f;
    command([linear = linearVolume](MediaPlayerCore &player) { player.setVolume(linear); });
}

void MediaPlayer::setVideoSink(QVideoSink *sink)
{
    // If the sink is destroyed before the command runs, the QPointer hands the core null rather
    // than a dangling pointer.
    command([sink = QPointer<QVideoSink>(sink)](MediaPlayerCore &player) { player.setVideoSink(sink.data()); });
}

void MediaPlayer::onDurationChanged(qint64 duration)
{
    mediaDuration = duration;
    emit durationChanged(duration);
}

void MediaPlayer::onPlaybackStateChanged(QMediaPlayer::PlaybackState next)
{
    state = next;
    switch (next) {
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

void MediaPlayer::onStatusChanged(QMediaPlayer::MediaStatus next)
{
    status = next;
    if (next == QMediaPlayer::EndOfMedia)
        emit endOfMedia();
    else if (next == QMediaPlayer::InvalidMedia)
        emit invalidMedia();
}

void MediaPlayer::onDisplayErrorMessage(QMediaPlayer::Error error, const QString &errorString)
{
    // Counts errors since the last prepare, which resets it.
    ++errorCount;
    qWarning().noquote() << "MediaPlayer received error: " + errorString
                         << QMetaEnum::fromType<QMediaPlayer::Error>().valueToKey(error);
}

void MediaPlayer::onOutputChanged(const QString &name)
{
    qDebug() << "MEDIAPLAYER DEVICE SET TO:" << name;
    // "None" and an empty name both mean no chosen output, so the default output is used.
    chosenOutput = name.trimmed() == QLatin1String("None") ? QString() : name.trimmed();
    // UniqueConnection keeps repeated calls from connecting followOutput more than once.
    connect(media::devices::DeviceManager::instance(), &media::devices::DeviceManager::audioOutputsChanged, this,
            &MediaPlayer::followOutput, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // Cleared so that followOutput counts the device as moved and sends it to the core even when
    // it is unchanged.
    outputDevice = QAudioDevice();
    followOutput();
}

void MediaPlayer::followOutput()
{
    auto *devices = media::devices::DeviceManager::instance();
    QAudioDevice device;
    if (!chosenOutput.isEmpty())
        device = devices->findAudioOutput(chosenOutput, media::devices::DeviceManager::MatchExact);
    const bool standIn = !chosenOutput.isEmpty() && device.isNull();
    // Qt's own default output is the one it saw first, which may be gone: the server's stands in.
    if (device.isNull())
        device = devices->defaultAudioOutput();
    // A change of id, or between a null and a real device, counts as a move.
    const bool moved = device.id() != outputDevice.id() || outputDevice.isNull() != device.isNull();
    if (moved) {
        outputDevice = device;
        // Runs on the player's thread: the window never waits while the pipeline switches.
        command([device](MediaPlayerCore &player) { player.setDevice(device); });
    }
    if (standIn != standingIn || (standIn && moved)) {
        standingIn = standIn;
        if (standIn)
            qWarning() << "MediaPlayer: the output" << chosenOutput << "is gone, playing on" << device.description();
        emit outputStandIn(standIn ? chosenOutput : QString(), standIn ? device.description() : QString());
    }
}
