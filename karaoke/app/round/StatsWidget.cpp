#include "karaoke/app/round/StatsWidget.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/drawing/Painting.h"
#include "karaoke/library/ScopeTimer.h"

#include <QDebug>
#include <QPainter>

StatsWidget::StatsWidget(QWidget *parent) : QWidget(parent) {}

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
}

void StatsWidget::setPaused(bool paused)
{
    m_clock.setPaused(paused, m_track.data());
}

void StatsWidget::paintEvent(QPaintEvent *)
{
    if (!m_track)
        return;
    ScopeTimer timer(QStringLiteral("StatsWidget::paintEvent()"), 3);
    m_clock.advance(m_track.data());
    const OverlayStyle &s = overlayStyle;
    // The rows are drawn once per track and size: every repaint of the video under them shows
    // them again.
    const qreal ratio = devicePixelRatioF();
    const QSize area(width(), 4 * s.rowHeight + s.textHeight);
    if (m_picture.isNull() || m_picture.deviceIndependentSize() != QSizeF(area)
        || !qFuzzyCompare(m_picture.devicePixelRatio(), ratio)) {
        m_picture = QPixmap(area * ratio);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        QPainter painter(&m_picture);
        setSmoothRenderHints(&painter);
        const QString rows[3][2] = {{QStringLiteral("Artist:"), m_track->artist},
                                    {QStringLiteral("Track:"), m_track->title},
                                    {QStringLiteral("Year:"), QString::number(m_track->year)}};
        for (int n = 1; n <= 3; ++n) {
            QRect label(s.margin, n * s.rowHeight, s.labelWidth, s.textHeight);
            drawShadowedText(painter, label, rows[n - 1][0], s.textPixelSize, s.labelColour, s.labelShadowColour,
                             s.labelAlignment);
            QRect value(s.margin + s.labelWidth, n * s.rowHeight, width(), s.textHeight);
            drawShadowedText(painter, value, rows[n - 1][1], s.textPixelSize, s.valueColour, s.valueShadowColour,
                             s.valueAlignment);
        }
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}
