/*
 * Implements the pattern editor widget: it shows one pattern of a node, moves a PatternCursor by
 * mouse, wheel and shortcuts, keeps a selection, and draws the play line. selectPattern binds
 * node, pattern and schema to the cursor and resets it. moveTick, moveDigit and moveColumnRelative
 * let the cursor clamp, adjust scrollTick so the row stays visible, then emit cursorChanged and
 * repaint. updateGeometryFrom derives character and row sizes from font and margins, which
 * hitTest, scrolling and playLineBand use. playPositionChanged converts the sequencer's play point
 * into a fractional row of this pattern and repaints only the bands the line leaves and enters.
 */
#include "tracker/editors/PatternView.h"

#include "appkit/ShortcutDispatcher.h"
#include "tracker/editors/PatternDialog.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/ViewTheme.h"

#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

PatternView::PatternView()
    : QWidget(nullptr), fontMetrics(QFont())
{
    setObjectName(QStringLiteral("PatternView"));
    patternDialog = new PatternDialog(this);
    baseOctave = 4;
    cursor = std::make_shared<PatternCursor>();
    // Zero margins until a resize applies the song's theme.
    updateGeometryFrom(QFont(), QMargins(), QMargins());
    contextMenu = new QMenu(this);
    updateContextMenu();
    initShortcuts();
    setFocusPolicy(Qt::StrongFocus);
}

PatternView::~PatternView() = default;

void PatternView::setSong(const std::shared_ptr<Song> &newSong)
{
    song = newSong;
    updateContextMenu();
}

Schema::Ptr PatternView::nodeSchema() const
{
    if (!node)
        return nullptr;
    // A node whose processor failed to load has no schema.
    const std::shared_ptr<Processor> processor = node->processor();
    return processor ? processor->schema() : nullptr;
}

ParameterSchema::Ptr PatternView::parameterOf(const Schema &schema, int valueIndex) const
{
    // Values are laid out as node parameters first, then lanes of track parameters: with n = 3, t
    // = 2 and 4 lanes, indices 3..10 are lanes and index 6 maps to track parameter (6 - 3) % 2 =
    // 1.
    const int n = int(schema.nodeParameters.size());
    const int t = int(schema.trackParameters.size());
    if (valueIndex < 0)
        return nullptr;
    if (valueIndex < n)
        return schema.nodeParameters.at(valueIndex);
    const int lanes = pattern ? pattern->lanes : 0;
    // Indices past the last lane give null; qint64 keeps lanes times t from overflowing.
    if (t < 1 || qint64(valueIndex) >= qint64(n) + qint64(lanes) * t)
        return nullptr;
    return schema.trackParameters.at((valueIndex - n) % t);
}

quint32 PatternView::valueAt(const Row &row, int valueIndex, const ParameterSchema::Ptr &parameter)
{
    if (valueIndex >= 0 && valueIndex < row.size())
        return row.at(valueIndex);
    // The player applies nothing past a row's end: the editor reads it as no change.
    return parameter ? parameter->neutral : 0;
}

void PatternView::taint(const QString &reason)
{
    if (song)
        song->taint(reason);
}

void PatternView::selectPattern(const QString &nodeId, const QString &patternId)
{
    if (!song)
        return;
    // Cleared first, so a failed node or pattern lookup leaves nothing from the previous
    // selection.
    cursor->schema.reset();
    pattern.reset();
    const std::shared_ptr<Graph> graph = song->graph();
    node = graph ? graph->nodeById(nodeId) : nullptr;
    if (node) {
        pattern = node->patternById(patternId);
        cursor->schema = nodeSchema();
        // A missing pattern falls back to 16 rows.
        cursor->tickCount = pattern ? pattern->length : 16;
    }
    // Keep the cursor inside what is shown now: a row past a shorter pattern's end would
    // otherwise take the next key and lengthen the pattern.
    cursor->refit();
    // Selection, mark and anchor are dropped, since they referred to the old pattern.
    selectionActive = false;
    markTick = -1;
    markValue = -1;
    selectionMode = 1;
    anchorSet = false;
    // Same-row moves return false in the cursor, but this still re-runs the scroll adjustment for
    // the refitted row.
    moveTick(cursor->tick);
    update();
    emit cursorChanged();
}

void PatternView::setBaseOctave(int octave)
{
    // Only octaves 0..9 are accepted; the signal fires only on an actual change.
    const int bounded = std::clamp(octave, 0, 9);
    if (bounded == baseOctave)
        return;
    baseOctave = bounded;
    emit baseOctaveChanged(baseOctave);
    update();
}

void PatternView::moveTick(int tick)
{
    const bool changed = cursor->moveTickAbsolute(tick);
    const int row = cursor->tick;
    // A row above the view scrolls it to the top. A row in the last two visible rows scrolls so it
    // sits two above the bottom: with 20 visible rows and row 25, scrollTick becomes 7.
    if (row < scrollTick)
        scrollTick = row;
    else if (row >= visibleRows + scrollTick - 2)
        scrollTick = std::max(0, row - visibleRows + 2);
    if (changed) {
        emit cursorChanged();
        update();
    }
}

void PatternView::moveDigit(int digit)
{
    if (cursor->moveDigitAbsolute(digit)) {
        emit cursorChanged();
        update();
    }
}

void PatternView::moveColumnRelative(int delta)
{
    if (!node)
        return;
    // Limited to columns 0..256; an unchanged target is not passed on.
    const int target = std::clamp(cursor->column + delta, 0, 256);
    if (target != cursor->column && cursor->moveColumnAbsolute(target)) {
        emit cursorChanged();
        update();
    }
}

int PatternView::columnOfValue(int valueIndex) const
{
    const Schema::Ptr schema = cursor->schema;
    if (!schema)
        return 0;
    const int n = int(schema->nodeParameters.size());
    const int t = int(schema->trackParameters.size());
    if (valueIndex < n || t < 1)
        return 0;
    // With n = 3 and t = 2, value index 6 lies in column (6 - 3) / 2 + 1 = 2.
    return (valueIndex - n) / t + 1;
}

void PatternView::selectedValueRange(int &first, int &last) const
{
    first = 0;
    last = 0;
    const Schema::Ptr schema = cursor->schema;
    if (!schema)
        return;
    const int n = int(schema->nodeParameters.size());
    const int t = int(schema->trackParameters.size());
    // Modes: 1 is the single first value, 2 the value range between first and last, 3 every value
    // of the first column, 4 every value of the row.
    switch (selectionMode) {
    case 1:
        first = last = selectionFirst;
        break;
    case 2:
        first = std::min(selectionFirst, selectionLast);
        last = std::max(selectionFirst, selectionLast);
        break;
    case 3:
        if (selectionFirstColumn == 0) {
            first = 0;
            last = n - 1;
        } else {
            // Lane columns start after the node values: with n = 3, t = 2 and column 2, the range
            // is 5..6.
            first = n + (selectionFirstColumn - 1) * t;
            last = first + t - 1;
        }
        break;
    case 4:
        first = 0;
        last = pattern ? n + t * pattern->lanes - 1 : 0;
        break;
    default:
        break;
    }
}

bool PatternView::isSelected(int tick, int valueIndex) const
{
    if (!selectionActive)
        return false;
    // Rows are inclusive at both ends, in either order.
    if (tick < std::min(selectionTop, selectionBottom) || tick > std::max(selectionTop, selectionBottom))
        return false;
    switch (selectionMode) {
    case 1:
        return valueIndex == selectionFirst;
    case 2: {
        int first = 0;
        int last = 0;
        selectedValueRange(first, last);
        return valueIndex >= first && valueIndex <= last;
    }
    case 3:
        return columnOfValue(valueIndex) == selectionFirstColumn;
    case 4:
        return true;
    default:
        return false;
    }
}

void PatternView::cycleSelectionMode()
{
    // Cycles 1, 2, 3, 4 and back to 1.
    selectionMode = selectionMode % 4 + 1;
}

void PatternView::extendSelection(int rows, int digits)
{
    // The first extension pins the anchor at the cursor and switches to range mode.
    if (!anchorSet) {
        anchorTick = cursor->tick;
        anchorValue = cursor->valueIndex;
        anchorColumn = cursor->column;
        anchorSet = true;
        selectionActive = true;
        selectionMode = 2;
    }
    if (rows != 0)
        moveTick(cursor->tick + rows);
    if (digits != 0)
        moveDigit(cursor->digit + digits);
    const int a = anchorTick;
    const int c = cursor->tick;
    // The cursor's current row is left out: from anchor row 5, moving down to 8 selects 5..7, and
    // moving up to 2 selects 3..5.
    if (c < a) {
        selectionTop = c + 1;
        selectionBottom = a;
    } else if (c > a) {
        selectionTop = a;
        selectionBottom = c - 1;
    } else {
        selectionTop = selectionBottom = a;
    }
    selectionFirst = std::min(anchorValue, cursor->valueIndex);
    selectionLast = std::max(anchorValue, cursor->valueIndex);
    selectionFirstColumn = columnOfValue(selectionFirst);
    selectionLastColumn = columnOfValue(selectionLast);
    update();
}

void PatternView::updateGeometryFrom(const QFont &textFont, const QMargins &tick, const QMargins &cell)
{
    tickMargins = tick;
    cellMargins = cell;
    font = textFont;
    fontMetrics = QFontMetrics(font);
    textCache.clear();
    xrayOverlays.clear();
    // The width of 'M' is used as the fixed width of every character cell.
    charWidth = fontMetrics.horizontalAdvance(QLatin1Char('M'));
    charHeight = fontMetrics.height();
    halfCharWidth = charWidth / 2;
    halfCharHeight = charHeight / 2;
    unitWidth = cellMargins.left() + charWidth + cellMargins.right();
    unitHeight = cellMargins.top() + charHeight + cellMargins.bottom();
    viewWidth = width();
    viewHeight = height();
    // One extra row counts a partly visible row at the bottom; a zero row height still gives 1.
    visibleRows = unitHeight > 0 ? viewHeight / unitHeight + 1 : 1;
}

void PatternView::resizeEvent(QResizeEvent *event)
{
    // Without a theme the geometry stays as it was and the event is not accepted.
    if (!song || !song->theme)
        return;
    const ViewTheme theme = *song->theme;
    updateGeometryFrom(theme.textFont, theme.insetLarge, theme.insetLarge2);
    // Moving to the current digit and tick again reapplies scrolling for the new number of visible
    // rows.
    moveDigit(cursor->digit);
    moveTick(cursor->tick);
    event->accept();
}

bool PatternView::focusNextPrevChild(bool)
{
    // Returning false keeps Tab and Backtab from moving focus out of the editor.
    return false;
}

void PatternView::hitTest(int x, int y, int &tick, int &digit) const
{
    const int h0 = tickMargins.top() + charHeight + tickMargins.bottom();
    const int w0 = tickMargins.left() + tickMargins.right() + tickColumnChars * charWidth;
    // One row height at the top comes before row scrollTick, hence the -1; a click there still
    // maps to row 0 or above.
    tick = std::max(0, (h0 > 0 ? y / h0 : 0) + scrollTick - 1);
    const Schema::Ptr schema = cursor->schema;
    // Clicks in the tick-number column, or with no schema, keep the current digit.
    if (x < w0 || !schema) {
        digit = cursor->digit;
        return;
    }
    auto fieldWidth = [&](const ParameterSchema::Ptr &p) {
        const int d = p ? valueTypeDigits(p->valueType) : 0;
        // Each field is its digits plus one character of spacing, inside the cell margins.
        return cellMargins.left() + (d + 1) * charWidth + cellMargins.right();
    };
    int edge = w0;
    int walked = 0;
    auto walk = [&](const ParameterList &list) {
        for (const ParameterSchema::Ptr &p : list) {
            edge += fieldWidth(p);
            if (edge > x)
                return true;
            walked += p ? valueTypeDigits(p->valueType) : 0;
        }
        return false;
    };
    // walked is the number of digits in fields wholly left of the click, so it is the first digit
    // of the field that was hit.
    if (walk(schema->nodeParameters)) {
        digit = walked;
        return;
    }
    // One character gap follows the node parameters and each lane.
    if (!schema->nodeParameters.isEmpty())
        edge += charWidth;
    if (pattern && !schema->trackParameters.isEmpty()) {
        for (int lane = 0; lane < pattern->lanes; ++lane) {
            if (walk(schema->trackParameters)) {
                digit = walked;
                return;
            }
            edge += charWidth;
        }
    }
    // Right of all fields, the cursor goes to the last digit.
    digit = std::max(0, walked - 1);
}

void PatternView::mousePressEvent(QMouseEvent *event)
{
    if (!song)
        return;
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::RightButton) {
        updateContextMenu();
        const QSize size = contextMenu->sizeHint();
        // The menu is centred on the pointer rather than opening at its corner.
        contextMenu->popup(event->globalPosition().toPoint() - QPoint(size.width() / 2, size.height() / 2));
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    int tick = 0;
    int digit = 0;
    const QPoint pos = event->position().toPoint();
    hitTest(pos.x(), pos.y(), tick, digit);
    // A left click drops any selection and sets the drag anchor at the clicked cell.
    selectionActive = false;
    markTick = -1;
    markValue = -1;
    anchorSet = false;
    selectionMode = 1;
    update();
    moveTick(tick);
    moveDigit(digit);
    dragging = true;
    anchorTick = cursor->tick;
    anchorValue = cursor->valueIndex;
    anchorColumn = cursor->column;
    event->accept();
}

void PatternView::mouseMoveEvent(QMouseEvent *event)
{
    if (!song || !dragging)
        return;
    int tick = 0;
    int digit = 0;
    const QPoint pos = event->position().toPoint();
    hitTest(pos.x(), pos.y(), tick, digit);
    moveTick(tick);
    moveDigit(digit);
    // Unlike keyboard extension, a drag selects both end rows inclusively.
    if (cursor->tick != anchorTick || cursor->valueIndex != anchorValue) {
        selectionActive = true;
        selectionMode = 2;
        selectionTop = std::min(anchorTick, cursor->tick);
        selectionBottom = std::max(anchorTick, cursor->tick);
        selectionFirst = std::min(anchorValue, cursor->valueIndex);
        selectionLast = std::max(anchorValue, cursor->valueIndex);
        selectionFirstColumn = columnOfValue(selectionFirst);
        selectionLastColumn = columnOfValue(selectionLast);
    }
    update();
    event->accept();
}

void PatternView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!song)
        return;
    dragging = false;
    event->accept();
}

void PatternView::wheelEvent(QWheelEvent *event)
{
    if (!song)
        return;
    const QPoint angle = event->angleDelta();
    // angleDelta is in eighths of a degree; one 15-degree notch is 120, giving 15 and then 1 step.
    const int vertical = int(std::lround(std::lround(angle.y() / 8.0) / 15.0));
    const int horizontal = int(std::lround(std::lround(angle.x() / 8.0) / 15.0));
    if (vertical == 0 && horizontal == 0) {
        event->accept();
        return;
    }
    if (vertical != 0) {
        // Wheel up gives a positive angle and moves the cursor up.
        moveTick(cursor->tick - vertical);
        if (pattern && pattern->length > 0) {
            const int d = -vertical;
            // At the last row, scrolling down still moves the view until half a page is left:
            // length 64 with 20 visible rows stops at scrollTick 54.
            if (d >= 1 && cursor->tick == pattern->length - 1)
                scrollTick = std::min(scrollTick + d, std::max(0, pattern->length - visibleRows / 2));
            else if (d < 0 && scrollTick > cursor->tick - visibleRows + 2)
                scrollTick = std::max(std::max(0, cursor->tick - visibleRows + 2), scrollTick + d);
        }
    }
    if (horizontal != 0)
        moveDigit(cursor->digit + horizontal);
    update();
    event->accept();
}

void PatternView::setPlayRowNone()
{
    if (playRow >= 0)
        movePlayRow(-1);
}

QRect PatternView::playLineBand(float row) const
{
    const float r = row - float(scrollTick);
    // Rows before zero or outside the visible rows give an empty rect, which movePlayRow never
    // repaints.
    if (row < 0 || r < 0 || r >= float(visibleRows))
        return QRect();
    const int h0 = tickMargins.top() + charHeight + tickMargins.bottom();
    // With a row height of 20, scrollTick 10 and row 12.5, r is 2.5 and y is 20 + 50 = 70.
    const int y = h0 + int(std::trunc(float(h0) * r));
    // The line is two pixels wide.
    return QRect(0, y - 2, width(), 5);
}

void PatternView::movePlayRow(float row)
{
    // The line moves about a row per tick while playing: repaint only where it was and is.
    const QRect before = playLineBand(playRow);
    const QRect after = playLineBand(row);
    playRow = row;
    // An unchanged band needs no repaint.
    if (before == after)
        return;
    if (!before.isEmpty())
        update(before);
    if (!after.isEmpty())
        update(after);
}

void PatternView::playPositionChanged(Position position)
{
    // The position passed in is not used; the sequencer's own position is read instead.
    Q_UNUSED(position);
    if (!pattern || !song) {
        setPlayRowNone();
        return;
    }
    const std::shared_ptr<Sequencer> sequencer = song->sequencer();
    if (!sequencer || !sequencer->position.playing) {
        setPlayRowNone();
        return;
    }
    const Position &pos = sequencer->position;
    const Point &play = pos.playPosCopy;
    const qint64 playTick = play.tick();
    // The first track whose entry at or before the play tick uses this pattern decides the row.
    for (const std::shared_ptr<SequencerTrack> &track : sequencer->tracks) {
        if (!track)
            continue;
        qint64 entryTick = 0;
        const std::shared_ptr<Entry> entry = track->entryAtOrBefore(playTick, &entryTick);
        if (!entry || entry->pattern != pattern)
            continue;
        const qint64 row = playTick - entryTick;
        const int perTick = play.samplesPerTick();
        const int ownPerTick = pos.samplesPerTick;
        // A tempo of 0 samples per tick has no fraction to show.
        if (pattern->length > 0 && row >= 0 && row < pattern->length && perTick > 0 && ownPerTick > 0) {
            // The fraction is the sample's offset in its tick: row 3 with sample 1000 at 64 per
            // tick gives 40/64, so 3.625.
            movePlayRow(float(row) + float(double(play.sample % perTick) / double(ownPerTick)));
        } else {
            setPlayRowNone();
        }
        return;
    }
    // No track is playing this pattern, so the line is hidden.
    setPlayRowNone();
}
