#include "karaoke/app/playback/VideoWidget.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/FrameTick.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/drawing/Painting.h"
#include "karaoke/app/playback/AspectLabel.h"
#include "karaoke/app/playback/FrameConverter.h"
#include "karaoke/library/ScopeTimer.h"

#include <QDebug>
#include <QPaintEvent>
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
    // Shown at once, stretched as it is; the smooth fitting with its letterbox follows from a
    // video thread.
    sourceSize = picture.size();
    shown = picture;
    shownPart = QRectF(picture.rect());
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
    shown = QImage();
    shownPart = QRectF();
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
    const qreal ratio = devicePixelRatioF();
    const bool letterbox = fillLetterbox;
    if (frame.isValid())
        worker.post([frame = frame, area, ratio, letterbox] {
            return fit(FrameConverter::toImage(frame), area, ratio, letterbox);
        });
    else if (!still.isNull())
        worker.post([still = still, area, ratio, letterbox] { return fit(still, area, ratio, letterbox); });
}

void VideoWidget::showFitted(const Fitted &fitted)
{
    // Nothing here touches the pixels: the canvas is drawn as it is.
    if (fitted.canvas.isNull())
        return;
    const bool resized = fitted.source != sourceSize;
    sourceSize = fitted.source;
    shown = fitted.canvas;
    const qreal ratio = fitted.canvas.devicePixelRatio();
    shownPart = QRectF(fitted.placed.topLeft() * ratio, fitted.placed.size() * ratio);
    if (resized || targetRect.isEmpty())
        updateTarget();
    update();
    // The views over the video move with its pictures: their next frame shows in this
    // picture's repaint, not in passes of their own in between.
    if (acceptFrames)
        FrameTick::shared().pictureShown();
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

VideoWidget::Fitted VideoWidget::fit(const QImage &source, QSize area, qreal ratio, bool letterbox)
{
    Fitted fitted;
    if (source.isNull() || area.isEmpty())
        return fitted;
    if (!(ratio > 0.0))
        ratio = 1.0;
    fitted.source = source.size();
    const QRectF target = fittedRect(source.size(), area);
    fitted.placed = target;
    // Opaque and in the format of the window's own pixels: the paint is a plain copy.
    fitted.canvas = QImage(area * ratio, QImage::Format_RGB32);
    if (fitted.canvas.isNull())
        return fitted;
    fitted.canvas.setDevicePixelRatio(ratio);
    const QSize pixels = (target.size() * ratio).toSize().expandedTo(QSize(1, 1));
    QImage picture = AspectLabel::smoothlyScaled(source, pixels);
    picture.setDevicePixelRatio(ratio);

    const int W = area.width();
    const int H = area.height();
    const bool lower = target.height() < H;
    const bool narrower = target.width() < W;
    QPainter painter(&fitted.canvas);
    if (letterbox && (lower || narrower)) {
        // The bars: the picture's top and bottom (or left and right) part of a small tinted
        // copy, stretched smoothly over them.
        QImage thumbnail = picture.scaled(letterboxThumbSize, letterboxThumbSize, Qt::IgnoreAspectRatio,
                                          Qt::SmoothTransformation);
        thumbnail.setDevicePixelRatio(1.0);
        {
            QPainter tint(&thumbnail);
            tint.fillRect(thumbnail.rect(), letterboxTint);
        }
        setSmoothRenderHints(&painter);
        const int n = letterboxThumbSize;
        // The second bar reaches the area's edge also where the bars are a pixel apart in size.
        if (lower) {
            const int bar = int((H - target.height()) / 2);
            const int cut = int(n - n * double(bar) / H);
            const int second = int(target.height()) + bar - 1;
            painter.drawImage(QRect(0, 0, W, bar + 1), thumbnail, QRect(0, 0, n, cut));
            painter.drawImage(QRect(0, second, W, H - second), thumbnail, QRect(0, cut, n, n - cut));
        } else {
            const int bar = int((W - target.width()) / 2);
            const int cut = int(n - n * double(bar) / W);
            const int second = int(target.width()) + bar - 1;
            painter.drawImage(QRect(0, 0, bar + 1, H), thumbnail, QRect(0, 0, cut, n));
            painter.drawImage(QRect(second, 0, W - second, H), thumbnail, QRect(cut, 0, n - cut, n));
        }
    } else if (lower || narrower) {
        painter.fillRect(QRect(0, 0, W, H), Qt::black);
    }
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(qRound(target.x()), qRound(target.y())), picture);
    return fitted;
}

void VideoWidget::updateTarget()
{
    if (shown.isNull() || sourceSize.isEmpty()) {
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

void VideoWidget::paintEvent(QPaintEvent *event)
{
    ScopeTimer timer(QStringLiteral("VideoWidget::paintEvent()"), 13);
    if (targetRect.isEmpty())
        updateTarget();
    QPainter painter(this);
    if (shown.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // A picture made for this size is copied as it is, one exposed rectangle at a time (a plain
    // copy on this thread, with no wait for Qt's paint threads).
    if (shown.deviceIndependentSize() == QSizeF(size())) {
        drawInEachRect(painter, event->region(), [&] { painter.drawImage(QPointF(0, 0), shown); });
        return;
    }
    // One made for another size, or a still not fitted yet: stretched quickly into place until
    // its fitting comes.
    const QRectF target = targetRect;
    if (target.height() < height() || target.width() < width())
        painter.fillRect(rect(), Qt::black);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing, false);
    painter.drawImage(target, shown, shownPart);
}
