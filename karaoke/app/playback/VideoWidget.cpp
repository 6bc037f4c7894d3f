#include "karaoke/app/playback/VideoWidget.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/playback/FrameConverter.h"
#include "karaoke/library/ScopeTimer.h"

#include <QDebug>
#include <QPainter>
#include <QVideoSink>

VideoWidget::VideoWidget(QWidget *parent)
    : QWidget(parent)
    , videoSink(new QVideoSink(this))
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
    frameConverted = false;
    update();
}

void VideoWidget::showPicture(const QImage &picture)
{
    acceptFrames = false;
    frame = QVideoFrame();
    frameConverted = true;
    image = picture;
    pixmap = picture.isNull() ? QPixmap() : QPixmap::fromImage(picture);
    updateTarget();
    update();
}

void VideoWidget::showVideo()
{
    acceptFrames = true;
    frame = QVideoFrame();
    frameConverted = true;
    image = QImage();
    pixmap = QPixmap();
    updateTarget();
    update();
}

void VideoWidget::updateTarget()
{
    if (pixmap.isNull()) {
        targetRect = QRectF();
        return;
    }
    const float fw = float(pixmap.width());
    const float fh = float(pixmap.height());
    const float W = float(width());
    const float H = float(height());
    const float frameAspect = fw / fh;
    const float widgetAspect = W / H;
    float w = 0.0f;
    float h = 0.0f;
    if (frameAspect > widgetAspect) {
        w = W;
        h = W / frameAspect;
    } else {
        h = H;
        w = H * frameAspect;
    }
    targetRect = QRectF((W - w) / 2.0f, (H - h) / 2.0f, w, h);
    qDebug().nospace() << "f(" << fw << "x" << fh << "[" << frameAspect << "]) w(" << W << "x" << H << "["
                       << widgetAspect << "]) e(" << w << "x" << h << "[" << w / h << "]) r=" << targetRect;
}

void VideoWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateTarget();
}

void VideoWidget::paintEvent(QPaintEvent *)
{
    ScopeTimer timer(QStringLiteral("VideoWidget::paintEvent()"), 13);
    if (!frameConverted) {
        frameConverted = true;
        const QSize before = pixmap.size();
        image = FrameConverter::toImage(frame);
        if (!image.isNull())
            pixmap = QPixmap::fromImage(image);
        if (pixmap.size() != before || targetRect.isEmpty())
            updateTarget();
    }
    QPainter painter(this);
    if (pixmap.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    setSmoothRenderHints(&painter);
    const int W = width();
    const int H = height();
    const QRectF target = targetRect;
    const bool lower = target.height() < H;
    const bool narrower = target.width() < W;
    if (fillLetterbox && (lower || narrower)) {
        QPixmap thumb = pixmap.scaled(letterboxThumbSize, letterboxThumbSize, Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
        {
            QPainter tint(&thumb);
            tint.fillRect(thumb.rect(), letterboxTint);
        }
        const int n = letterboxThumbSize;
        if (lower) {
            const int bar = int((H - target.height()) / 2);
            const int cut = int(n - n * double(bar) / H);
            painter.drawPixmap(QRect(0, 0, W, bar + 1), thumb, QRect(0, 0, n, cut));
            painter.drawPixmap(QRect(0, int(target.height()) + bar - 1, W, bar + 1), thumb, QRect(0, cut, n, n - cut));
        } else {
            const int bar = int((W - target.width()) / 2);
            const int cut = int(n - n * double(bar) / W);
            painter.drawPixmap(QRect(0, 0, bar + 1, H), thumb, QRect(0, 0, cut, n));
            painter.drawPixmap(QRect(int(target.width()) + bar - 1, 0, bar + 1, H), thumb, QRect(cut, 0, n - cut, n));
        }
    } else if (lower || narrower) {
        painter.fillRect(rect(), Qt::black);
    }
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}
