#include "karaoke/app/shell/FancyBackground.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/Painting.h"

#include <QDateTime>
#include <QPainter>

#include <cmath>

FancyBackground::FancyBackground(QWidget *parent)
    : QWidget(parent)
    , startMs(QDateTime::currentMSecsSinceEpoch())
{
    timer.setInterval(16);
    connect(&timer, &QTimer::timeout, this, [this] { update(); });
    timer.start();
}

FancyBackground::~FancyBackground() = default;

void FancyBackground::onAudioBuffer(QList<float> samples)
{
    waveform.append(samples);
    const int w = qMax(0, width());
    if (waveform.size() > w)
        waveform = waveform.mid(waveform.size() - w);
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

void FancyBackground::paintEvent(QPaintEvent *)
{
    timeMs = double(QDateTime::currentMSecsSinceEpoch() - startMs);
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

    const qsizetype n = waveform.size();
    if (n >= 1 && W > 0) {
        painter.setPen(Qt::red);
        painter.setBrush(Qt::NoBrush);
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        // The closed outline: from (-1, h) through one point per column and back. Each segment
        // is its own short line: one long stroke hands the raster engine's additive blend
        // thousands of spans at once, which it shares out to its thread pool and waits for.
        wavePoints.resize(size_t(W) + 2);
        wavePoints[0] = QPointF(-1, h);
        for (int x = 0; x < W; ++x) {
            const float sample = waveform[qsizetype(x) * n / W];
            wavePoints[size_t(x) + 1] = QPointF(x, std::floor(sample * float(h) + float(h)));
        }
        wavePoints[size_t(W) + 1] = wavePoints[0];
        for (size_t i = 1; i < wavePoints.size(); ++i)
            painter.drawLine(wavePoints[i - 1], wavePoints[i]);
        painter.setCompositionMode(previous);
    }
}
