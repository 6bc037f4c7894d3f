/*
 * Keeps an image in device pixels that acts as a ring of columns. pushSamples writes each
 * left/right pair into the column at writeColumn, then advances it and wraps at the image width.
 * paintEvent draws the image split at writeColumn, so the oldest column appears at the left edge.
 * Every resize rebuilds and clears the image, so the drawn history is dropped. The mid point (the
 * average) is drawn green; the side point (half the difference) is blue when non-negative and
 * orange otherwise. Zero sits on the middle row.
 */
#include "editor/StereoSeparationWidget.h"

#include "editor/PeldProject.h"

#include <QPainter>

#include <algorithm>

namespace {

const QRgb stripBackground = qRgb(0, 0, 0);
const QRgb stripCentre = qRgb(0x1E, 0x1E, 0x1E);
const QRgb midColour = qRgb(0x00, 0xC8, 0x00);
const QRgb positiveSideColour = qRgb(0x00, 0xB4, 0xFF);
const QRgb negativeSideColour = qRgb(0xFF, 0x64, 0x00);

} // namespace

StereoSeparationWidget::StereoSeparationWidget(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(80, 40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(50);
}

void StereoSeparationWidget::reset()
{
    // Before the widget has a size no image is made, and pushSamples then draws nothing.
    if (width() < 1 || height() < 1)
        return;
    const double ratio = devicePixelRatioF();
    image = QImage(int(width() * ratio), int(height() * ratio), QImage::Format_RGB32);
    image.fill(stripBackground);
    writeColumn = 0;
}

void StereoSeparationWidget::pushSamples(const QList<float> &left, const QList<float> &right)
{
    if (image.isNull())
        reset();
    const int w = image.width();
    const int h = image.height();
    if (w < 1 || h < 1)
        return;
    const int half = h / 2;
    // Only pairs present in both lists are drawn.
    const qsizetype count = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        // The column still shows the pair from the previous lap, so it is cleared first.
        for (int y = 0; y < h; ++y)
            reinterpret_cast<QRgb *>(image.scanLine(y))[writeColumn] = stripBackground;
        reinterpret_cast<QRgb *>(image.scanLine(half))[writeColumn] = stripCentre;
        const float l = finiteSample(left[i]);
        const float r = finiteSample(right[i]);
        // Rows beyond the strip are not drawn; bounded first so the row fits an int.
        const float mid = std::clamp((l + r) * 0.5f, -2.0f, 2.0f);
        const float side = std::clamp((l - r) * 0.5f, -2.0f, 2.0f);
        // For example, with h = 100 the middle row is 50; a mid of 0.5 lands on row 25, and a mid
        // of -1 gives row 100, which is skipped.
        const int midRow = half - int(mid * half);
        const int sideRow = half - int(side * half);
        if (midRow >= 0 && midRow < h)
            reinterpret_cast<QRgb *>(image.scanLine(midRow))[writeColumn] = midColour;
        if (sideRow >= 0 && sideRow < h)
            reinterpret_cast<QRgb *>(image.scanLine(sideRow))[writeColumn] =
                side >= 0.0f ? positiveSideColour : negativeSideColour;
        writeColumn = (writeColumn + 1) % w;
    }
    update();
}

void StereoSeparationWidget::paintEvent(QPaintEvent *)
{
    if (image.isNull())
        reset();
    const int w = image.width();
    if (w <= 0)
        return;
    const double ratio = devicePixelRatioF();
    QPainter painter(this);
    // For example, with w = 200, writeColumn = 60 and ratio 2, image columns 60 to 199 fill 70
    // logical pixels from x = 0, and columns 0 to 59 fill the 30 after them.
    const double firstWidth = (w - writeColumn) / ratio;
    painter.drawImage(QRectF(0, 0, firstWidth, height()), image, QRectF(writeColumn, 0, w - writeColumn, image.height()));
    if (writeColumn > 0)
        painter.drawImage(QRectF(firstWidth, 0, writeColumn / ratio, height()), image,
                          QRectF(0, 0, writeColumn, image.height()));
}

void StereoSeparationWidget::resizeEvent(QResizeEvent *event)
{
    reset();
    QWidget::resizeEvent(event);
}
