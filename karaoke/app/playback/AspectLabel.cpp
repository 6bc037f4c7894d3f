#include "karaoke/app/playback/AspectLabel.h"

AspectLabel::AspectLabel(QWidget *parent)
    : QLabel(parent)
{
    setMinimumSize(1, 1);
    setScaledContents(false);
}

void AspectLabel::setPixmap(const QPixmap &pixmap)
{
    sourcePixmap = pixmap;
    QLabel::setPixmap(scaledPixmap());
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
        QLabel::setPixmap(scaledPixmap());
}
