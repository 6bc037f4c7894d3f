#include "karaoke/app/playback/AspectLabel.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

AspectLabel::AspectLabel(QWidget *parent)
    : QLabel(parent)
{
    setMinimumSize(1, 1);
    setScaledContents(false);
}

void AspectLabel::setPixmap(const QPixmap &pixmap)
{
    sourcePixmap = pixmap;
    sourceImage = pixmap.toImage();
    fit();
}

void AspectLabel::setImage(const QImage &image)
{
    sourceImage = image;
    sourcePixmap = QPixmap::fromImage(image);
    fit();
}

void AspectLabel::fit()
{
    const quint64 current = ++fittings;
    if (sourcePixmap.isNull()) {
        QLabel::setPixmap(QPixmap());
        return;
    }
    const QSize target = sourcePixmap.size().scaled(size(), Qt::KeepAspectRatio);
    if (target.isEmpty() || target == sourcePixmap.size()) {
        QLabel::setPixmap(sourcePixmap);
        return;
    }
    QLabel::setPixmap(sourcePixmap.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> smooth = promise->future();
    QThreadPool::globalInstance()->start([promise, source = sourceImage, target] {
        promise->start();
        promise->addResult(source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        promise->finish();
    });
    smooth.then(this, [this, current](const QImage &scaled) {
        if (current == fittings)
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
