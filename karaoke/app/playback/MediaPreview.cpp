#include "karaoke/app/playback/MediaPreview.h"

#include "karaoke/app/drawing/StackedLayout.h"
#include "karaoke/app/playback/AspectLabel.h"
#include "karaoke/app/playback/MediaPlayer.h"
#include "karaoke/app/playback/UnifiedVideoPreview.h"
#include "karaoke/app/toast/NoticeStack.h"
#include "karaoke/library/ScopeTimer.h"

#include <QApplication>
#include <QDebug>
#include <QFuture>
#include <QKeyEvent>
#include <QPromise>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <memory>

MediaPreview::MediaPreview(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack = new QStackedWidget(this);
    layout->addWidget(stack);

    messagePage = new QWidget(stack);
    auto *messageLayout = new QVBoxLayout(messagePage);
    messageLayout->setContentsMargins(10, 10, 10, 10);
    notices = new toast::NoticeStack(messagePage);
    messageLayout->addStretch();
    messageLayout->addWidget(notices);
    messageLayout->addStretch();
    notices->post(toast::Info, QStringLiteral("Preview Area"));

    videoPage = new QWidget(stack);
    QPalette palette = videoPage->palette();
    palette.setColor(QPalette::Window, Qt::black);
    videoPage->setPalette(palette);
    videoPage->setAutoFillBackground(true);
    videoLayout = new StackedLayout(videoPage);
    videoLayout->setSpacing(0);
    imageLabel = new AspectLabel(videoPage);
    imageLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    imageLabel->setAutoFillBackground(true);
    videoLayout->addWidget(imageLabel);

    stack->addWidget(messagePage);
    stack->addWidget(videoPage);
    stack->setCurrentWidget(messagePage);

    videoPlayer = new MediaPlayer(true, false, this);
    audioPlayer = new MediaPlayer(false, true, this);
    const auto queued = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(audioPlayer, &MediaPlayer::endOfMedia, this, &MediaPreview::onEndOfMedia, queued);
    connect(audioPlayer, &MediaPlayer::durationChanged, this, &MediaPreview::onDurationChanged, queued);
    active = true;
}

MediaPreview::~MediaPreview()
{
    // The players go before the video preview whose sink they feed.
    delete videoPlayer;
    delete audioPlayer;
    videoPlayer = audioPlayer = nullptr;
}

void MediaPreview::showMessage(const QString &text)
{
    if (text.isEmpty()) {
        notices->clear();
        stack->setCurrentWidget(videoPage);
        return;
    }
    notices->post(toast::Info, text);
    stack->setCurrentWidget(messagePage);
}

void MediaPreview::stop()
{
    ScopeTimer timer(QStringLiteral("MediaPreview::stop()"), 320);
    if (!videoPlayer || !audioPlayer)
        return;
    active = false;
    ++previews;
    videoPlayer->stop();
    audioPlayer->stop();
    showMessage(QStringLiteral("No track selected"));
}

void MediaPreview::preview(QSharedPointer<Track> track)
{
    if (!videoPlayer || !audioPlayer || !imageLabel || !track)
        return;
    if (!track->valid) {
        qWarning() << "Track" << track->title << "had error" << track->error << ", aborting";
        showMessage(track->error);
        return;
    }
    active = true;
    earlyEnds = 0;
    const quint64 current = ++previews;
    if (track->videoReadable) {
        if (!videoPreview) {
            videoPreview = new UnifiedVideoPreview(videoPage);
            videoPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            videoLayout->addWidget(videoPreview);
            videoPreview->setPlayer(*videoPlayer);
        }
        videoPlayer->prepare(track->videoUrl);
        videoPreview->show();
        imageLabel->setPixmap(QPixmap());
        imageLabel->hide();
    } else if (track->backgroundReadable) {
        if (videoPreview)
            videoPreview->hide();
        imageLabel->setPixmap(QPixmap());
        imageLabel->show();
        // Decoding a large picture takes longer than a frame: it is read on a worker.
        auto promise = std::make_shared<QPromise<QImage>>();
        QFuture<QImage> picture = promise->future();
        // So is its copy at the size the label shows it: the whole page's, which the stack
        // gives it (the label may not have been laid out since it was hidden).
        const QSize label = stack->contentsRect().size();
        QThreadPool::globalInstance()->start([promise, path = track->background_path, label] {
            promise->start();
            const QImage read = AspectLabel::displayFormat(QImage(path));
            promise->addResult(read);
            promise->addResult(AspectLabel::smoothlyScaled(read, AspectLabel::fittedSize(read.size(), label)));
            promise->finish();
        });
        picture.then(imageLabel, [this, current](QFuture<QImage> done) {
            if (current == previews && done.resultCount() == 2)
                imageLabel->setImage(done.resultAt(0), done.resultAt(1));
        });
    }
    audioPlayer->prepare(track->audioUrl);
    if (track->videoReadable)
        videoPlayer->play();
    audioPlayer->play();
    showMessage(QString());
}

qint64 MediaPreview::audioDuration() const
{
    return audioPlayer ? audioPlayer->duration() : 0;
}

void MediaPreview::setVolume(int volume)
{
    if (audioPlayer)
        audioPlayer->setVolume(volume);
}

void MediaPreview::onOutputChanged(const QString &name)
{
    qDebug() << "MediaPreview widget output changed to" << name;
    if (!audioPlayer) {
        qWarning() << "MediaPreview widget no audio player";
        return;
    }
    audioPlayer->onOutputChanged(name);
}

void MediaPreview::finish(bool atEnd)
{
    if (active)
        emit finished(atEnd);
    stop();
}

void MediaPreview::onEndOfMedia()
{
    // The report is queued: one left from the previous track's audio must not end the preview
    // of the track loaded since.
    const MediaPlayer *player = audioPlayer;
    if (player->mediaStatus() != QMediaPlayer::EndOfMedia)
        return;
    // Under load the GStreamer backend can end a stream that has barely begun (at position 0
    // of a two-minute song). That is not the song's end: moving on would leave the row the
    // user is on. Such a preview plays again, a few times at most, so a file that really is
    // shorter than its header says still ends.
    const qint64 duration = player->duration();
    if (duration > 0 && player->position() < duration / 2 && earlyEnds < maxEarlyEnds) {
        ++earlyEnds;
        qWarning() << "Preview ended early at" << player->position() << "of" << duration << "ms, playing it again";
        audioPlayer->play();
        return;
    }
    emit finished(true);
}

void MediaPreview::onDurationChanged(qint64 duration) { emit durationChanged(duration); }

void MediaPreview::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F:
    case Qt::Key_F11:
        setWindowState(windowState() ^ Qt::WindowFullScreen);
        return;
    case Qt::Key_Escape:
        QApplication::quit();
        return;
    case Qt::Key_Enter:
        if (event->modifiers() & Qt::KeypadModifier) {
            qDebug() << "PLAYER SKIP GAP";
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}
