#include "karaoke/app/round/StatsWidget.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/drawing/Painting.h"
#include "karaoke/library/ScopeTimer.h"

#include <QDebug>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

StatsWidget::StatsWidget(QWidget *parent) : QWidget(parent)
{
    // The overlay's font is loaded and its common glyphs drawn once as the program starts, not in
    // the first round's first paint (the progress view's times use the same font).
    QMetaObject::invokeMethod(
        this,
        [] {
            const OverlayStyle &s = overlayStyle;
            QImage sample(4 * s.textHeight, s.textHeight, QImage::Format_ARGB32_Premultiplied);
            sample.fill(Qt::transparent);
            QPainter painter(&sample);
            setSmoothRenderHints(&painter);
            QRect rect = sample.rect();
            drawShadowedText(painter, rect, QStringLiteral("Artist: Track: Year: 0123456789"), s.textPixelSize,
                             s.valueColour, s.valueShadowColour, s.valueAlignment);
        },
        Qt::QueuedConnection);
}

void StatsWidget::setTrack(QSharedPointer<Track> track)
{
    if (track)
        qDebug() << "Setting track" << track->title << "for stats";
    else
        qDebug() << "Setting null track in stats";
    m_track = track;
    m_clock.restart();
    m_picture = QPixmap();
    update();
    // Drawn in an event of its own before the round's first paint pass, which then only copies it.
    if (m_track)
        QMetaObject::invokeMethod(this, &StatsWidget::preparePicture, Qt::QueuedConnection);
}

void StatsWidget::setPaused(bool paused)
{
    m_clock.setPaused(paused, m_track.data());
}

void StatsWidget::preparePicture()
{
    if (!m_track)
        return;
    const OverlayStyle &s = overlayStyle;
    const QSize area(width(), 4 * s.rowHeight + s.textHeight);
    // The rows are drawn once per track and size: every repaint of the video under them shows
    // them again.
    const qreal ratio = devicePixelRatioF();
    if (m_picture.isNull() || m_picture.deviceIndependentSize() != QSizeF(area)
        || !qFuzzyCompare(m_picture.devicePixelRatio(), ratio)) {
        QImage picture(area * ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            setSmoothRenderHints(&painter);
            const QString rows[3][2] = {{QStringLiteral("Artist:"), m_track->artist},
                                        {QStringLiteral("Track:"), m_track->title},
                                        {QStringLiteral("Year:"), QString::number(m_track->year)}};
            for (int n = 1; n <= 3; ++n) {
                QRect label(s.margin, n * s.rowHeight, s.labelWidth, s.textHeight);
                drawShadowedText(painter, label, rows[n - 1][0], s.textPixelSize, s.labelColour, s.labelShadowColour,
                                 s.labelAlignment);
                QRect value(s.margin + s.labelWidth, n * s.rowHeight, width(), s.textHeight);
                drawShadowedText(painter, value, rows[n - 1][1], s.textPixelSize, s.valueColour,
                                 s.valueShadowColour, s.valueAlignment);
            }
        }
        // Only the part with text is drawn at each repaint, not the clear rest of the width.
        m_inkedWidth = 0;
        for (int y = 0; y < picture.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
            for (int x = picture.width() - 1; x >= m_inkedWidth; --x) {
                if (qAlpha(line[x]) != 0) {
                    m_inkedWidth = x + 1;
                    break;
                }
            }
        }
        m_picture = QPixmap::fromImage(std::move(picture));
    }
}

void StatsWidget::paintEvent(QPaintEvent *event)
{
    if (!m_track)
        return;
    const OverlayStyle &s = overlayStyle;
    const QSize area(width(), 4 * s.rowHeight + s.textHeight);
    // A repaint of the video elsewhere, under another view.
    if (!event->region().intersects(QRect(QPoint(0, 0), area)))
        return;
    ScopeTimer timer(QStringLiteral("StatsWidget::paintEvent()"), 3);
    m_clock.advance(m_track.data());
    preparePicture();
    if (m_inkedWidth <= 0)
        return;
    QPainter painter(this);
    painter.drawPixmap(QRectF(0, 0, m_inkedWidth / m_picture.devicePixelRatio(), area.height()), m_picture,
                       QRectF(0, 0, m_inkedWidth, m_picture.height()));
}
