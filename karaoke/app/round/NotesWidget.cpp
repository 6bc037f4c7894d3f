#include "karaoke/app/round/NotesWidget.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/FrameTick.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/drawing/Painting.h"
#include "karaoke/library/ScopeTimer.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QHash>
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
    connect(&FrameTick::shared(), &FrameTick::tick, this, [this] {
        tick();
        if (!isVisible() || !m_track)
            return;
        // Only where the last frame drew and where this one draws: the video under the view
        // is not repainted beyond the notes' band.
        layoutFrame();
        update(m_paintedRect | m_frameRect);
    });
    // The notes' and the grid's fonts are loaded as the program starts, not in the first round.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Note sample;
            sample.kind = QLatin1Char(':');
            sample.word = QStringLiteral("la");
            noteSprite(sample, QSizeF(notesStyle.beatWidth, notesStyle.rowHeight), false, devicePixelRatioF());
            sample.kind = QLatin1Char('*');
            noteSprite(sample, QSizeF(notesStyle.beatWidth, notesStyle.rowHeight), false, devicePixelRatioF());
            labelFor(noteName(60), devicePixelRatioF());
        },
        Qt::QueuedConnection);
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
    m_frameRect = QRect();
    m_noteSprites.clear();
    if (m_track)
        m_centerY = pitchY(m_track->low);
    m_centerHeight = height();
    // The note of the last track is over: its assist tone must not sound on.
    if (m_currentNote) {
        m_currentNote.reset();
        emit note(nullptr);
    }
    update();
    // In an event of its own before the round's first paint pass.
    if (m_track)
        QMetaObject::invokeMethod(this, &NotesWidget::prepareSprites, Qt::QueuedConnection);
}

void NotesWidget::prepareSprites()
{
    if (!m_track)
        return;
    m_clock.advance(m_track.data());
    const qreal ratio = devicePixelRatioF();
    const qint64 base = 12 * qint64(m_track->octaveBase);
    int low = std::numeric_limits<int>::max();
    int high = std::numeric_limits<int>::min();
    // The notes whose bars cross the first screen, a few at a time: each call holds the window
    // thread no longer than a frame's usual work.
    const double left = m_clock.beat * notesStyle.beatWidth - m_playheadFraction * width();
    const double right = left + width();
    int made = 0;
    for (const QSharedPointer<Note> &n : std::as_const(m_track->notes)) {
        if (!drawnNote(*n))
            continue;
        low = std::min(low, n->pitch);
        high = std::max(high, n->pitch);
        const QRectF r = noteRect(*n);
        if (n->kind == QLatin1Char('F') || r.right() < left || r.left() > right)
            continue;
        const quint64 key = quint64(quint32(n->index)) << 1;
        if (m_noteSprites.contains(key))
            continue;
        if (made == 8) {
            QMetaObject::invokeMethod(this, &NotesWidget::prepareSprites, Qt::QueuedConnection);
            return;
        }
        m_noteSprites.insert(key, noteSprite(*n, r.size(), false, ratio));
        ++made;
    }
    if (made > 0) {
        QMetaObject::invokeMethod(this, &NotesWidget::prepareSprites, Qt::QueuedConnection);
        return;
    }
    // Then the labels of the song's range; a range beyond any voice's is left to the paints.
    if (low <= high && qint64(high) - qint64(low) <= 128)
        for (qint64 p = low - base; p <= high - base; ++p)
            labelFor(noteName(int(std::clamp<qint64>(p, std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max()))),
                     ratio);
}

const std::pair<QPixmap, int> &NotesWidget::labelFor(const QString &label, qreal ratio)
{
    auto known = m_labelSprites.find(label);
    if (known == m_labelSprites.end() || !qFuzzyCompare(known->first.devicePixelRatio(), ratio))
        known = m_labelSprites.insert(
            label, {labelSprite(label, ratio), notesGridStyle.fontMetrics().horizontalAdvance(label)});
    return *known;
}

const std::pair<QPixmap, int> &NotesWidget::rowLabel(qint64 row, qreal ratio)
{
    const qint64 last = m_rowLabelsFrom + qint64(m_rowLabels.size()) - 1;
    if (!qFuzzyCompare(m_rowLabelsRatio, ratio) || m_rowLabels.empty() || row < m_rowLabelsFrom || row > last) {
        // The rows kept grow to take this one in; a range beyond any voice's starts over.
        qint64 from = m_rowLabels.empty() || !qFuzzyCompare(m_rowLabelsRatio, ratio) ? row : std::min(row, m_rowLabelsFrom);
        qint64 to = m_rowLabels.empty() || !qFuzzyCompare(m_rowLabelsRatio, ratio) ? row : std::max(row, last);
        if (to - from > 256)
            from = to = row;
        std::vector<std::pair<QPixmap, int>> rows;
        rows.reserve(std::size_t(to - from + 1));
        for (qint64 p = from; p <= to; ++p)
            rows.push_back(labelFor(noteName(int(std::clamp<qint64>(p, std::numeric_limits<int>::min(),
                                                                     std::numeric_limits<int>::max()))),
                                    ratio));
        m_rowLabels = std::move(rows);
        m_rowLabelsFrom = from;
        m_rowLabelsRatio = ratio;
    }
    return m_rowLabels[std::size_t(row - m_rowLabelsFrom)];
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
    // Kept in time order, so a frame finds the marks in sight without looking at them all.
    const auto at = std::upper_bound(m_voicelets.begin(), m_voicelets.end(), voicelet->time,
                                     [](int time, const QSharedPointer<Voicelet> &v) { return time < v->time; });
    m_voicelets.insert(at, voicelet);
}

void NotesWidget::layoutFrame()
{
    tick();
    m_frameBeat = m_clock.beat;
    const double beat = m_frameBeat;
    m_playheadX = m_playheadFraction * width();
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
    auto first = m_voicelets.cbegin();
    auto last = m_voicelets.cend();
    if (m_track->bpm > 0.0) {
        // The times the view's width spans, a mark's width to spare on either side.
        const double msPerPixel = 60000.0 / (m_track->bpm * notesStyle.beatWidth);
        const double from = m_track->gap + (m_visibleRect.left() - notesStyle.rowHeight - 1) * msPerPixel;
        const double to = m_track->gap + (m_visibleRect.right() + notesStyle.rowHeight + 1) * msPerPixel;
        first = std::lower_bound(first, last, from,
                                 [](const QSharedPointer<Voicelet> &v, double time) { return v->time < time; });
        last = std::upper_bound(first, last, to,
                                [](double time, const QSharedPointer<Voicelet> &v) { return time < v->time; });
    }
    for (auto v = first; v != last; ++v)
        if (voiceletRect(**v).intersects(m_visibleRect))
            m_visibleVoicelets.append(*v);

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
    // Where this frame draws, besides the play line that stays in place: the grid's rows with
    // their labels, the notes with their words and the voice marks, with a row to spare for
    // text that runs over its bar.
    QRectF drawn;
    const qint64 base = 12 * qint64(m_track->octaveBase);
    if (m_visibleLow <= m_visibleHigh) {
        const double shift = height() / 2 - m_centerY + notesStyle.rowHeight / 2 + notesStyle.verticalOffset;
        const double top = pitchY(double(m_visibleHigh - base)) + shift;
        const double bottom = pitchY(double(m_visibleLow - base)) + shift;
        drawn = QRectF(0, top, width(), bottom - top);
    }
    for (const QSharedPointer<Note> &n : std::as_const(m_visibleNotes)) {
        QRectF r = noteRect(*n).translated(toView);
        if (n->kind == QLatin1Char('F')) {
            r.setTop(0);
            r.setHeight(height());
        } else {
            m_barsRect |= r;
        }
        drawn |= r;
    }
    for (const QSharedPointer<Voicelet> &v : std::as_const(m_visibleVoicelets))
        drawn |= voiceletRect(*v).translated(toView);
    const int spare = 2 * notesStyle.rowHeight;
    m_frameRect = drawn.isNull() ? QRect()
                                 : QRect(0, int(std::floor(drawn.top())) - spare, width(),
                                         int(std::ceil(drawn.height())) + 2 * spare)
                                       .intersected(rect());
}

void NotesWidget::drawNote(QPainter &painter, const Note &n, const QRectF &r, bool current)
{
    const QBrush *fill = &notesStyle.normalBrush, *textBrush = &notesStyle.normalTextBrush;
    const QPen *pen = &notesStyle.normalPen;
    const QFont *font = &notesStyle.normalFont;
    double radius = notesStyle.normalRadius;
    if (n.kind == QLatin1Char('*')) {
        fill = &notesStyle.goldenBrush;
        textBrush = &notesStyle.goldenTextBrush;
        pen = &notesStyle.goldenPen;
        font = &notesStyle.goldenFont;
        radius = notesStyle.goldenRadius;
    } else if (n.kind == QLatin1Char('F')) {
        fill = &notesStyle.freestyleBrush;
        textBrush = &notesStyle.freestyleTextBrush;
        pen = &notesStyle.freestylePen;
        font = &notesStyle.freestyleFont;
        radius = notesStyle.freestyleRadius;
    }
    painter.setBrush(current ? QBrush(Qt::red) : *fill);
    painter.setPen(*pen);
    painter.setFont(*font);
    paintRoundedRect(painter, r, radius, radius);
    painter.setPen(pen->color().lighter(150));
    QRectF textRect = r.translated(notesStyle.rowHeight / 3, 0);
    painter.drawText(textRect, notesStyle.textAlignment, n.word);
    painter.setPen(textBrush->color());
    painter.drawText(textRect.translated(-1, -1), notesStyle.textAlignment, n.word);
}

QPixmap NotesWidget::noteSprite(const Note &n, QSizeF bar, bool current, qreal ratio)
{
    const QFont &font = n.kind == QLatin1Char('*') ? notesStyle.goldenFont : notesStyle.normalFont;
    // The word may run past the bar's end.
    const qreal text = notesStyle.rowHeight / 3 + QFontMetricsF(font).horizontalAdvance(n.word) + 2;
    const QSizeF size(std::max(bar.width(), text) + 2 * spriteMargin, bar.height() + 2 * spriteMargin);
    QPixmap sprite((size * ratio).toSize());
    sprite.setDevicePixelRatio(ratio);
    sprite.fill(Qt::transparent);
    QPainter painter(&sprite);
    setSmoothRenderHints(&painter);
    drawNote(painter, n, QRectF(QPointF(spriteMargin, spriteMargin), bar), current);
    return sprite;
}

QPixmap NotesWidget::labelSprite(const QString &label, qreal ratio)
{
    const QFontMetrics &metrics = notesGridStyle.fontMetrics();
    const QSize size(metrics.horizontalAdvance(label) + 1 + 2 * spriteMargin, metrics.height() + 1 + 2 * spriteMargin);
    QPixmap sprite(size * ratio);
    sprite.setDevicePixelRatio(ratio);
    sprite.fill(Qt::transparent);
    QPainter painter(&sprite);
    setSmoothRenderHints(&painter);
    painter.setFont(notesGridStyle.font);
    // The shadow one pixel down and right of the label.
    const QPointF at(1 + spriteMargin, 1 + spriteMargin + metrics.ascent());
    painter.setPen(notesGridStyle.labelShadowPen);
    painter.drawText(at, label);
    painter.setPen(notesGridStyle.labelPen);
    painter.drawText(at - QPointF(1, 1), label);
    return sprite;
}

void NotesWidget::paintEvent(QPaintEvent *event)
{
    if (!m_track)
        return;
    ScopeTimer timer(QStringLiteral("NotesWidget::paintEvent()"), 10);
    // A paint of the whole view (a grab, a resize, the video under it) shows now; a part only
    // redraws the frame laid out last, so every part on screen shows the same frame.
    if (event->rect().contains(rect()) || m_frameRect.isNull())
        layoutFrame();
    m_paintedRect = m_frameRect;
    const double beat = m_frameBeat;

    QPainter painter(this);
    setSmoothRenderHints(&painter);

    painter.save();
    painter.translate(0, height() / 2 - m_centerY);
    // The grid on whole pixels: its lines filled bands, its labels from pictures made once, where
    // smoothed lines and text laid out at every frame would hold the window thread.
    const qreal ratio = devicePixelRatioF();
    const int shift = int(std::lround(height() / 2 - m_centerY));
    // Wide enough for any pitches a track accepts.
    const qint64 base = 12 * qint64(m_track->octaveBase);
    // Rows, bars and marks are placed on whole device pixels with no transform: the painter's
    // transform is reckoned once, not saved and restored for every row and bar.
    const QTransform toRows = painter.transform();
    painter.resetTransform();
    const int ascent = notesGridStyle.fontMetrics().ascent();
    for (qint64 p = m_visibleLow - base; p <= m_visibleHigh - base; ++p) {
        const std::pair<QPixmap, int> &known = rowLabel(p, ratio);
        const int w = known.second + 2 * notesGridStyle.labelPadding;
        const double lineY = pitchY(double(p)) + notesStyle.rowHeight / 2 + notesStyle.verticalOffset;
        const QPen &pen = p % 12 == 0 ? notesGridStyle.octavePen
                          : p % 6 == 0  ? notesGridStyle.midPen
                                        : notesGridStyle.minorPen;
        const int y = int(std::lround(lineY)) + shift;
        // A line as a filled band of the pen's width: the fastest way a translucent line of the
        // view's width is drawn.
        const int thick = std::max(1, int(std::lround(pen.widthF())));
        painter.fillRect(QRect(w, y - thick / 2, width() - 2 * w, thick), pen.color());
        // The text's baseline lies `labelAscent` down the picture.
        const int baseline = y - notesGridStyle.labelBaselineOffset + notesStyle.rowHeight / 2;
        painter.drawPixmap(QPoint(notesGridStyle.labelPadding - 1 - spriteMargin, baseline - 1 - spriteMargin - ascent),
                           known.first);
    }

    const QTransform toBars = QTransform(toRows).translate(m_playheadX - beat * notesStyle.beatWidth, 0);
    // Bars with their words are drawn from a picture made once per note (and again when it
    // becomes or stops being the current one), placed on whole device pixels: drawing rounded
    // bars and laying out text for every note at every frame would hold the window thread.
    QHash<quint64, QPixmap> kept;
    kept.reserve(m_visibleNotes.size());
    for (const QSharedPointer<Note> &n : std::as_const(m_visibleNotes)) {
        const bool current = m_currentNote && m_currentNote->index == n->index;
        QRectF r = noteRect(*n);
        if (n->kind == QLatin1Char('F')) {
            r.setTop(0);
            r.setHeight(height());
            painter.setTransform(toBars);
            drawNote(painter, *n, r, current);
            painter.resetTransform();
            continue;
        }
        const quint64 key = quint64(quint32(n->index)) << 1 | (current ? 1u : 0u);
        QPixmap sprite = m_noteSprites.value(key);
        if (sprite.isNull() || !qFuzzyCompare(sprite.devicePixelRatio(), ratio))
            sprite = noteSprite(*n, r.size(), current, ratio);
        kept.insert(key, sprite);
        // The note's plain picture stays while it is the current one: it shows again after.
        if (current) {
            const QPixmap plain = m_noteSprites.value(key & ~quint64(1));
            if (!plain.isNull())
                kept.insert(key & ~quint64(1), plain);
        }
        painter.drawPixmap(toBars.map(r.topLeft() - QPointF(spriteMargin, spriteMargin)).toPoint(), sprite);
    }
    m_noteSprites = std::move(kept);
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
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const QSharedPointer<Voicelet> &v : m_visibleVoicelets)
        painter.drawPixmap(toBars.map(voiceletRect(*v).topLeft()).toPoint(),
                           m_markPixmaps[v->hit ? 1 : 0][std::clamp(v->player, 0, 3)]);
    painter.restore();

    // The play line from a picture drawn once per height and place: stroking it smoothed over
    // the whole height at every paint would hold the window thread.
    const int lineHeight = int(std::ceil(height() * ratio));
    if (m_playLine.isNull() || m_playLineAt != m_playheadX || m_playLine.height() != lineHeight
        || !qFuzzyCompare(m_playLine.devicePixelRatio(), ratio)) {
        // A few device pixels either side of the line; the picture lies on whole device pixels,
        // the line at its own fraction within it.
        constexpr int side = 4;
        m_playLineX = int(std::floor(m_playheadX * ratio)) - side;
        m_playLine = QPixmap(2 * side + 1, std::max(1, lineHeight));
        m_playLine.fill(Qt::transparent);
        QPainter line(&m_playLine);
        setSmoothRenderHints(&line);
        line.scale(ratio, ratio);
        line.translate(-m_playLineX / ratio, 0);
        line.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        line.drawLine(QPointF(m_playheadX, 0), QPointF(m_playheadX, height()));
        line.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        line.drawLine(QPointF(m_playheadX, 0), QPointF(m_playheadX, height()));
        line.end();
        m_playLine.setDevicePixelRatio(ratio);
        m_playLineAt = m_playheadX;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // One exposed rectangle at a time: the line is as tall as the view (a plain copy on this
    // thread, with no wait for Qt's paint threads).
    const QPointF lineAt(m_playLineX / ratio, 0);
    drawInEachRect(painter, event->region(), [&] { painter.drawPixmap(lineAt, m_playLine); });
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
