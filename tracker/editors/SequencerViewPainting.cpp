// Drawing of the sequencer editor: the step gutter, the track columns with their cells, and the
// sequence, loop and play markers.
#include "tracker/editors/SequencerView.h"

#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/song/Entry.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/ViewTheme.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace {

// Returns the text of one cell: emptyEntryText for no entry, a tag for break and mute entries,
// otherwise the pattern's name, or "ERROR" when a pattern entry has no pattern.
QString entryText(const Entry *entry)
{
    if (!entry)
        return emptyEntryText;
    switch (entry->type) {
    case Entry::TypeBreak:
        return QStringLiteral("<break>");
    case Entry::TypeMute:
        return QStringLiteral("<mute>");
    default:
        return entry->pattern ? entry->pattern->name : QStringLiteral("ERROR");
    }
}

} // namespace

void SequencerView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // A moving play marker asks for a few thin strips: each is drawn on its own.
    const QRegion &region = event->region();
    // Every render call repeats the setup and the full background fill, so past four rectangles
    // one pass over the bounding rectangle of the region replaces a pass per strip.
    if (region.rectCount() > 4) {
        render(painter, event->rect());
        return;
    }
    for (const QRect &strip : region) {
        // Saving and restoring keeps one strip's clip from narrowing the next strip.
        painter.save();
        painter.setClipRect(strip);
        render(painter, strip);
        painter.restore();
    }
}

void SequencerView::render(QPainter &painter, const QRect &area)
{
    // Without a song nothing is drawn, not even the background.
    if (!song)
        return;
    // The theme is copied, so a song without a theme falls back to the default for this paint
    // only.
    const ViewTheme theme = song->theme ? *song->theme : ViewTheme::makeDefault();
    const QColor text = theme.lineColor;
    painter.setRenderHints(QPainter::RenderHints(theme.renderHints));
    painter.fillRect(rect(), theme.background);
    painter.setFont(font);
    painter.setPen(text);

    const int charW = charSize.width();
    const int charH = charSize.height();
    const int gutterW = gutterWidth();
    const int headerH = std::max(1, headerHeight());
    const int rowH = std::max(1, rowHeight());
    const int trackW = std::max(1, trackWidth());
    const int rows = gridSize.height();
    const int tps = ticksPerStep();
    const qint64 scroll = position ? position->scrollStep : 0;
    const qint64 cursorS = cursorStep();
    const int cursorColumn = position ? position->cursorColumn : -1;

    // Rows and columns that meet the area; the rest would be clipped away anyway.
    auto firstRow = [&](int top, int pitch) { return std::max((area.top() - top) / pitch - 1, 0); };
    // Both lambdas widen the range by one row on each side and clamp it to the grid; with top 19,
    // pitch 20 and an area from y 100 to 179, rows 3 to 9 are drawn.
    auto lastRow = [&](int top, int pitch) { return std::min((area.bottom() - top) / pitch + 1, rows - 1); };

    // Gutter heading.
    const QRect heading(0, 0, gutterW - 1, headerH);
    painter.drawText(heading, Qt::AlignCenter, QStringLiteral("Step"));
    painter.drawLine(heading.bottomLeft(), heading.bottomRight());

    // Gutter rows.
    const int gutterBottom = headerH - 1;
    if (area.left() < gutterW) {
        // Gutter rows are headerH tall and start under the heading, at y headerH - 1.
        for (int i = firstRow(gutterBottom, headerH); i <= lastRow(gutterBottom, headerH); ++i) {
            const qint64 s = scroll + i;
            const bool onCursor = s == cursorS;
            // Every 16th step gets the dark brush, every 4th the mid one, the rest the pale one,
            // each in its light variant on the cursor step; with scroll 10 and i 2, step 12 is a
            // mid row.
            const QBrush &brush = s % 16 == 0 ? (onCursor ? theme.darkCellBrushLight : theme.darkCellBrush)
                                  : s % 4 == 0 ? (onCursor ? theme.midCellBrushLight : theme.midCellBrush)
                                               : (onCursor ? theme.paleCellBrushLight : theme.paleCellBrush);
            const QRect row(0, gutterBottom + i * headerH, gutterW - 1, headerH);
            // Pale rows are left unfilled and show the background filled above.
            if (brush != theme.paleCellBrush)
                painter.fillRect(row, brush);
            // The label is the step's first tick, s * tps: step 12 at 6 ticks per step reads 72.
            painter.drawText(QRect(gutterMarginLeft, gutterMarginTop + gutterBottom + i * headerH, gutterChars * charW, charH),
                             Qt::AlignRight, QString::number(s * tps));
        }
    }
    // Drawn after the rows so their fills do not cover the gutter's right border.
    painter.drawLine(gutterW - 1, 0, gutterW - 1, height());

    // Track columns.
    const int cellBottom = rowH - 1;
    const qint64 begin = position ? position->sequenceBegin.step() : 0;
    const qint64 end = position ? position->sequenceEnd.step() : 0;
    const qint64 loop = position ? position->loopBegin.step() : 0;
    // These defaults form an empty range; they are replaced only while a selection is active.
    qint64 selFirstStep = 0;
    qint64 selLastStep = -1;
    int selFirstTrack = 0;
    int selLastTrack = -1;
    if (selectionActive)
        selectionBounds(selFirstStep, selLastStep, selFirstTrack, selLastTrack);
    // The list of track pointers is copied; without a sequencer there are no columns.
    const QList<std::shared_ptr<SequencerTrack>> tracks = sequencer ? sequencer->tracks : QList<std::shared_ptr<SequencerTrack>>();
    const int iFirst = firstRow(cellBottom, rowH);
    const int iLast = lastRow(cellBottom, rowH);
    int x = gutterW;
    for (int column = 0; column < tracks.size(); ++column, x += trackW) {
        // Columns run left to right from the gutter, so once one starts right of the area all
        // later ones do too; columns wholly left of it are skipped.
        if (x > area.right())
            break;
        if (x + trackW <= area.left())
            continue;
        const SequencerTrack &track = *tracks.at(column);
        const std::shared_ptr<kelt::Node> node = track.node.lock();
        const QRect head(x, 0, trackW, rowH);
        painter.setPen(text);
        // A track whose node is gone has an empty heading.
        if (node)
            painter.drawText(head, Qt::AlignCenter, node->name);
        const std::shared_ptr<Processor> processor = node ? node->processor() : nullptr;
        // An auto-paused processor shows as a red dot in the top-right corner of its heading; the
        // brush is cleared afterwards.
        if (processor && processor->autoPaused) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(Qt::red));
            painter.drawEllipse(QPointF(head.right() - 6, head.top() + 6), 4, 4);
            painter.setBrush(Qt::NoBrush);
        }
        for (int i = iFirst; i <= iLast; ++i) {
            const qint64 s = scroll + i;
            const qint64 t = s * tps;
            // Entries are indexed by tick, not step: step s reads entry s * tps, and ticks outside
            // the list show as empty cells.
            const Entry *entry = t >= 0 && t < track.entries.size() ? track.entries.at(t).get() : nullptr;
            const QRect cell(x, cellBottom + i * rowH, trackW, rowH);
            // The cursor outranks the selection, which outranks the sequence and loop tints; each
            // branch sets the pen the cell text then uses.
            if (s == cursorS && column == cursorColumn) {
                painter.fillRect(cell, Qt::black);
                painter.setPen(Qt::white);
            } else if (selectionActive && s >= selFirstStep && s <= selLastStep && column >= selFirstTrack
                       && column <= selLastTrack) {
                painter.fillRect(cell, Qt::white);
                painter.setPen(Qt::black);
            } else {
                // Steps outside [begin, end) get the green tint, steps before loop the blue one,
                // others no fill; with begin 0, end 64 and loop 16, steps 70, 8 and 20 get green,
                // blue and none.
                const QBrush &brush = s < begin || s >= end ? theme.greenTintBrush
                                      : s < loop            ? theme.blueTintBrush
                                                            : theme.paleCellBrush;
                if (brush != theme.paleCellBrush)
                    painter.fillRect(cell, brush);
                painter.setPen(text);
            }
            painter.drawText(QRect(x + cellMarginLeft, cellMarginTop + cellBottom + i * rowH, trackChars * charW, charH),
                             Qt::AlignLeft, entryText(entry));
        }
        // Borders and the heading line go on after the cells so the fills do not cover them, with
        // the pen reset from whatever the last cell set.
        painter.setPen(text);
        painter.drawLine(x + trackW - 1, 0, x + trackW - 1, height());
        painter.drawLine(head.bottomLeft(), head.bottomRight());
    }

    if (!position)
        return;
    const Position &p = *position;
    struct Marker {
        const Point &point;
        QPen pen;
        QBrush brush;
        bool up;
        bool down;
    };
    // Markers are drawn in this order, so the play marker lands on top; xRayMode swaps the theme
    // colours for fixed ones, and the up and down flags pick the shape in drawMarker.
    const Marker markers[] = {
        {p.loopBegin, xRayMode ? QPen(QColor(Qt::blue)) : theme.markDotPen, xRayMode ? QBrush(Qt::red) : theme.blueMarkBrush, true, true},
        {p.sequenceBegin, xRayMode ? QPen(QColor(Qt::green)) : theme.markPen, xRayMode ? QBrush(Qt::red) : theme.greenMarkBrush, false, true},
        {p.sequenceEnd, xRayMode ? QPen(QColor(Qt::green)) : theme.markPen2, xRayMode ? QBrush(Qt::red) : theme.greenMarkBrush2, true, false},
        {p.playPosCopy, xRayMode ? QPen(QColor(Qt::red)) : theme.linePen, xRayMode ? QBrush(Qt::red) : theme.redMarkBrush, false, false},
    };
    for (const Marker &m : markers) {
        painter.setPen(m.pen);
        drawMarker(painter, m.point, m.brush, m.up, m.down);
    }
    // The play marker's y is recorded only when the repainted area covers the whole widget.
    if (area.contains(rect()))
        paintedPlayMarkerY = markerY(p.playPosCopy);
}

// Gives the y of a point's line: the top edge of its step's cell plus the tick within the step
// scaled to rowH; with rowH 20, step 5, scroll 2, tick-in-step 3 and 6 ticks per step, 3*20/6 +
// 6*20 - 2*20 - 1 = 89, ten pixels below the cell top at 79.
qint64 SequencerView::markerY(const Point &point) const
{
    const int rowH = rowHeight();
    const qint64 step = point.step();
    const qint64 tick = point.tick();
    const qint64 pointTicksPerStep = std::max(1, point.ticksPerStep());
    // The tick within the step, tick % pointTicksPerStep written out, with the divisor held to at
    // least 1 above.
    const qint64 tickInStep = tick - (tick / pointTicksPerStep) * pointTicksPerStep;
    const qint64 scroll = position ? position->scrollStep : 0;
    return (tickInStep * rowH) / ticksPerStep() + (step + 1) * rowH - scroll * rowH - 1;
}

// Gives a full-width band reaching 8 pixels each side of a marker line, clamped to one pixel
// beyond the widget; y 100 gives rows 92 to 108, 17 pixels tall.
QRect SequencerView::markerBand(qint64 y) const
{
    // The shapes reach 6 pixels above and below their line; antialiasing one more.
    const qint64 top = std::clamp<qint64>(y - 8, -1, height() + 1);
    const qint64 bottom = std::clamp<qint64>(y + 8, -1, height() + 1);
    return QRect(0, int(top), width(), int(bottom - top + 1));
}

void SequencerView::drawMarker(QPainter &painter, const Point &point, const QBrush &brush, bool up, bool down)
{
    const int rowH = rowHeight();
    const qint64 y = markerY(point);
    // Above the first row nothing is drawn; below the widget nothing would show.
    if (y < rowH - 1 || y > height() + rowH)
        return;
    const int count = sequencer ? int(sequencer->tracks.size()) : 0;
    const int gutterW = gutterWidth();
    // The line runs from 8 pixels into the first track to 2 pixels short of the last track's right
    // edge.
    painter.drawLine(QPointF(gutterW + 8, y), QPointF(gutterW + trackWidth() * count - 2, y));
    // Both flags pick the loop-begin shape, up alone the sequence end, down alone the sequence
    // begin, neither the play position.
    const QPainterPath &shape = up && down ? loopBeginMarkerPath
                                : up       ? sequenceEndMarkerPath
                                : down     ? sequenceBeginMarkerPath
                                           : playPositionMarkerPath;
    // The shape's origin is put one pixel right of the gutter border, on the line.
    painter.fillPath(shape.translated(gutterW + 1, double(y)), brush);
}
