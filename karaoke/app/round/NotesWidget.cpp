#include "karaoke/app/round/NotesWidget.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/drawing/Painting.h"
#include "karaoke/library/ScopeTimer.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Pitch class 0..11 of a pitch, C = 0, for negative pitches too.
int pitchClass(int pitch)
{
    return ((pitch % 12) + 12) % 12;
}

bool drawnNote(const Note &note)
{
    static const QString kinds = QStringLiteral(":*F");
    return !note.isLineBreak() && kinds.contains(note.kind);
}

} // namespace

NotesWidget::NotesWidget(QWidget *parent) : QWidget(parent)
{
    m_repaintTimer.setInterval(16);
    m_repaintTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_repaintTimer, &QTimer::timeout, this, [this] {
        tick();
        if (isVisible())
            update();
    });
    m_repaintTimer.start();
}

double NotesWidget::pitchY(double pitch) const
{
    if (!m_track)
        return 0.0;
    return height() + m_track->high - (m_track->low + pitch) * notesStyle.rowHeight + notesStyle.verticalOffset;
}

QRectF NotesWidget::noteRect(const Note &note) const
{
    const double q = notesStyle.beatWidth / 4.0;
    double width = note.length * q;
    if (note.kind != QLatin1Char('F'))
        width += notesStyle.noteExtraWidth;
    return QRectF(note.start * q, pitchY(double(note.pitch) - 12.0 * m_track->octaveBase), width, notesStyle.rowHeight);
}

QRectF NotesWidget::voiceletRect(const Voicelet &voicelet) const
{
    const double x = ((voicelet.time - m_track->gap) * m_track->bpm / 60000.0) * notesStyle.beatWidth;
    return QRectF(x, pitchY(frequencyToMidi(float(voicelet.pitch))), notesStyle.rowHeight, notesStyle.rowHeight);
}

void NotesWidget::setTrack(QSharedPointer<Track> track)
{
    m_track = track;
    m_clock.restart();
    m_voicelets.clear();
    m_visibleVoicelets.clear();
    m_visibleNotes.clear();
    m_barsRect = QRectF();
    if (m_track)
        m_centerY = pitchY(m_track->low);
    m_centerHeight = height();
    // The note of the last track is over: its assist tone must not sound on.
    if (m_currentNote) {
        m_currentNote.reset();
        emit note(nullptr);
    }
    update();
}

void NotesWidget::setPaused(bool paused)
{
    m_clock.setPaused(paused, m_track.data());
}

qint64 NotesWidget::gapSkip()
{
    m_clock.advance(m_track.data());
    if (m_track && m_clock.shownClock < m_track->gap) {
        m_clock.skipTo(m_track->gap, m_track.data());
        qDebug() << "Skip gap calculated to" << m_clock.skipMs;
        tick();
    }
    return m_clock.skipMs;
}

void NotesWidget::tick()
{
    m_clock.advance(m_track.data());
    if (!m_track)
        return;
    QSharedPointer<Note> now = m_track->noteAt(int(m_clock.beat * 4.0));
    if (now)
        m_referenceNote = now;
    if (now != m_currentNote) {
        m_currentNote = now;
        emit note(now);
    }
}

void NotesWidget::positionChanged(qint64 ms)
{
    m_mediaPosition = ms;
}

double NotesWidget::markRow(double hz) const
{
    int reference = 0;
    if (m_referenceNote)
        reference = m_referenceNote->pitch;
    else if (m_track && !m_track->notes.isEmpty())
        reference = m_track->notes.first()->pitch;
    const int octave = int(std::floor(reference / 12.0));
    // The class around the nearest semitone, so a C a hair flat stays beside C's row.
    const double m = frequencyToMidi(float(hz));
    const double pitchClassOfMark = m - 12.0 * std::floor((m + 0.5) / 12.0);
    const int octaveBase = m_track ? m_track->octaveBase : 0;
    return pitchClassOfMark + 12.0 * octave - 12.0 * octaveBase;
}

void NotesWidget::voiceletAdded(QSharedPointer<Voicelet> voicelet)
{
    if (!voicelet || !std::isfinite(voicelet->pitch) || voicelet->pitch <= 0.0)
        return;
    tick();
    if (voicelet->time < 0)
        voicelet->time = int(m_clock.shownClock);
    if (m_currentNote) {
        const int sung = pitchClass(int(std::lround(frequencyToMidi(float(voicelet->pitch)))));
        voicelet->hit = sung == pitchClass(m_currentNote->pitch);
        emit voiceHeard(voicelet->player, voicelet->hit);
    }
    voicelet->pitch = 440.0 * std::pow(2.0, (markRow(voicelet->pitch) - 69.0) / 12.0);
    m_voicelets.append(voicelet);
}

void NotesWidget::paintEvent(QPaintEvent *)
{
    if (!m_track)
        return;
    ScopeTimer timer(QStringLiteral("NotesWidget::paintEvent()"), 10);
    tick();
    const double beat = m_clock.beat;
    m_playheadX = m_playheadFraction * width();

    QPainter painter(this);
    setSmoothRenderHints(&painter);
    m_visibleRect = rect().adjusted(0, -9999, 0, 9999).translated(int(notesStyle.beatWidth * beat - m_playheadX), height() / 2);

    m_visibleNotes.clear();
    m_visibleLow = 127;
    m_visibleHigh = 0;
    double centreSum = 0.0;
    for (const QSharedPointer<Note> &n : m_track->notes) {
        if (!drawnNote(*n))
            continue;
        const QRectF r = noteRect(*n);
        if (!r.intersects(m_visibleRect))
            continue;
        m_visibleNotes.append(n);
        m_visibleLow = std::min(m_visibleLow, n->pitch);
        m_visibleHigh = std::max(m_visibleHigh, n->pitch);
        centreSum += r.center().y();
    }
    m_visibleVoicelets.clear();
    for (const QSharedPointer<Voicelet> &v : m_voicelets)
        if (voiceletRect(*v).intersects(m_visibleRect))
            m_visibleVoicelets.append(v);

    // The rows' y follows the height; so does the centre, or the bars would leave the view after
    // a resize and drift back only slowly.
    m_centerY += height() - m_centerHeight;
    m_centerHeight = height();
    double target = m_centerY;
    if (!m_visibleNotes.isEmpty())
        target = centreSum / m_visibleNotes.size();
    else if (!m_track->notes.isEmpty())
        target = noteRect(*m_track->notes.first()).center().y();
    m_smoothing = 0.001 * m_smoothingTarget + 0.999 * m_smoothing;
    m_centerY = (1.0 - m_smoothing) * m_centerY + m_smoothing * target;
    m_barsRect = QRectF();
    const QPointF toView(m_playheadX - beat * notesStyle.beatWidth, height() / 2 - m_centerY);
    for (const QSharedPointer<Note> &n : std::as_const(m_visibleNotes))
        if (n->kind != QLatin1Char('F'))
            m_barsRect |= noteRect(*n).translated(toView);

    painter.save();
    painter.translate(0, height() / 2 - m_centerY);
    painter.setFont(notesGridStyle.font);
    // Wide enough for any pitches a track accepts.
    const qint64 base = 12 * qint64(m_track->octaveBase);
    for (qint64 p = m_visibleLow - base; p <= m_visibleHigh - base; ++p) {
        const QString label = noteName(int(std::min<qint64>(p, std::numeric_limits<int>::max())));
        const int w = notesGridStyle.fontMetrics().horizontalAdvance(label) + 2 * notesGridStyle.labelPadding;
        const double lineY = pitchY(double(p)) + notesStyle.rowHeight / 2 + notesStyle.verticalOffset;
        if (p % 12 == 0)
            painter.setPen(notesGridStyle.octavePen);
        else if (p % 6 == 0)
            painter.setPen(notesGridStyle.midPen);
        else
            painter.setPen(notesGridStyle.minorPen);
        painter.drawLine(QPointF(w, lineY), QPointF(width() - w, lineY));
        const QPointF labelAt(notesGridStyle.labelPadding, lineY - notesGridStyle.labelBaselineOffset + notesStyle.rowHeight / 2);
        painter.setPen(notesGridStyle.labelShadowPen);
        painter.drawText(labelAt, label);
        painter.setPen(notesGridStyle.labelPen);
        painter.drawText(labelAt - QPointF(1, 1), label);
    }

    painter.translate(m_playheadX - beat * notesStyle.beatWidth, 0);
    for (const QSharedPointer<Note> &n : m_visibleNotes) {
        const bool current = m_currentNote && m_currentNote->index == n->index;
        QRectF r = noteRect(*n);
        const QBrush *fill = &notesStyle.normalBrush, *textBrush = &notesStyle.normalTextBrush;
        const QPen *pen = &notesStyle.normalPen;
        const QFont *font = &notesStyle.normalFont;
        double radius = notesStyle.normalRadius;
        if (n->kind == QLatin1Char('*')) {
            fill = &notesStyle.goldenBrush;
            textBrush = &notesStyle.goldenTextBrush;
            pen = &notesStyle.goldenPen;
            font = &notesStyle.goldenFont;
            radius = notesStyle.goldenRadius;
        } else if (n->kind == QLatin1Char('F')) {
            fill = &notesStyle.freestyleBrush;
            textBrush = &notesStyle.freestyleTextBrush;
            pen = &notesStyle.freestylePen;
            font = &notesStyle.freestyleFont;
            radius = notesStyle.freestyleRadius;
            r.setTop(0);
            r.setHeight(height());
        }
        painter.setBrush(current ? QBrush(Qt::red) : *fill);
        painter.setPen(*pen);
        painter.setFont(*font);
        paintRoundedRect(painter, r, radius, radius);
        painter.setPen(pen->color().lighter(150));
        QRectF textRect = r.translated(notesStyle.rowHeight / 3, 0);
        painter.drawText(textRect, notesStyle.textAlignment, n->word);
        painter.setPen(textBrush->color());
        painter.drawText(textRect.translated(-1, -1), notesStyle.textAlignment, n->word);
    }
    // Marks are drawn from one pre-rendered square per player and kind: filling thousands of
    // gradients per frame would not keep up.
    if (m_markPixmaps[0][0].isNull()) {
        const int side = notesStyle.rowHeight;
        for (int hit = 0; hit < 2; ++hit)
            for (int player = 0; player < 4; ++player) {
                QPixmap square(side, side);
                square.fill(Qt::transparent);
                QPainter squarePainter(&square);
                squarePainter.setPen(Qt::NoPen);
                squarePainter.setBrush(hit ? *playerPalette.brushes.at(player) : *playerPalette.darkBrushes.at(player));
                squarePainter.drawRect(QRect(0, 0, side, side));
                m_markPixmaps[hit][player] = square;
            }
    }
    // Whole device pixels: each mark is a plain copy.
    const QTransform toDevice = painter.transform();
    painter.resetTransform();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const QSharedPointer<Voicelet> &v : m_visibleVoicelets)
        painter.drawPixmap(toDevice.map(voiceletRect(*v).topLeft()).toPoint(),
                           m_markPixmaps[v->hit ? 1 : 0][std::clamp(v->player, 0, 3)]);
    painter.restore();

    painter.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(QPointF(m_playheadX, 0), QPointF(m_playheadX, height()));
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(QPointF(m_playheadX, 0), QPointF(m_playheadX, height()));
    logFrameRate(m_frameCounter, roundNow());
}

void NotesWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        QApplication::quit();
    } else if (event->key() == Qt::Key_Enter) {
        gapSkip();
    } else {
        QWidget::keyPressEvent(event);
    }
}
