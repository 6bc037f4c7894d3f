/*
 * Shows a picture fitted to the label with its aspect ratio kept. setPixmap and setImage store the
 * source and call fit, as does each resize. fit shows the cached smooth copy when it matches the
 * fitted size, the source itself when no scaling is needed, and otherwise a fast scaling at once
 * while a thread-pool job makes the smooth one. The fittings counter ties each job to the fit that
 * started it, so only the latest result is shown and cached in fittedImage.
 */
#include "karaoke/app/playback/AspectLabel.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

AspectLabel::AspectLabel(QWidget *parent)
    : QLabel(parent)
{
    // A 1 x 1 minimum lets layouts shrink the label below the picture's size; fit then scales the
    // picture down to match.
    setMinimumSize(1, 1);
    setScaledContents(false);
}

void AspectLabel::setPixmap(const QPixmap &pixmap)
{
    sourcePixmap = pixmap;
    // A smooth copy made for an earlier picture must not be shown for this one.
    fittedImage = QImage();
    fit();
}

void AspectLabel::setImage(const QImage &image, const QImage &fitted)
{
    // A picture already in the pixmap's format is taken over, not copied.
    sourcePixmap = QPixmap::fromImage(QImage(image));
    fittedImage = fitted;
    fit();
}

QSize AspectLabel::fittedSize(QSize picture, QSize label)
{
    if (picture.isEmpty())
        return picture;
    const QSize target = picture.scaled(label, Qt::KeepAspectRatio);
    // An empty scaled size, as from a zero-width label, falls back to the picture's own size;
    // otherwise a 1920 x 1080 picture in a 640 x 640 label gives 640 x 360.
    return target.isEmpty() ? picture : target;
}

QImage AspectLabel::smoothlyScaled(const QImage &picture, QSize size)
{
    if (picture.isNull())
        return picture;
    return displayFormat(size == picture.size() ? picture : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QImage AspectLabel::displayFormat(const QImage &picture)
{
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

void AspectLabel::fit()
{
    // Counted before any early return, so a job from an earlier fitting that ends later is ignored
    // even when this fitting shows nothing or needs no scaling.
    const quint64 current = ++fittings;
    if (sourcePixmap.isNull()) {
        QLabel::setPixmap(QPixmap());
        return;
    }
    const QSize target = fittedSize(sourcePixmap.size(), size());
    if (fittedImage.size() == target) {
        QLabel::setPixmap(QPixmap::fromImage(fittedImage));
        return;
    }
    fittedImage = QImage();
    if (target == sourcePixmap.size()) {
        QLabel::setPixmap(sourcePixmap);
        return;
    }
    // A quick scaling now, the smooth one when a worker has made it.
    QLabel::setPixmap(sourcePixmap.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> smooth = promise->future();
    QThreadPool::globalInstance()->start([promise, source = sourcePixmap.toImage(), target] {
        promise->start();
        promise->addResult(smoothlyScaled(source, target));
        promise->finish();
    });
    smooth.then(this, [this, current](const QImage &scaled) {
        // A newer fitting came while this one scaled; only its result may be shown.
        if (current != fittings)
            return;
        fittedImage = scaled;
        QLabel::setPixmap(QPixmap::fromImage(scaled));
    });
}

QPixmap AspectLabel::scaledPixmap() const
{
    if (sourcePixmap.isNull())
        return QPixmap();
    return sourcePixmap.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

int AspectLabel::heightForWidth(int width) const
{
    if (sourcePixmap.isNull() || sourcePixmap.width() == 0)
        return height();
    return int(double(sourcePixmap.height()) * width / sourcePixmap.width());
}

QSize AspectLabel::sizeHint() const
{
    const int w = width();
    return QSize(w, heightForWidth(w));
}

void AspectLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (!sourcePixmap.isNull())
        fit();
}
