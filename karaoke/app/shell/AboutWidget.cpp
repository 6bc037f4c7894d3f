/*
 * Fills a small window with grey noise and scrolls a credit line down over it. A 16 ms timer asks
 * for a repaint. Each paint refills the whole noise image from a generator whose state carries
 * over from frame to frame. It then draws the credit twice, one window height apart, so the line
 * wraps from the bottom back in at the top. A resize rebuilds the noise image at the new size and
 * refits the credit font.
 */
#include "karaoke/app/shell/AboutWidget.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/Painting.h"

#include <QDate>
#include <QDateTime>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

AboutWidget::AboutWidget()
    : startMs(QDateTime::currentMSecsSinceEpoch())
    , creditFont(QStringLiteral("Arial"), creditPointSize)
    , creditText(QStringLiteral("Vantor Lumora, made by the Vantor developers, ") +
                 QString::number(QDate::currentDate().year()))
{
    setWindowFlags(Qt::CustomizeWindowHint);
    // The game ends with its main window, also while an About window is still up.
    setAttribute(Qt::WA_QuitOnClose, false);
    setMaximumSize(320, 180);
    frameTimer.setInterval(16);
    connect(&frameTimer, &QTimer::timeout, this, [this] { update(); });
    frameTimer.start();
}

AboutWidget::~AboutWidget() = default;

int AboutWidget::nextNoise(quint32 &state)
{
    // Shifts the state right by one and feeds the xor of its bits 0 and 3 in at bit 30; the grey
    // comes from the same mixed value, kept in 0..255 by the modulo.
    const quint32 s = state;
    const quint32 t = s ^ (s >> 3);
    const int grey = int(((t >> 1) + (t >> 1) / 255) % 256);
    state = (s >> 1) | ((t & 1u) << 30);
    return grey;
}

void AboutWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Sized like the window so that each paint covers it pixel for pixel; its contents are written
    // afresh at every paint.
    noise = QImage(size(), QImage::Format_RGB888);
    fitCreditFont();
}

void AboutWidget::fitCreditFont()
{
    // At most the credit's own size; smaller until the line fits the window with a margin.
    const qreal room = width() - 2 * creditMargin;
    creditFont.setPointSizeF(creditPointSize);
    while (creditFont.pointSizeF() > 6.0 && QFontMetricsF(creditFont).horizontalAdvance(creditText) > room)
        creditFont.setPointSizeF(creditFont.pointSizeF() - 0.5);
}

void AboutWidget::paintEvent(QPaintEvent *)
{
    elapsedMs = QDateTime::currentMSecsSinceEpoch() - startMs;
    QPainter painter(this);
    setSmoothRenderHints(&painter);
    for (int y = 0; y < noise.height(); ++y) {
        uchar *line = noise.scanLine(y);
        for (int x = 0; x < noise.width(); ++x) {
            const uchar grey = uchar(nextNoise(noiseState));
            line[3 * x] = grey;
            line[3 * x + 1] = grey;
            line[3 * x + 2] = grey;
        }
    }
    painter.drawImage(0, 0, noise);

    const int h = height();
    const QRectF r = rect();
    const QRectF moved = r.translated(0, noise.height());
    painter.setFont(creditFont);
    // Shifts both copies down by the offset, minus one height: with h 180 and an offset of 25 the
    // copies start at -155 and 25.
    painter.translate(0, scrollOffset - h);
    drawOutlinedText(painter, r, creditText, Qt::black, Qt::white, 1.0f, 0.1);
    drawOutlinedText(painter, moved, creditText, Qt::black, Qt::white, 1.0f, 0.1);
    if (h > 0)
        scrollOffset = std::fmod(float(elapsedMs) / 100.0f, float(h));
}

void AboutWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F) {
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
    } else if (event->key() == Qt::Key_Escape) {
        // Escape and a click both close the window by deleting it.
        deleteLater();
    }
}

void AboutWidget::mouseReleaseEvent(QMouseEvent *)
{
    deleteLater();
}
