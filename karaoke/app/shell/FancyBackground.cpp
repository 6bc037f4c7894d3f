#include "karaoke/app/shell/FancyBackground.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/Painting.h"

#include <QDateTime>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

FancyBackground::FancyBackground(QWidget *parent)
    : QWidget(parent)
    , startMs(QDateTime::currentMSecsSinceEpoch())
{
    timer.setInterval(16);
    connect(&timer, &QTimer::timeout, this, &FancyBackground::step);
    timer.start();
}

FancyBackground::~FancyBackground() = default;

void FancyBackground::onAudioBuffer(QList<float> samples)
{
    waveform.append(samples);
    const int w = qMax(0, width());
    if (waveform.size() > w)
        waveform = waveform.mid(waveform.size() - w);
    waveChanged = true;
}

namespace {

// Columns per rectangle of the waveform's region.
constexpr int waveColumns = 32;

// The rows a hairline at that height lights (see fillHorizontalHairline).
QRect hairlineRows(double y, int width)
{
    const int top = int(std::floor(y - 0.5));
    return QRect(0, top, width, 2);
}

} // namespace

QRegion FancyBackground::linesRegion(double ms) const
{
    const int W = width();
    const int h = height() / 2;
    QRegion region;
    for (int i = 0; i < 16; ++i) {
        const double f = std::fmod(ms * 0.001, 1.0) + i;
        const double d = f * f * f * 0.25;
        if (h - 10 - d < -1.0)
            break;
        region += hairlineRows(h + 10 + d, W);
        region += hairlineRows(h - 10 - d, W);
    }
    return region;
}

void FancyBackground::layoutWave()
{
    const int W = width();
    const int h = height() / 2;
    const qsizetype n = waveform.size();
    if (n < 1 || W <= 0) {
        wavePoints.clear();
        return;
    }
    // The closed outline: from (-1, h) through one point per column and back.
    wavePoints.resize(size_t(W) + 2);
    wavePoints[0] = QPointF(-1, h);
    for (int x = 0; x < W; ++x) {
        const float sample = waveform[qsizetype(x) * n / W];
        wavePoints[size_t(x) + 1] = QPointF(x, std::floor(sample * float(h) + float(h)));
    }
    wavePoints[size_t(W) + 1] = wavePoints[0];
}

QRegion FancyBackground::waveRegion() const
{
    if (wavePoints.size() < 3)
        return {};
    // Column by column, the rows the outline crosses: its points and the closing line from the
    // last point back to the start, one antialiased pixel around them.
    const int W = width();
    const qsizetype last = qsizetype(wavePoints.size()) - 2;
    const QPointF start = wavePoints.front();
    const QPointF end = wavePoints[size_t(last)];
    auto closingY = [&](double x) { return end.y() + (start.y() - end.y()) * (end.x() - x) / (end.x() - start.x()); };
    QRegion region;
    for (int x0 = -1; x0 < W; x0 += waveColumns) {
        const int x1 = std::min(W - 1, x0 + waveColumns - 1);
        double low = std::min(closingY(x0), closingY(x1));
        double high = std::max(closingY(x0), closingY(x1));
        // The points of these columns and the one each side, which the segments reach.
        for (int x = std::max(-1, x0 - 1); x <= std::min(W - 1, x1 + 1); ++x) {
            const double y = wavePoints[size_t(x) + 1].y();
            low = std::min(low, y);
            high = std::max(high, y);
        }
        region += QRect(QPoint(x0 - 1, int(std::floor(low)) - 2), QPoint(x1 + 1, int(std::ceil(high)) + 2));
    }
    return region;
}

void FancyBackground::step()
{
    const double now = double(QDateTime::currentMSecsSinceEpoch() - startMs);
    if (!isVisible()) {
        timeMs = now;
        return;
    }
    // The lines leave the rows they lit and light new ones; the sky is there already.
    const QRegion lines = linesRegion(now);
    QRegion dirty = lines + shownLines;
    timeMs = now;
    shownLines = lines;
    if (waveChanged) {
        waveChanged = false;
        layoutWave();
        const QRegion wave = waveRegion();
        dirty += wave + shownWave;
        shownWave = wave;
    }
    if (!dirty.isEmpty())
        update(dirty);
}

void FancyBackground::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    gradient = QLinearGradient(0, 0, 0, height());
    gradient.setColorAt(0.0, QColor(0x03, 0x2E, 0x63));
    gradient.setColorAt(std::nextafter(0.45, 0.0), QColor(0x22, 0x5F, 0x8C));
    gradient.setColorAt(0.8, QColor(0x96, 0xB6, 0xB8));
    gradient.setColorAt(0.9, QColor(0xC4, 0xC4, 0xAF));
    gradient.setColorAt(1.0, QColor(0xE7, 0xCB, 0xA1));
    layoutWave();
    shownLines = linesRegion(timeMs);
    shownWave = waveRegion();
    waveChanged = false;
    const qreal ratio = devicePixelRatioF();
    sky = QImage(size() * ratio, QImage::Format_RGB32);
    sky.setDevicePixelRatio(ratio);
    if (!sky.isNull()) {
        QPainter painter(&sky);
        painter.fillRect(rect(), gradient);
        setSmoothRenderHints(&painter);
        drawRays(painter);
    }
}

void FancyBackground::drawRays(QPainter &painter) const
{
    // Long antialiased strokes cover hundreds of rows each: drawn once per size, not per frame.
    const int W = width();
    const int H = height();
    const int h = H / 2;
    painter.setPen(Qt::cyan);
    painter.setBrush(Qt::NoBrush);
    const QPainter::CompositionMode previous = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    for (int k = -16; k < 16; ++k) {
        const double farX = double(k * ((W / 2) / 18) + W / 2);
        const double nearX = double(k * ((W / 2) / 2) + W / 2);
        painter.drawLine(QPointF(farX, h + 10), QPointF(nearX, H));
        painter.drawLine(QPointF(farX, h - 10), QPointF(nearX, 0));
    }
    painter.setCompositionMode(previous);
}

void FancyBackground::paintEvent(QPaintEvent *event)
{
    // Drawn as at the last step, also where the window repaints for another reason: every part
    // of the picture shows the same moment.
    const int W = width();
    const int H = height();
    const int h = H / 2;
    QPainter painter(this);
    setSmoothRenderHints(&painter);
    // The sky holds the gradient and the rays; the lines added to it below sum with them.
    if (!sky.isNull() && sky.deviceIndependentSize().toSize() == size()) {
        painter.drawImage(0, 0, sky);
    } else {
        painter.fillRect(rect(), gradient);
        drawRays(painter);
    }

    // The floor and ceiling lines: filled rows, as an antialiased stroke would light them pixel
    // by pixel at many times the cost.
    QPainter::CompositionMode previous = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    for (int i = 0; i < 16; ++i) {
        const double f = std::fmod(timeMs * 0.001, 1.0) + i;
        const double d = f * f * f * 0.25;
        if (h - 10 - d < -1.0)
            break;
        fillHorizontalHairline(painter, h + 10 + d, 0, W, Qt::cyan);
        fillHorizontalHairline(painter, h - 10 - d, 0, W, Qt::cyan);
    }
    painter.setCompositionMode(previous);

    if (wavePoints.size() != size_t(W) + 2 && !waveform.isEmpty())
        layoutWave();
    if (wavePoints.size() == size_t(W) + 2 && W > 0) {
        painter.setPen(Qt::red);
        painter.setBrush(Qt::NoBrush);
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        // Each segment is its own short line: one long stroke hands the raster engine's additive
        // blend thousands of spans at once, which it shares out to its thread pool and waits
        // for. Segments outside the area being painted are left out.
        const QRegion &area = event->region();
        for (size_t i = 1; i < wavePoints.size(); ++i) {
            const QPointF &a = wavePoints[i - 1];
            const QPointF &b = wavePoints[i];
            if (area.intersects(QRectF(a, b).normalized().adjusted(-2, -2, 2, 2).toAlignedRect()))
                painter.drawLine(a, b);
        }
        painter.setCompositionMode(previous);
    }
}
