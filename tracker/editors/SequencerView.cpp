/*
 * Implements the sequencer editor's setup, song binding, geometry, track management, menus and
 * pointer input; the key bindings, row edits and clipboard are in SequencerViewKeys.cpp. setSong()
 * caches the song's sequencer and its Position, and most methods return early when either is
 * missing. layout() derives the character, cell and grid sizes from the theme font and margins,
 * and gutterWidth(), trackWidth(), rowHeight() and rowAt() build on those sizes.
 * moveCursorAbsolute() and moveCursorRelative() route each move through the sequencer's own cursor
 * move, and they emit cursorChanged only when that move succeeds. The add-track menu and dialog
 * rebuild their node lists from trackableNodes() each time they open.
 */
#include "tracker/editors/SequencerView.h"

#include "appkit/ShortcutDispatcher.h"
#include "tracker/editors/SelectNodeDialog.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/song/Entry.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/ViewTheme.h"

#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

// Typing the character at index i picks the node's pattern i: ten digits, then the lower-case
// letters, then the upper-case letters, 62 labels in all.
const QString patternKeyAlphabet =
    QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QString emptyEntryText = QString(2, QChar(0x00B7));
const QString sequenceMimeType = QStringLiteral("application/x-kelt-sequence");

// Traces four points from w to the right of the marker line to x 0 and back. Example: up and down
// give w 5 and y0 1, with points (5,1), (0,-4), (0,5) and (5,0). Neither gives w 6 and y0 1, which
// is a 6 by 1 bar from (6,1) to (0,1), (0,0) and (6,0).
QPainterPath markerPath(bool up, bool down)
{
    const double w = up && down ? 5 : 6;
    const double y0 = (down ? 0 : 1) + (up ? 1 : 0);
    QPainterPath path;
    path.moveTo(w, y0);
    path.lineTo(0, up ? y0 - w : y0);
    path.lineTo(0, down ? y0 + w - 1 : y0 - 1);
    path.lineTo(w, y0 - 1);
    return path;
}

const QPainterPath loopBeginMarkerPath = markerPath(true, true);
const QPainterPath sequenceEndMarkerPath = markerPath(true, false);
const QPainterPath sequenceBeginMarkerPath = markerPath(false, true);
const QPainterPath playPositionMarkerPath = markerPath(false, false);

// QFontMetrics has no default constructor, so it starts from the default font until layout()
// replaces it.
SequencerView::SequencerView() : QWidget(nullptr), fontMetrics(QFont())
{
    setObjectName(QStringLiteral("SequencerView"));
    // The dialog is parented to the view, so Qt deletes it along with the view.
    selectNodeDialog = new SelectNodeDialog(this);
    layout(QFont(), QMargins(), QMargins());
    // Both menus must exist before updateAddTrackMenu(), which uses addTrackMenu without checking
    // it.
    addTrackMenu = new QMenu(this);
    contextMenu = new QMenu(this);
    updateAddTrackMenu();
    initShortcuts();
    setFocusPolicy(Qt::StrongFocus);
}

// Defined here, where ShortcutDispatcher is a complete type, so the unique_ptr member can delete
// it.
SequencerView::~SequencerView() = default;

void SequencerView::setSong(const std::shared_ptr<Song> &newSong)
{
    if (verbose)
        qDebug() << "Set song to" << newSong.get() << "(Sequencer)";
    song = newSong;
    // The cached sequencer and position are cleared before the null check, so a null song leaves
    // nothing pointing into the previous song's sequencer.
    sequencer.reset();
    position = nullptr;
    if (!song)
        return;
    sequencer = song->sequencer();
    position = sequencer ? &sequencer->position : nullptr;
    // The geometry follows the new song's theme.
    if (song->theme)
        layout(song->theme->textFont2, song->theme->insetLarge, song->theme->insetLarge2);
    // The Position keeps the visible row count, which is the whole rows plus one partial row.
    if (position)
        position->scrollHeight = gridSize.height();
    update();
    // The add-track menu is rebuilt against the new song's graph.
    updateAddTrackMenu();
}

void SequencerView::setSettings(const std::shared_ptr<Settings> &store)
{
    settings = store;
}

void SequencerView::setTicksPerStep(int tps)
{
    // Without a Position there is nowhere to store the rate, so no signal is sent and no repaint
    // happens.
    if (!position)
        return;
    const int old = position->ticksPerStep;
    position->ticksPerStep = tps;
    // The step numbers are recomputed on every call, but the sequencer is marked changed only when
    // the rate really differs; the signal and the repaint happen in both cases.
    position->updateNumbers();
    if (old != tps && sequencer)
        sequencer->taint(QStringLiteral("setTicksPerStep"));
    emit ticksPerStepChanged(tps);
    update();
}

int SequencerView::gutterWidth() const
{
    // Example: margins of 4 and 4 with an 8-pixel character and gutterChars 8 give 4 + 64 + 4 = 72
    // pixels.
    return gutterMarginLeft + gutterChars * charSize.width() + gutterMarginRight;
}

int SequencerView::headerHeight() const
{
    return gutterMarginTop + charSize.height() + gutterMarginBottom;
}

int SequencerView::trackWidth() const
{
    return cellMarginLeft + trackChars * charSize.width() + cellMarginRight;
}

int SequencerView::rowHeight() const
{
    return cellMarginTop + charSize.height() + cellMarginBottom;
}

int SequencerView::ticksPerStep() const
{
    return position ? std::max(1, position->ticksPerStep) : 1;
}

qint64 SequencerView::cursorStep() const
{
    return position ? position->cursor.step() : 0;
}

qint64 SequencerView::cursorTick() const
{
    return position ? position->cursor.tick() : 0;
}

// Returns null when the cursor column is outside the track list, for example -1 after the last
// track was removed.
std::shared_ptr<SequencerTrack> SequencerView::currentTrack() const
{
    if (!sequencer || !position)
        return nullptr;
    const int column = position->cursorColumn;
    if (column < 0 || column >= sequencer->tracks.size())
        return nullptr;
    return sequencer->tracks.at(column);
}

void SequencerView::moveCursorRelative(int dStep, int dTrack)
{
    if (!sequencer || !position)
        return;
    // The sum is formed in 64 bits and clamped into int, so a large dTrack cannot overflow; the
    // sequencer decides the final column and step.
    const qint64 track = qint64(position->cursorColumn) + dTrack;
    moveCursorAbsolute(int(std::clamp<qint64>(track, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())),
                       cursorStep() + dStep);
}

void SequencerView::moveCursorAbsolute(int track, qint64 step)
{
    if (!sequencer)
        return;
    // Only a move the sequencer reports as made emits cursorChanged and repaints.
    if (sequencer->moveCursorAbsolute(track, step)) {
        emit cursorChanged();
        update();
    }
}

void SequencerView::beginSelection()
{
    // An active selection keeps its anchor, so repeated select keys grow the rectangle from its
    // first corner.
    if (selectionActive || !position)
        return;
    selectionAnchorStep = cursorStep();
    selectionAnchorTrack = position->cursorColumn;
    selectionActive = true;
}

// Orders anchor and cursor into a rectangle. Example: an anchor at step 8, track 3 and a cursor at
// step 2, track 1 give steps 2 to 8 and tracks 1 to 3. Tracks are not limited to the existing ones
// here; selectedCells() does that.
void SequencerView::selectionBounds(qint64 &firstStep, qint64 &lastStep, int &firstTrack, int &lastTrack) const
{
    const qint64 step = cursorStep();
    const int column = position ? position->cursorColumn : 0;
    firstStep = std::min(selectionAnchorStep, step);
    lastStep = std::max(selectionAnchorStep, step);
    firstTrack = std::min(selectionAnchorTrack, column);
    lastTrack = std::max(selectionAnchorTrack, column);
}

namespace {

// Compares the node each track's weak pointer still resolves to, so a track whose node is gone
// matches nothing.
bool hasTrack(const std::shared_ptr<Sequencer> &sequencer, const std::shared_ptr<kelt::Node> &node)
{
    if (!sequencer)
        return false;
    return std::any_of(sequencer->tracks.cbegin(), sequencer->tracks.cend(),
                       [&](const std::shared_ptr<SequencerTrack> &track) { return track && track->node.lock() == node; });
}

// The nodes a track can be added for: the song's own that have none yet, never a tap (a
// connection scope's node, which is no part of the song and is not saved with it).
QList<std::shared_ptr<kelt::Node>> trackableNodes(const std::shared_ptr<Song> &song)
{
    QList<std::shared_ptr<kelt::Node>> nodes;
    // Both lookups give null without a song, which leaves the list empty.
    const std::shared_ptr<Graph> graph = song ? song->graph() : nullptr;
    const std::shared_ptr<Sequencer> sequencer = song ? song->sequencer() : nullptr;
    if (graph)
        for (const std::shared_ptr<kelt::Node> &node : graph->nodes())
            if (node && !node->tap && !hasTrack(sequencer, node))
                nodes.append(node);
    return nodes;
}

} // namespace

void SequencerView::addTrack(const std::shared_ptr<kelt::Node> &node)
{
    // A node plays from one track: a second would fight the first over its rows.
    if (!song || !sequencer || !node || node->tap || hasTrack(sequencer, node))
        return;
    // Remembered so that showAddTrackMenu() can preselect the menu entry bearing this node's name.
    lastAddedNode = node;
    sequencer->addTrack(node);
    update();
}

void SequencerView::addTrackFromDialog()
{
    if (!song)
        return;
    // Offers the dialog again after each pick, so several tracks can be added in a row. The loop
    // ends when the user cancels, or when a later pass finds no node left.
    for (bool first = true;; first = false) {
        selectNodeDialog->setWindowTitle(QStringLiteral("Select Node to add"));
        // Only the nodes of the song's graph as it is now that have no track: a node of an
        // earlier song, or one deleted since, must not get one, nor one that has one already.
        const QList<std::shared_ptr<kelt::Node>> nodes = trackableNodes(song);
        // Once every node has its track there is nothing more to pick.
        if (nodes.isEmpty() && !first)
            return;
        // On the first pass the dialog opens even with an empty list and shows the placeholder
        // text set below.
        selectNodeDialog->setNodes(nodes);
        selectNodeDialog->ui.comboBoxNodes->setPlaceholderText(QStringLiteral("Every node has a track"));
        // exec() runs a nested event loop, so the song is checked again after it returns.
        const bool accepted = selectNodeDialog->exec() == QDialog::Accepted;
        const std::shared_ptr<kelt::Node> node = accepted ? selectNodeDialog->selectedNode() : nullptr;
        selectNodeDialog->setNodes({});
        if (!accepted || !song)
            return;
        addTrack(node);
    }
}

void SequencerView::updateAddTrackMenu()
{
    // Rebuilt from scratch on each call, so nodes added, removed or given tracks since the last
    // call are reflected.
    addTrackMenu->clear();
    addTrackMenu->addSection(QStringLiteral("Add Track"));
    if (!song)
        return;
    const std::shared_ptr<Graph> graph = song->graph();
    if (!graph) {
        qWarning() << "No graph in song";
        return;
    }
    for (const std::shared_ptr<kelt::Node> &node : trackableNodes(song)) {
        if (verbose)
            qDebug() << "node" << node->name << node->uniqueID;
        QAction *action = addTrackMenu->addAction(node->name);
        // Each action holds its node by shared pointer and goes through addTrack(), which refuses
        // the node again if it has gained a track in the meantime.
        connect(action, &QAction::triggered, this, [this, node] { addTrack(node); });
    }
}

void SequencerView::showAddTrackMenu()
{
    if (verbose)
        qDebug() << "New pattern";
    updateAddTrackMenu();
    QAction *found = nullptr;
    // The match is by displayed name, so when two nodes share a name the first one listed is
    // chosen.
    if (lastAddedNode) {
        for (QAction *action : addTrackMenu->actions()) {
            if (action->text() == lastAddedNode->name) {
                if (verbose)
                    qDebug() << "FOUND LAST SEL" << lastAddedNode->name << "vs." << action->text();
                found = action;
                break;
            }
        }
    }
    // The node added last has its track now and is seldom listed: the first one offered then.
    for (QAction *action : addTrackMenu->actions()) {
        if (found)
            break;
        if (action->isEnabled() && !action->isSeparator()) {
            if (verbose)
                qDebug() << "FOUND FIRST AVAILABLE" << action->text();
            found = action;
        }
    }
    if (verbose) {
        if (found)
            qDebug() << "WE HAVE SEL" << found->text();
        else
            qDebug() << "WE HAVE NO SEL";
    }
    if (found)
        addTrackMenu->setActiveAction(found);
    const QSize size = addTrackMenu->sizeHint();
    // Centers the popup on the pointer, using the menu's size hint.
    addTrackMenu->popup(QCursor::pos() - QPoint(size.width() / 2, size.height() / 2));
}

void SequencerView::moveTrack(int delta)
{
    if (!sequencer || !position)
        return;
    // The cursor follows the moved track by delta, but only when the sequencer reports that the
    // move was made.
    if (sequencer->moveTrack(position->cursorColumn, delta)) {
        position->cursorColumn += delta;
        emit cursorChanged();
        update();
    }
}

void SequencerView::removeTrack()
{
    if (!sequencer || !position)
        return;
    const int column = position->cursorColumn;
    if (column < 0 || column >= sequencer->tracks.size())
        return;
    sequencer->tracks.removeAt(column);
    sequencer->taint(QStringLiteral("removeTrack"));
    // The cursor stays in its column, or moves to the new last track.
    position->cursorColumn = std::min<int>(column, int(sequencer->tracks.size()) - 1);
    emit cursorChanged();
    update();
}

void SequencerView::enterPattern()
{
    const std::shared_ptr<SequencerTrack> track = currentTrack();
    if (!track)
        return;
    const std::shared_ptr<kelt::Node> node = track->node.lock();
    if (!node) {
        qWarning() << "Track has no node";
        return;
    }
    const qint64 tick = cursorTick();
    // A tick past the track's stored entries has no entry, so the destination then names only the
    // node.
    const std::shared_ptr<Entry> entry = tick >= 0 && tick < track->entries.size() ? track->entries.at(tick) : nullptr;
    if (entry && entry->pattern)
        emit navigate(QStringLiteral("pattern(") + node->uniqueID + QStringLiteral(",")
                      + entry->pattern->uniqueID + QStringLiteral(")"));
    else
        emit navigate(QStringLiteral("pattern(") + node->uniqueID + QStringLiteral(")"));
}

void SequencerView::updateContextMenu()
{
    contextMenu->clear();
    contextMenu->addSection(QStringLiteral("Sequencer"));
    const std::shared_ptr<SequencerTrack> track = currentTrack();
    const int column = position ? position->cursorColumn : -1;
    const int count = sequencer ? int(sequencer->tracks.size()) : 0;
    // Adds an item that shows its keys, carries the given enabled state and calls run when chosen.
    auto add = [this](const QString &text, const QKeySequence &keys, bool enabled, std::function<void()> run) {
        QAction *action = contextMenu->addAction(text);
        action->setShortcut(keys);
        // The key is the view's own binding; the menu only shows it.
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [run] { run(); });
        return action;
    };
    // Enabled only while some node of the song still lacks a track.
    add(QStringLiteral("&Add Track..."), QKeySequence(Qt::CTRL | Qt::Key_Plus), !trackableNodes(song).isEmpty(),
        [this] { addTrackFromDialog(); });
    add(QStringLiteral("&Remove Track"), QKeySequence(Qt::CTRL | Qt::Key_Minus), bool(track),
        [this] { removeTrack(); });
    // Left needs a column 1 or more; right needs a column below count - 1.
    add(QStringLiteral("Move Track &Left"), QKeySequence(Qt::CTRL | Qt::Key_Left), track && column >= 1,
        [this] { moveTrack(-1); });
    add(QStringLiteral("Move Track &Right"), QKeySequence(Qt::CTRL | Qt::Key_Right), track && column < count - 1,
        [this] { moveTrack(1); });
    contextMenu->addSeparator();
    add(QStringLiteral("&Edit Pattern"), QKeySequence(Qt::Key_Return), bool(track), [this] { enterPattern(); });
    contextMenu->addSeparator();
    add(QStringLiteral("&Erase Entry"), QKeySequence(Qt::Key_Period), bool(track), [this] { eraseEntry(false); });
    add(QStringLiteral("&Break Entry"), QKeySequence(Qt::Key_Comma), bool(track), [this] { breakEntry(false); });
    add(QStringLiteral("&Delete Row"), QKeySequence(Qt::Key_Delete), bool(track), [this] { deleteRow(); });
    add(QStringLiteral("&Insert Row"), QKeySequence(Qt::Key_Insert), bool(track), [this] { insertRow(); });
    contextMenu->addSeparator();
    // Wraps a Sequencer setter chosen by member pointer; the view repaints only when the setter
    // reports a change.
    auto marker = [this](bool (Sequencer::*set)()) {
        return [this, set] {
            if (sequencer && (sequencer.get()->*set)())
                update();
        };
    };
    add(QStringLiteral("Set Sequence &Begin"), QKeySequence(Qt::CTRL | Qt::Key_B), true,
        marker(&Sequencer::setSequenceBegin));
    add(QStringLiteral("Set Sequence &End"), QKeySequence(Qt::CTRL | Qt::Key_E), true,
        marker(&Sequencer::setSequenceEnd));
    add(QStringLiteral("Set &Loop Begin"), QKeySequence(Qt::CTRL | Qt::Key_L), true, marker(&Sequencer::setLoopBegin));
    contextMenu->addSeparator();
    add(QStringLiteral("Wide &Insert"), QKeySequence(Qt::CTRL | Qt::Key_I), true, [this] { wideInsert(); });
    add(QStringLiteral("Wide &Delete"), QKeySequence(Qt::CTRL | Qt::Key_D), true, [this] { wideDelete(); });

    const std::shared_ptr<kelt::Node> node = track ? track->node.lock() : nullptr;
    const std::shared_ptr<Processor> processor = node ? node->processor() : nullptr;
    // The unpause item appears only when the current track's node has an auto-paused processor.
    if (processor && processor->autoPaused) {
        contextMenu->addSeparator();
        QAction *unpause = contextMenu->addAction(QStringLiteral("&Unpause %1").arg(node->name));
        unpause->setToolTip(QStringLiteral("Node was auto-paused (peak: %1 ms)").arg(processor->peakMs, 0, 'f', 1));
        // The lambda holds the processor by shared pointer for as long as the action exists.
        // Clearing peakMs resets the reading that the tooltip reports.
        connect(unpause, &QAction::triggered, this, [this, processor] {
            processor->autoPaused = false;
            processor->peakMs = 0.0;
            update();
        });
    }
}

void SequencerView::layout(const QFont &textFont, const QMargins &gutter, const QMargins &cell)
{
    gutterMargins = gutter;
    gutterMarginLeft = gutter.left();
    gutterMarginRight = gutter.right();
    gutterMarginTop = gutter.top();
    gutterMarginBottom = gutter.bottom();
    cellMargins = cell;
    cellMarginLeft = cell.left();
    cellMarginRight = cell.right();
    cellMarginTop = cell.top();
    cellMarginBottom = cell.bottom();
    font = textFont;
    fontMetrics = QFontMetrics(font);
    // The width of M serves as the fixed character width of the grid.
    charSize = QSize(fontMetrics.horizontalAdvance(QLatin1Char('M')), fontMetrics.height());
    cellSize = QSize(charSize.width() + cellMarginLeft + cellMarginRight,
                     charSize.height() + cellMarginTop + cellMarginBottom);
    widgetSize = size();
    // Counts whole cells across, and whole cells plus one partly visible row down. Example: a 300
    // by 200 widget with 10 by 20 cells gives 30 by 11. A zero cell size gives 0 columns and 1 row
    // instead of a division by zero.
    gridSize = QSize(cellSize.width() > 0 ? widgetSize.width() / cellSize.width() : 0,
                     cellSize.height() > 0 ? widgetSize.height() / cellSize.height() + 1 : 1);
}

void SequencerView::resizeEvent(QResizeEvent *event)
{
    event->accept();
    if (!song)
        return;
    // A song without a theme falls back to the default theme's font and insets.
    const ViewTheme theme = song->theme ? *song->theme : ViewTheme::makeDefault();
    layout(theme.textFont2, theme.insetLarge, theme.insetLarge2);
    if (verbose)
        qDebug().nospace() << "resize c(" << charSize.width() << "x" << charSize.height() << ")"
                           << " w(" << widgetSize.width() << "x" << widgetSize.height() << ")"
                           << " m(" << cellSize.width() << "x" << cellSize.height() << ")"
                           << " g(" << gridSize.width() << "x" << gridSize.height() << ")";
    if (position) {
        position->scrollHeight = gridSize.height();
        // A zero move passes the current cursor back through the sequencer once the new scroll
        // height is in place.
        moveCursorRelative(0, 0);
    }
}

qint64 SequencerView::rowAt(int y) const
{
    // The pitch is headerHeight(), kept at 1 or more so the division below cannot be by zero.
    const int pitch = std::max(1, headerHeight());
    // The first pitch from the top is the heading, hence the -1. Example: pitch 20, y 45 and
    // scrollStep 10 give 2 + 10 - 1 = 11. A y inside the heading with no scroll gives -1, which is
    // clamped to 0.
    const qint64 row = qint64(std::floor(double(y) / pitch)) + (position ? position->scrollStep : 0) - 1;
    return std::max<qint64>(row, 0);
}

void SequencerView::mousePressEvent(QMouseEvent *event)
{
    if (!song)
        return;
    // Takes focus so that the key bindings act on this view.
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::RightButton) {
        updateContextMenu();
        const QSize size = contextMenu->sizeHint();
        // A right click rebuilds the menu for the current cursor and centers it on the pointer
        // without moving the cursor.
        contextMenu->popup(event->globalPosition().toPoint() - QPoint(size.width() / 2, size.height() / 2));
        event->accept();
        return;
    }
    const QPoint p = event->position().toPoint();
    const qint64 row = rowAt(p.y());
    if (p.x() >= gutterWidth()) {
        // Example: with a gutter of 72, a track width of 100 and x at 330, the track is 2. The
        // column is not clamped here; the sequencer decides.
        const int track = (p.x() - gutterWidth()) / std::max(1, trackWidth());
        if (verbose)
            qDebug() << "TRACK CLICKED" << track << row;
        selectionActive = false;
        update();
        moveCursorAbsolute(track, row);
        dragging = true;
        // The anchor is read back after the move, so it is the cell where the sequencer actually
        // put the cursor.
        selectionAnchorStep = cursorStep();
        selectionAnchorTrack = position ? position->cursorColumn : 0;
    } else {
        // A gutter click moves the play position to the first tick of the clicked step. Example:
        // row 5 at 4 ticks per step gives tick 20.
        const qint64 tick = row * ticksPerStep();
        if (verbose)
            qDebug() << "GUTTER CLICKED" << row << tick;
        selectionActive = false;
        update();
        if (sequencer && sequencer->movePlayPositionAbsolute(tick))
            update();
    }
    event->accept();
}

void SequencerView::mouseMoveEvent(QMouseEvent *event)
{
    if (!song || !dragging || !sequencer)
        return;
    const QPoint p = event->position().toPoint();
    if (p.x() < gutterWidth())
        return;
    const int count = int(sequencer->tracks.size());
    // Nothing to select in a sequencer without tracks.
    if (count == 0)
        return;
    const qint64 row = rowAt(p.y());
    // Unlike a press, a drag clamps the column to the existing tracks, 0 to count - 1.
    const int track = std::min(std::max((p.x() - gutterWidth()) / std::max(1, trackWidth()), 0), count - 1);
    // The selection starts only once the pointer leaves the anchor cell, so a plain click selects
    // nothing.
    if (row != selectionAnchorStep || track != selectionAnchorTrack)
        selectionActive = true;
    moveCursorAbsolute(track, row);
    event->accept();
}

void SequencerView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!song)
        return;
    dragging = false;
    event->accept();
}

void SequencerView::wheelEvent(QWheelEvent *event)
{
    if (!song)
        return;
    const QPoint eighths = event->angleDelta();
    // angleDelta is given in eighths of a degree, so a usual notch of 120 is 15 degrees, one step.
    // Deltas below 4 eighths round to zero degrees and leave the event unaccepted. Example: y 240
    // gives 30 degrees, which is 2 steps.
    const QPoint degrees(int(std::lround(eighths.x() / 8.0)), int(std::lround(eighths.y() / 8.0)));
    if (degrees.isNull())
        return;
    event->accept();
    const QPoint steps(int(std::lround(degrees.x() / 15.0)), int(std::lround(degrees.y() / 15.0)));
    if (verbose)
        qDebug() << "Wheel" << steps;
    // A positive y, wheel up, moves toward step 0, and horizontal scrolling moves across tracks.
    moveCursorRelative(-steps.y(), steps.x());
}

bool SequencerView::focusNextPrevChild(bool)
{
    // Returning false keeps Tab and Backtab from moving focus, so they reach keyPressEvent() and
    // the key bindings.
    return false;
}

void SequencerView::playPositionChanged(Position)
{
    // Playing moves the play marker, and may pause or wake a track's processor: repaint the
    // strip the marker leaves, the strip it enters and the track headings, not the whole view.
    if (!position || paintedPlayMarkerY == noMarkerY) {
        update();
        return;
    }
    const qint64 y = markerY(position->playPosCopy);
    update(QRect(0, 0, width(), rowHeight()));
    // A report that leaves the marker line in place repaints only the headings.
    if (y == paintedPlayMarkerY)
        return;
    update(markerBand(paintedPlayMarkerY));
    update(markerBand(y));
    // Recorded so the next report knows which strip to clear.
    paintedPlayMarkerY = y;
}
