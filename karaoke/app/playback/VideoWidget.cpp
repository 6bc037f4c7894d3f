#include "karaoke/app/playback/VideoWidget.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/playback/AspectLabel.h"
#include "karaoke/app/playback/FrameConverter.h"
#include "karaoke/library/ScopeTimer.h"

#include <QDebug>
#include <QPainter>
#include <QVideoFrameFormat>
#include <QVideoSink>

VideoWidget::VideoWidget(QWidget *parent)
    : QWidget(parent)
    , videoSink(new QVideoSink(this))
    , worker(this, [this](const Fitted &fitted) { showFitted(fitted); })
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(videoSink, &QVideoSink::videoFrameChanged, this, &VideoWidget::onVideoFrameChanged,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void VideoWidget::onVideoFrameChanged(const QVideoFrame &next)
{
    // A stopped or starting player sends invalid frames: keep the last picture.
    if (!next.isValid() || !acceptFrames)
        return;
    frame = next;
    prepare();
}

void VideoWidget::showPicture(const QImage &picture)
{
    acceptFrames = false;
    worker.drop();
    frame = QVideoFrame();
    still = picture;
    // Shown at once as it is; the smooth fitting with its letterbox follows from a video thread.
    sourceSize = picture.size();
    pixmap = picture.isNull() ? QPixmap() : QPixmap::fromImage(picture);
    thumbnail = QPixmap();
    updateTarget();
    update();
    prepare();
}

void VideoWidget::showVideo()
{
    acceptFrames = true;
    worker.drop();
    frame = QVideoFrame();
    still = QImage();
    sourceSize = QSize();
    pixmap = QPixmap();
    thumbnail = QPixmap();
    updateTarget();
    update();
    // The first conversion on a thread sets up the converter (a graphics context, where Qt
    // converts frames on the GPU): done while the video loads, not at its first frame.
    worker.post([] {
        QVideoFrame small(QVideoFrameFormat(QSize(16, 16), QVideoFrameFormat::Format_YUV420P));
        FrameConverter::toImage(small);
        return Fitted();
    });
}

void VideoWidget::prepare()
{
    const QSize area = size();
    if (area.isEmpty())
        return;
    if (frame.isValid())
        worker.post([frame = frame, area] { return fit(FrameConverter::toImage(frame), area); });
    else if (!still.isNull())
        worker.post([still = still, area] { return fit(still, area); });
}

void VideoWidget::showFitted(const Fitted &fitted)
{
    if (fitted.picture.isNull())
        return;
    const bool resized = fitted.source != sourceSize;
    sourceSize = fitted.source;
    pixmap = QPixmap::fromImage(fitted.picture);
    thumbnail = QPixmap::fromImage(fitted.thumbnail);
    if (resized || targetRect.isEmpty())
        updateTarget();
    update();
}

QRectF VideoWidget::fittedRect(QSizeF source, QSizeF area)
{
    const float fw = float(source.width());
    const float fh = float(source.height());
    const float W = float(area.width());
    const float H = float(area.height());
    const float frameAspect = fw / fh;
    float w = 0.0f;
    float h = 0.0f;
    if (frameAspect > W / H) {
        w = W;
        h = W / frameAspect;
    } else {
        h = H;
        w = H * frameAspect;
    }
    return QRectF((W - w) / 2.0f, (H - h) / 2.0f, w, h);
}

VideoWidget::Fitted VideoWidget::fit(const QImage &source, QSize area)
{
    Fitted fitted;
    if (source.isNull() || area.isEmpty())
        return fitted;
    fitted.source = source.size();
    const QSize size = fittedRect(source.size(), area).size().toSize().expandedTo(QSize(1, 1));
    fitted.picture = AspectLabel::smoothlyScaled(source, size);
    fitted.thumbnail = fitted.picture.scaled(letterboxThumbSize, letterboxThumbSize, Qt::IgnoreAspectRatio,
                                             Qt::SmoothTransformation);
    QPainter tint(&fitted.thumbnail);
    tint.fillRect(fitted.thumbnail.rect(), letterboxTint);
    return fitted;
}

void VideoWidget::updateTarget()
{
    if (pixmap.isNull() || sourceSize.isEmpty()) {
        targetRect = QRectF();
        return;
    }
    targetRect = fittedRect(sourceSize, size());
    const float fw = float(sourceSize.width());
    const float fh = float(sourceSize.height());
    const float W = float(width());
    const float H = float(height());
    const float w = float(targetRect.width());
    const float h = float(targetRect.height());
    qDebug().nospace() << "f(" << fw << "x" << fh << "[" << fw / fh << "]) w(" << W << "x" << H << "[" << W / H
                       << "]) e(" << w << "x" << h << "[" << w / h << "]) r=" << targetRect;
}

void VideoWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateTarget();
    prepare();
}

void VideoWidget::paintEvent(QPaintEvent *)
{
    ScopeTimer timer(QStringLiteral("VideoWidget::paintEvent()"), 13);
    if (targetRect.isEmpty())
        updateTarget();
    QPainter painter(this);
    if (pixmap.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const int W = width();
    const int H = height();
    const QRectF target = targetRect;
    const bool lower = target.height() < H;
    const bool narrower = target.width() < W;
    if (fillLetterbox && !thumbnail.isNull() && (lower || narrower)) {
        setSmoothRenderHints(&painter);
        const int n = letterboxThumbSize;
        if (lower) {
            const int bar = int((H - target.height()) / 2);
            const int cut = int(n - n * double(bar) / H);
            painter.drawPixmap(QRect(0, 0, W, bar + 1), thumbnail, QRect(0, 0, n, cut));
            painter.drawPixmap(QRect(0, int(target.height()) + bar - 1, W, bar + 1), thumbnail,
                               QRect(0, cut, n, n - cut));
        } else {
            const int bar = int((W - target.width()) / 2);
            const int cut = int(n - n * double(bar) / W);
            painter.drawPixmap(QRect(0, 0, bar + 1, H), thumbnail, QRect(0, 0, cut, n));
            painter.drawPixmap(QRect(int(target.width()) + bar - 1, 0, bar + 1, H), thumbnail,
                               QRect(cut, 0, n - cut, n));
        }
    } else if (lower || narrower) {
        painter.fillRect(rect(), Qt::black);
    }
    // A picture fitted to this size is drawn as it is; one made for another size (until its
    // refitting comes) is stretched quickly.
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing, false);
    if (pixmap.size() == target.size().toSize())
        painter.drawPixmap(QPoint(qRound(target.x()), qRound(target.y())), pixmap);
    else
        painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}
