#include "karaoke/app/round/SubtitlesWidget.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/FrameTick.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/drawing/Painting.h"
#include "karaoke/library/ScopeTimer.h"

#include <QDebug>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

SubtitlesWidget::SubtitlesWidget(QWidget *parent) : QWidget(parent)
{
    connect(&FrameTick::shared(), &FrameTick::tick, this, [this] {
        tick();
        // Repainted when a line's text or fade changed, and only the lines' area: not the
        // video under the whole view at every tick.
        if (m_track && isVisible() && shownLines() != m_painted)
            update(linesRect());
    });
}

QRect SubtitlesWidget::linesRect() const
{
    return QRect(0, linesTop(height()) - lyricsPixelSize(height()), width(), height()).intersected(rect());
}

void SubtitlesWidget::setTrack(QSharedPointer<Track> track)
{
    if (track)
        qDebug() << "Setting track" << track->title << "for subtitles";
    else
        qDebug() << "Setting null track in subtitles";
    m_track = track;
    m_clock.restart();
    m_nextBreak = 0;
    m_lines.clear();
    addLine();
    addLine();
    update();
}

void SubtitlesWidget::setPaused(bool paused)
{
    m_clock.setPaused(paused, m_track.data());
}

void SubtitlesWidget::addLine()
{
    if (m_lines.size() >= m_maxLines) {
        m_lines.first()->fading = true;
        m_lines.first()->fade = 0.0f;
    }
    m_lines.append(QSharedPointer<SubtitleLine>::create());
}

void SubtitlesWidget::tick()
{
    m_clock.advance(m_track.data());
    if (m_track) {
        const int position = int(m_clock.beat * 4.0);
        const auto &notes = m_track->notes;
        // Line breaks the clock passed since the last frame open their lines first.
        while (m_nextBreak < notes.size()) {
            const Note &n = *notes.at(m_nextBreak);
            if (n.start > position)
                break;
            if (n.isLineBreak())
                addLine();
            ++m_nextBreak;
        }
        QSharedPointer<Note> now = m_track->noteAt(position);
        if (now != m_currentNote) {
            m_currentNote = now;
            if (now && !m_lines.isEmpty()) {
                SubtitleLine &first = *m_lines.first();
                first.notes.append(now);
                first.text.clear();
                for (const QSharedPointer<Note> &n : first.notes)
                    first.text += QString(n->text).remove(QLatin1Char('~'));
            }
        }
    }
    for (const QSharedPointer<SubtitleLine> &line : m_lines)
        if (line->fading)
            line->fade += 0.01f;
    m_lines.removeIf([](const QSharedPointer<SubtitleLine> &line) { return line->fade >= 1.0f; });
}

int SubtitlesWidget::lyricsPixelSize(int viewHeight)
{
    return std::max(24, viewHeight / 10);
}

int SubtitlesWidget::linesTop(int viewHeight) const
{
    QFont font = lyricsFont;
    font.setPixelSize(lyricsPixelSize(viewHeight));
    return int(std::floor(viewHeight * 0.94 - QFontMetricsF(font).height() * qreal(m_maxLines)));
}

QList<std::pair<QString, float>> SubtitlesWidget::shownLines() const
{
    QList<std::pair<QString, float>> shown;
    for (const QSharedPointer<SubtitleLine> &line : m_lines)
        shown.append({line->text, line->fade});
    return shown;
}

void SubtitlesWidget::paintEvent(QPaintEvent *event)
{
    if (!m_track)
        return;
    const QRect lines = linesRect();
    // A repaint of the video elsewhere, under another view.
    if (!event->region().intersects(lines))
        return;
    ScopeTimer timer(QStringLiteral("SubtitlesWidget::paintEvent()"), 1);
    // A part of the lines shows them as they are now: the next tick asks for the whole.
    if (regionCovers(event->region(), lines))
        m_painted = shownLines();
    QPainter painter(this);
    setSmoothRenderHints(&painter);
    // Over the video, to be read across a room: the lines centred in the lower part of the view,
    // the newest at the bottom, each as large as the height allows and narrowed to the width.
    QFont font = lyricsFont;
    font.setPixelSize(lyricsPixelSize(height()));
    const qreal lineHeight = QFontMetricsF(font).height();
    qreal top = height() * 0.94 - lineHeight * qreal(m_maxLines);
    for (const QSharedPointer<SubtitleLine> &line : m_lines) {
        if (line->fade >= 1.0f)
            continue;
        QFont lineFont = font;
        const qreal wide = QFontMetricsF(font).horizontalAdvance(line->text);
        const qreal room = width() * 0.94;
        if (wide > room && wide > 0)
            lineFont.setPixelSize(std::max(8, int(font.pixelSize() * room / wide)));
        painter.setFont(lineFont);
        drawOutlinedText(painter, QRectF(0, top, width(), lineHeight), line->text, Qt::yellow, Qt::black,
                         1.0f - line->fade, std::max(1.0, font.pixelSize() / 24.0));
        top += lineHeight;
    }
}
