/*
 * Draws the player's last EngineStatus as a dot and keeps its tooltip in step with that status,
 * the render mode, the device being waited for and the starting flag. Each setter stores its
 * value, rebuilds the tooltip when the text depends on it, and asks for a repaint. paintEvent then
 * reads only these stored fields.
 */
#include "tracker/app/EngineStatusWidget.h"

#include <QPainter>

EngineStatusWidget::EngineStatusWidget(QWidget *parent) : QWidget(parent)
{
    // At 20 by 20 pixels, the 3-pixel inset in paintEvent leaves a 14-pixel dot.
    setFixedSize(20, 20);
}

void EngineStatusWidget::setRenderMode(bool on)
{
    render = on;
    update();
}

QColor EngineStatusWidget::dotColor() const
{
    // A stopped engine is grey whatever its count. When running, 0 underruns gives green, 1 to 99
    // gives amber, and 100 or more gives red.
    if (!last.running)
        return QColor(Qt::gray);
    if (last.underruns == 0)
        return QColor(34, 204, 34);
    if (last.underruns < 100)
        return QColor(221, 170, 0);
    return QColor(221, 34, 34);
}

void EngineStatusWidget::setWaitingFor(const QString &device)
{
    // The same device again skips the tooltip rebuild and the repaint.
    if (waiting == device)
        return;
    waiting = device;
    updateToolTip();
    update();
}

void EngineStatusWidget::setStarting(bool on)
{
    if (starting == on)
        return;
    starting = on;
    updateToolTip();
    update();
}

void EngineStatusWidget::updateStatus(EngineStatus status)
{
    last = status;
    updateToolTip();
    update();
}

void EngineStatusWidget::updateToolTip()
{
    QString text = QStringLiteral("Buffers: %1\nUnderruns: %2\nLast: %3 ms\nPeak: %4 ms\nMode: %5")
                       .arg(last.buffers)
                       .arg(last.underruns)
                       .arg(last.lastMs, 0, 'f', 2)
                       .arg(last.peakMs, 0, 'f', 2)
                       .arg(render ? QStringLiteral("Render") : QStringLiteral("Live"));
    // Both lines are prepended after the figures are built, so with both set the tooltip reads
    // "Starting…", then the waiting line, then the figures.
    if (!waiting.isEmpty())
        text.prepend(tr("Waiting for the audio output \"%1\"").arg(waiting) + QLatin1Char('\n'));
    if (starting)
        text.prepend(tr("Starting…") + QLatin1Char('\n'));
    setToolTip(text);
}

void EngineStatusWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect dot = rect().adjusted(3, 3, -3, -3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor());
    painter.drawEllipse(dot);
    if (!waiting.isEmpty() || starting) {
        painter.setPen(QPen(QColor(60, 130, 220), 3.0));
        painter.setBrush(Qt::NoBrush);
        // The ring is inset by half its 3-pixel pen width, so the stroke stays inside the dot's
        // rectangle.
        painter.drawEllipse(QRectF(dot).adjusted(1.5, 1.5, -1.5, -1.5));
    }
    if (render && last.running) {
        QFont font = this->font();
        font.setBold(true);
        // The glyph size follows the dot: 14 − 2 = 12 pixels at the fixed size, and never below 1.
        font.setPixelSize(std::max(dot.height() - 2, 1));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(dot, Qt::AlignCenter, QStringLiteral("R"));
    }
}
