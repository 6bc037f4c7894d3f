/*
 * Draws the song's node graph and turns mouse, wheel and key input into graph edits. Press
 * handlers choose a mode (Moving, Panning, Lasso or Connecting). Move handlers update positions,
 * the pan offset or the selection for that mode, and release handlers commit the result and go
 * back to Idle. paintEvent reads the same mode to draw the rubber band or the lasso. Cable shapes
 * live in a CableSet: updateCables rebuilds them all, refreshCables rebuilds only those whose ends
 * moved, and zoom and pan map the existing points instead. Parameter windows are kept per node
 * identifier and the single scope window is made on first use; setSong closes or detaches both, so
 * neither outlives its song.
 */
#include "tracker/editors/NodeView.h"

#include "appkit/Utilities.h"
#include "tracker/editors/Cable.h"
#include "tracker/editors/CablePoint.h"
#include "tracker/editors/CableSet.h"
#include "tracker/editors/ConnectionScope.h"
#include "tracker/editors/ParameterView.h"
#include "tracker/editors/RenameDialog.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/song/Connection.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/ViewTheme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDebug>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <numbers>

namespace {

using NodePtr = std::shared_ptr<kelt::Node>;

// Margin in pixels on each side that fitNodesToRect leaves when zoom-to-fit frames the nodes.
constexpr double kFitMargin = 100.0;
// A right-click picks a connection only within 20 pixels of its straight line; comparing squared
// distances avoids a square root per connection.
constexpr double kConnectionReach2 = 400.0; // 20 squared
// Minimum gap between repaints while dragging, about one frame at 60 Hz. Node positions still
// change on every move event.
constexpr qint64 kMoveRepaintMs = 17;
// One wheel step up scales by 1.1 and one step down by 1 / 1.1, so a step up followed by a step
// down restores the positions.
constexpr double kWheelFactor = 1.1;
// Longer cables get longer segments, so zooming far out cannot make cables of millions of
// points.
constexpr int kMaxSegments = 1000;

// Built once on first use and used whenever the song carries no theme of its own.
const ViewTheme &fallbackTheme()
{
    static const ViewTheme theme = ViewTheme::makeDefault();
    return theme;
}

struct NodeColors {
    QColor fill;
    QColor outline;
};

// The colour family follows the processor's character, and the order of the tests matters. A node
// without a processor is red. An intrinsic node is sand even if it also has audio sides.
// Input-only nodes are sage, effects are rose and output-only nodes are slate. Selected nodes take
// the Light variants.
NodeColors nodeColors(const kelt::Node &node, const ViewTheme &t)
{
    const bool on = node.selected;
    const std::shared_ptr<Processor> processor = node.processor();
    if (!processor)
        return {on ? t.redLight : t.redColor, on ? t.redDarkLight : t.redDark};
    const ProcessorCharacter &c = processor->character();
    if (c.intrinsicToSong)
        return {on ? t.sandLight : t.sandColor, on ? t.sandDarkLight : t.sandDark};
    if (c.takesAudioInput && !c.givesAudioOutput)
        return {on ? t.sageLight : t.sageColor, on ? t.sageDarkLight : t.sageDark};
    if (c.takesAudioInput && c.givesAudioOutput)
        return {on ? t.roseLight : t.roseColor, on ? t.roseDarkLight : t.roseDark};
    if (c.givesAudioOutput)
        return {on ? t.slateLight : t.slateColor, on ? t.slateDarkLight : t.slateDark};
    // A node with neither audio side that is not intrinsic stays plain sand even while selected.
    return {t.sandColor, t.sandDark};
}

// The node's name centred in a transparent picture of its box's size, with its M and S badges
// in the top-left corner while it is muted or soloed.
QPixmap renderLabel(const kelt::Node &node)
{
    const QSize size = node.size.toSize();
    // A zero-size node still gets a valid 1 x 1 image.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QRect bounds = painter.fontMetrics().boundingRect(node.name);
    // The text's centre sits one pixel up and to the left of the box's centre.
    bounds.moveCenter(QPoint(int(size.width() * 0.5 - 1), int(size.height() * 0.5 - 1)));
    painter.drawText(bounds, Qt::AlignCenter, node.name);
    const int margin = 2;
    if (node.mute)
        painter.drawPixmap(margin, margin, node.muteBadge.bold);
    // The solo badge always takes the second slot, leaving the mute slot empty when the node is
    // not muted.
    if (node.solo)
        painter.drawPixmap(2 * margin + node.badgeSize, margin, node.soloBadge.bold);
    painter.end();
    return QPixmap::fromImage(image);
}

// The dotted pens' look (2 wide, dashes of 4 with gaps of 2, as Qt strokes them) drawn as 2 x 2
// squares without antialiasing: Qt's dash stroker takes tens of milliseconds for the cables of
// a large graph, filling aligned squares a fraction of one.
class DotBatch {
public:
    // One dash plus one gap: 4 + 2 = 6. Each dash is drawn as two 2 x 2 squares centred at its
    // start and 2 further on, which together cover 4 pixels along the line.
    static constexpr double period = 6.0;

    // Dots along the polyline, the pattern running on across its corners.
    void addPolyline(const QPointF *points, qsizetype count)
    {
        // next and walked carry over from segment to segment, so the pattern continues around
        // corners. Example: after a first segment of length 10, dashes start at 0 and 6 and next
        // becomes 12. The next segment then gets its first dash 2 units in.
        double next = 0.0; // arc length of the next dash's start
        double walked = 0.0;
        for (qsizetype i = 0; i + 1 < count; ++i) {
            const QPointF a = points[i];
            const QPointF d = points[i + 1] - a;
            const double length = std::hypot(d.x(), d.y());
            // Zero-length or non-finite segments are skipped without adding to walked, so the
            // pattern is unchanged by them.
            if (!(length > 0.0) || !std::isfinite(length))
                continue;
            const QPointF unit = d / length;
            // A dash starting exactly at the segment's end is drawn here, and next has already
            // moved past it when the following segment begins, so it is not drawn twice.
            for (; next <= walked + length; next += period) {
                const QPointF at = a + unit * (next - walked);
                addSquare(at);
                addSquare(at + unit * 2.0);
            }
            walked += length;
        }
    }
    void draw(QPainter &painter, const QColor &colour)
    {
        // The squares are cleared even when nothing was drawn, so one batch can be filled and
        // drawn again.
        if (!squares.empty()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawRects(squares.data(), int(squares.size()));
        }
        squares.clear();
    }

private:
    // The centre is rounded to the top-left of a 2 x 2 square. Points beyond one million pixels
    // are dropped so that the conversion to int stays in range.
    void addSquare(QPointF centre)
    {
        if (std::abs(centre.x()) < 1e6 && std::abs(centre.y()) < 1e6)
            squares.emplace_back(int(std::lround(centre.x() - 1.0)), int(std::lround(centre.y() - 1.0)), 2, 2);
    }
    std::vector<QRect> squares;
};

double squaredDistanceToSegment(QPointF p, QPointF a, QPointF b)
{
    // A degenerate segment would divide by zero below, so it is measured as a point.
    if (a == b) {
        const QPointF d = p - a;
        return QPointF::dotProduct(d, d);
    }
    const QPointF ab = b - a;
    // u is the projection of p onto the line, clamped to the segment. Example: p (5, 5), a (0, 0),
    // b (10, 0) gives u = 50 / 100 = 0.5, a closest point of (5, 0) and a squared distance of 25.
    const double u = std::clamp(QPointF::dotProduct(p - a, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0);
    const QPointF d = p - (a + u * ab);
    return QPointF::dotProduct(d, d);
}

} // namespace

NodeView::NodeView()
    : QWidget(nullptr), shortcuts(QStringLiteral("node_graph"))
{
    // The menus and the dialog are parented to the view, so Qt deletes them with it.
    addNodeMenu = new QMenu(this);
    nodeMenu = new QMenu(this);
    nodeMenu->setToolTipsVisible(true);
    connectionMenu = new QMenu(this);
    nameDialog = new RenameDialog(this);
    cables = std::make_shared<CableSet>();
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // With no song yet this only empties the menu.
    updateAddNodeMenu();

    // Zoom-to-fit and auto-arrange both use the view's own rectangle in widget coordinates.
    shortcuts.bind(QStringLiteral("node.zoom_fit"), [this] { zoomToFit(QRectF(0, 0, width(), height())); });
    shortcuts.bind(QStringLiteral("node.auto_arrange"), [this] { autoArrange(QRectF(0, 0, width(), height())); });
    shortcuts.bind(QStringLiteral("node.arrange_by_type"), [this] { arrangeByType(); });
    shortcuts.bind(QStringLiteral("node.toggle_xray"), [this] {
        xray = !xray;
        update();
    });
}

NodeView::~NodeView()
{
    // The map holds the windows by shared pointer; each one is closed explicitly so none stays on
    // screen after the view is gone.
    for (const std::shared_ptr<ParameterView> &window : std::as_const(parameterWindows))
        if (window)
            window->close();
}

void NodeView::setSong(const std::shared_ptr<Song> &newSong)
{
    // The scope goes first, while its connection can still reach the old song and remove the tap
    // from it.
    if (connectionScope)
        connectionScope->detach();
    // Nothing of the previous song may outlive it here: its windows would drive processors no
    // plan runs.
    const QStringList ids = parameterWindows.keys();
    for (const QString &id : ids)
        closeParameterWindow(id);
    // Flags are cleared on the old nodes before the list is dropped; otherwise those nodes would
    // stay marked as selected.
    deselectAll();
    selection.clear();
    pressedNode.reset();
    targetNode.reset();
    mode = Idle;
    pan = QPointF(0, 0);
    moveThrottle.invalidate();
    // A fresh set, so no cable of the old graph survives into the new one.
    cables = std::make_shared<CableSet>();

    song = newSong;
    update();
    if (song)
        updateAddNodeMenu();
}

void NodeView::zoomToFit(QRectF area)
{
    if (!song || !song->graph())
        return;
    const std::shared_ptr<Graph> graph = song->graph();
    const QList<NodePtr> nodes = graph->nodes();
    // An empty graph is not fitted, but the cables are still rebuilt.
    if (!nodes.isEmpty())
        graph->fitNodesToRect(area, QMarginsF(kFitMargin, kFitMargin, kFitMargin, kFitMargin), nodes);
    updateCables();
    update();
}

void NodeView::autoArrange(QRectF area)
{
    if (!song || !song->graph())
        return;
    song->graph()->autoArrange(area);
    updateCables();
    update();
}

void NodeView::arrangeByType()
{
    if (!song || !song->graph())
        return;
    const std::shared_ptr<Graph> graph = song->graph();
    qDebug() << "autoArrangeByType";
    struct Row {
        double factor;
        const char *label;
        double x;
    };
    // Each row has a factor handed to placeInRow as the cursor's y, and its own running x.
    // Generators go in row 0, effects in row 1, input-only nodes in row 3, and everything else in
    // row 2.
    Row rows[4] = {{-2, "     input", 0.0}, {-1, "    effect", 0.0}, {0, "   outlier", 0.0}, {1, "    output", 0.0}};
    for (const NodePtr &node : graph->nodes()) {
        if (!node)
            continue;
        int row = 2; // no processor, or neither audio side
        if (const std::shared_ptr<Processor> processor = node->processor()) {
            const ProcessorCharacter &c = processor->character();
            if (c.givesAudioOutput && !c.takesAudioInput)
                row = 0;
            else if (c.givesAudioOutput && c.takesAudioInput)
                row = 1;
            else if (c.takesAudioInput)
                row = 3;
        }
        qDebug().noquote() << rows[row].label << node->name;
        QPointF cursor(rows[row].x, rows[row].factor);
        // placeInRow places the node from the cursor and moves the cursor on. The row keeps the
        // new x for its next node, so each row fills left to right on its own.
        graph->placeInRow(cursor, node);
        rows[row].x = cursor.x();
    }
    // The rows start at x 0 and reach above y 0: all of them into view.
    placeInsideView(graph->nodes());
    updateCables();
    update();
}

void NodeView::placeInsideView(const QList<NodePtr> &nodes)
{
    // The box of all node centres is fitted into the view, shrinking only when it does not fit and
    // never growing.
    constexpr double margin = 10.0;
    double halfWidth = 0.0;
    double halfHeight = 0.0;
    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    for (const NodePtr &node : nodes) {
        if (!node)
            continue;
        // The largest half-size of any node is used as the border for all of them, so even the
        // biggest node stays whole.
        halfWidth = std::max(halfWidth, node->size.width() / 2.0);
        halfHeight = std::max(halfHeight, node->size.height() / 2.0);
        minX = std::min(minX, node->pos.x());
        maxX = std::max(maxX, node->pos.x());
        minY = std::min(minY, node->pos.y());
        maxY = std::max(maxY, node->pos.y());
    }
    // No non-null node was seen, so there is nothing to place.
    if (minX > maxX)
        return;
    // Where a centre may lie so that its node is whole inside the view.
    const QRectF inner = QRectF(0, 0, width(), height())
                             .adjusted(halfWidth + margin, halfHeight + margin, -halfWidth - margin,
                                       -halfHeight - margin);
    // The scale is 1 when the span fits or is zero, as with a single node. A negative room gives
    // 0, which stacks every centre on the view's centre.
    const auto scaleFor = [](double span, double room) {
        return span > 0.0 && span > room ? std::max(room, 0.0) / span : 1.0;
    };
    // The smaller of the two factors keeps the proportions. Example: in an 800 x 600 view with 100
    // x 40 nodes, inner spans 680 x 540, so centres spread over 1360 in x get a scale of 0.5.
    const double scale = std::min(scaleFor(maxX - minX, inner.width()), scaleFor(maxY - minY, inner.height()));
    const QPointF from((minX + maxX) / 2.0, (minY + maxY) / 2.0);
    // An inner rectangle turned inside out, in a view smaller than one node plus its margins,
    // falls back to the view's centre.
    const QPointF to = inner.isValid() ? inner.center() : QRectF(0, 0, width(), height()).center();
    for (const NodePtr &node : nodes)
        if (node)
            node->setPos((node->pos - from) * scale + to);
}

std::shared_ptr<Cable> NodeView::buildCable(const std::shared_ptr<Connection> &connection) const
{
    if (!connection || !connection->from || !connection->to)
        return nullptr;
    const QPointF from = connection->from->pos;
    const QPointF to = connection->to->pos;
    const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
    // Coincident nodes (and positions out of range) keep the cable they had.
    if (from == to || !(length >= 0.01) || !std::isfinite(length))
        return nullptr;
    // There is one segment per segmentLength of distance, clamped to 1 through 1000. Example: a
    // length of 250 with a segmentLength of 10 gives 25 segments and 26 points.
    const int segments = int(std::clamp(std::floor(length / cables->segmentLength), 1.0, double(kMaxSegments)));

    auto cable = std::make_shared<Cable>();
    cable->connection = connection;
    // The cable and its connection point at each other.
    connection->cable = cable;
    cable->points.reserve(segments + 1);
    for (int i = 0; i <= segments; ++i) {
        const double t = double(i) / double(segments);
        auto point = std::make_shared<CablePoint>();
        point->position = from * (1.0 - t) + to * t;
        // The weight is (1 - cos 2πt) / 2: 0 at both ends, 0.5 at the quarters and 1 at the
        // middle.
        point->weight = 1.0 - (std::cos(2.0 * std::numbers::pi * t) + 1.0) / 2.0;
        cable->points.append(point);
    }
    // A stale connection is one paintEvent draws as a straight line and refreshCables does not
    // treat as fitting.
    connection->cableStale = true;
    return cable;
}

void NodeView::updateCables()
{
    if (!song || !song->graph())
        return;
    const std::shared_ptr<Graph> graph = song->graph();
    cables->graph = graph;
    cables->cables.clear();
    // The connection list is copied, so the loop runs over a fixed list.
    const QList<Graph::ConnectionPtr> connections = graph->connections;
    for (const Graph::ConnectionPtr &connection : connections)
        if (const std::shared_ptr<Cable> cable = buildCable(connection))
            cables->cables.append(cable);
    // Every cable is relaxed, not only new ones, since all were just rebuilt.
    cables->relax(1.0);
}

void NodeView::refreshCables()
{
    if (!song || !song->graph())
        return;
    const std::shared_ptr<Graph> graph = song->graph();
    cables->graph = graph;
    QList<std::shared_ptr<Cable>> kept;
    QList<std::shared_ptr<Cable>> rebuilt;
    const QList<Graph::ConnectionPtr> connections = graph->connections;
    for (const Graph::ConnectionPtr &connection : connections) {
        if (!connection || !connection->from || !connection->to)
            continue;
        const std::shared_ptr<Cable> &cable = connection->cable;
        // A cable is kept only if it is not stale and its end points match the node positions
        // exactly, so any movement of either node forces a rebuild.
        const bool fits = cable && !connection->cableStale && cable->points.size() >= 2 && cable->points.first()
                          && cable->points.last() && cable->points.first()->position == connection->from->pos
                          && cable->points.last()->position == connection->to->pos;
        if (fits) {
            kept.append(cable);
        } else if (const std::shared_ptr<Cable> made = buildCable(connection)) {
            kept.append(made);
            rebuilt.append(made);
        }
    }
    // The set holds the cables of the graph's connections only, in the graph's order.
    cables->cables = kept;
    // Only the cables just built are relaxed; kept cables keep their settled shape.
    if (!rebuilt.isEmpty())
        cables->relax(1.0, rebuilt);
}

void NodeView::updateAddNodeMenu()
{
    // The submenus are found before clear, which removes only actions. The submenu objects are
    // children of the menu and are deleted here explicitly.
    const QList<QMenu *> submenus = addNodeMenu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
    addNodeMenu->clear();
    qDeleteAll(submenus);
    if (!song)
        return;
    const ProcessorFactory &factory = ProcessorFactory::instance();
    QStringList generators, effects, utilities;
    for (const QString &typeID : factory.typeIDs()) {
        const ProcessorCharacter *c = factory.character(typeID);
        if (!c || !c->userCreatable || !c->userVisible)
            continue;
        // Types with both audio sides are effects and output-only types are generators. Everything
        // else, input-only types included, goes under Utility.
        if (c->takesAudioInput && c->givesAudioOutput)
            effects << typeID;
        else if (c->givesAudioOutput)
            generators << typeID;
        else
            utilities << typeID;
    }
    const std::pair<const char *, QStringList *> groups[] = {
        {QT_TR_NOOP("Generators"), &generators}, {QT_TR_NOOP("Effects"), &effects}, {QT_TR_NOOP("Utility"), &utilities}};
    for (const auto &[title, list] : groups) {
        if (list->isEmpty())
            continue;
        // A case-sensitive sort, so names beginning with upper-case letters come before lower-case
        // ones.
        list->sort(Qt::CaseSensitive);
        QMenu *submenu = addNodeMenu->addMenu(tr(title));
        for (const QString &typeID : std::as_const(*list)) {
            QAction *action = submenu->addAction(typeID);
            // The node lands under the cursor at the moment the entry is chosen, mapped into view
            // coordinates.
            connect(action, &QAction::triggered, this,
                    [this, typeID] { addNode(QPointF(mapFromGlobal(QCursor::pos())), typeID); });
        }
    }
}

void NodeView::addNode(QPointF pos, QString name)
{
    // The type identifier doubles as the node's name; an unknown type adds nothing.
    if (!song || !song->graph() || !ProcessorFactory::instance().character(name))
        return;
    auto node = std::make_shared<kelt::Node>(song, name, name, pos);
    const std::shared_ptr<Sequencer> sequencer = song->sequencer();
    // The first pattern gets ticksPerStep rows, or 16 without a sequencer.
    const int rows = sequencer ? sequencer->position.ticksPerStep : 16;
    node->addPattern(std::make_shared<Pattern>(QStringLiteral("00"), node, rows));
    song->graph()->addNode(node);
    const std::shared_ptr<Processor> processor = node->processor();
    // Only nodes that give audio output get a sequencer track.
    if (sequencer && processor && processor->character().givesAudioOutput)
        sequencer->addTrack(node);
    refreshCables();
    update();
    emit updatePatterns();
}

void NodeView::renameNode(const NodePtr &node)
{
    if (!node)
        return;
    nameDialog->name = node->name;
    nameDialog->ui.lineEditName->setText(node->name);
    nameDialog->ui.lineEditName->selectAll();
    // The dialog runs modally and stores the accepted text in its name field.
    if (nameDialog->exec() != QDialog::Accepted)
        return;
    qDebug() << "Changed name from:" << node->name << " --> " << nameDialog->name;
    node->setName(nameDialog->name);
    update();
}

void NodeView::setNodeMute(const NodePtr &node, bool on)
{
    if (node)
        node->setMute(on);
    update();
}

void NodeView::setNodeSolo(const NodePtr &node, bool on)
{
    if (node)
        node->setSolo(on);
    update();
}

void NodeView::unpauseNode(const NodePtr &node)
{
    if (node && node->processor())
        node->processor()->unpause();
    update();
}

void NodeView::deleteNode(const NodePtr &node)
{
    if (!node || !song)
        return;
    const std::shared_ptr<Graph> graph = song->graph();
    // The scope's tap is removed through detach, which also keeps the song's changed mark and
    // forgets the tap. Any other node leaves the graph directly.
    if (connectionScope && connectionScope->scopeNode == node)
        connectionScope->detach();
    else if (graph)
        graph->removeNode(node);

    // Every track bound to the node goes with it.
    if (const std::shared_ptr<Sequencer> sequencer = song->sequencer()) {
        bool removed = false;
        // The loop walks backwards so that removeAt does not shift entries that are still to be
        // checked.
        for (qsizetype i = sequencer->tracks.size() - 1; i >= 0; --i) {
            const std::shared_ptr<SequencerTrack> &track = sequencer->tracks.at(i);
            if (track && track->node.lock() == node) {
                sequencer->tracks.removeAt(i);
                removed = true;
            }
        }
        // The sequencer is marked changed once, however many tracks went.
        if (removed)
            sequencer->taint(QStringLiteral("removeTrack"));
    }

    const auto window = parameterWindows.constFind(node->uniqueID);
    // A window is closed only if it was built for this very node object and not merely for the
    // same identifier.
    if (window != parameterWindows.cend() && window.value() && window.value()->node == node)
        closeParameterWindow(node->uniqueID);
    node->selected = false;
    selection.removeAll(node);
    if (pressedNode == node)
        pressedNode.reset();
    if (targetNode == node)
        targetNode.reset();
    refreshCables();
    update();
    // The choosers and the pattern editor must not keep offering or editing the node.
    emit updatePatterns();
}

void NodeView::deleteConnection(const std::shared_ptr<Connection> &connection)
{
    if (song && song->graph() && connection)
        song->graph()->removeConnection(connection);
    refreshCables();
    update();
}

void NodeView::showConnectionScope(const std::shared_ptr<Connection> &connection)
{
    if (!connectionScope)
        connectionScope = std::make_shared<ConnectionScope>();
    // The window is centred on the cursor. setConnection hides it, so show must come after it.
    const QPoint half(qRound(connectionScope->width() / 2.0), qRound(connectionScope->height() / 2.0));
    connectionScope->move(QCursor::pos() - half);
    connectionScope->setConnection(connection);
    connectionScope->show();
    // The tap added a connection to the graph, so the cable set is refreshed to include it.
    refreshCables();
    update();
}

std::shared_ptr<Connection> NodeView::connectionAt(QPointF point) const
{
    if (!song || !song->graph())
        return nullptr;
    std::shared_ptr<Connection> best;
    double bestDistance = 0.0;
    // Distances are measured to the straight line between node centres, not to the relaxed cable.
    for (const Graph::ConnectionPtr &connection : std::as_const(song->graph()->connections)) {
        if (!connection || !connection->from || !connection->to)
            continue;
        const double d = squaredDistanceToSegment(point, connection->from->pos, connection->to->pos);
        // With a strict comparison, the earliest of equally near connections wins.
        if (!best || d < bestDistance) {
            best = connection;
            bestDistance = d;
        }
    }
    return best && bestDistance <= kConnectionReach2 ? best : nullptr;
}

void NodeView::openParameterWindow(const NodePtr &node, QPointF globalPos)
{
    if (!node)
        return;
    // The map entry is looked up by identifier, and the node object is then compared below.
    std::shared_ptr<ParameterView> window = parameterWindows.value(node->uniqueID);
    // A window is reused only for the very node it was built for: a song loaded again has new
    // nodes under the same identifiers.
    if (!window || window->node != node) {
        closeParameterWindow(node->uniqueID);
        window = std::make_shared<ParameterView>();
        window->setNode(node);
        parameterWindows.insert(node->uniqueID, window);
        window->setWindowFlags(window->windowFlags() | Qt::WindowStaysOnTopHint);
        const QSize size = ParameterView::windowSize(*node);
        // The form's own minimum would make a window without rows taller than its size.
        window->setMinimumSize(window->minimumSizeHint().boundedTo(size));
        window->resize(size);
        // The window's centre goes to the click point.
        window->move(qRound(globalPos.x()) - size.width() / 2, qRound(globalPos.y()) - size.height() / 2);
    }
    window->show();
    window->setWindowState(Qt::WindowActive);
    window->activateWindow();
    window->raise();
    ParameterView *shown = window.get();
    // The alert runs after the window has been shown by the event loop. Because the window is the
    // timer's context, the alert is dropped if the window is destroyed first.
    QTimer::singleShot(0, shown, [shown] { QApplication::alert(shown, 2000); });
}

void NodeView::closeParameterWindow(const QString &id)
{
    // The entry leaves the map before the window is closed, so the identifier is free for a new
    // window.
    const std::shared_ptr<ParameterView> window = parameterWindows.take(id);
    if (!window)
        return;
    window->hide();
    window->close();
}

void NodeView::showNodeMenu(const NodePtr &node)
{
    nodeMenu->clear();
    nodeMenu->addSection(QStringLiteral("Node %1").arg(node->name));
    // The actions outlive the command (until the menu is built again), so they hold the node
    // weakly: a deleted node is released at once.
    const std::weak_ptr<kelt::Node> weak = node;

    QAction *muted = nodeMenu->addAction(tr("&Muted"));
    muted->setCheckable(true);
    muted->setChecked(node->mute);
    connect(muted, &QAction::toggled, this, [this, weak](bool on) { setNodeMute(weak.lock(), on); });

    QAction *solo = nodeMenu->addAction(tr("&Solo"));
    solo->setCheckable(true);
    solo->setChecked(node->solo);
    connect(solo, &QAction::toggled, this, [this, weak](bool on) { setNodeSolo(weak.lock(), on); });

    QAction *rename = nodeMenu->addAction(tr("&Rename..."));
    connect(rename, &QAction::triggered, this, [this, weak] { renameNode(weak.lock()); });

    QAction *remove = nodeMenu->addAction(tr("&Delete"));
    const std::shared_ptr<Processor> processor = node->processor();
    // Only nodes that are intrinsic and cannot be created by the user are protected; the action
    // stays visible but disabled.
    if (processor && processor->character().intrinsicToSong && !processor->character().userCreatable) {
        remove->setEnabled(false);
        remove->setToolTip(tr("This node is intrinsic and can't be deleted"));
    } else {
        connect(remove, &QAction::triggered, this, [this, weak] { deleteNode(weak.lock()); });
    }

    // Unpause is offered only while the processor has paused itself.
    if (processor && processor->autoPaused) {
        QAction *unpause = nodeMenu->addAction(tr("&Unpause"));
        connect(unpause, &QAction::triggered, this, [this, weak] { unpauseNode(weak.lock()); });
    }
    popup(nodeMenu);
}

void NodeView::showConnectionMenu(const std::shared_ptr<Connection> &connection)
{
    connectionMenu->clear();
    if (!song)
        return;
    // The title shows the source and target node names.
    connectionMenu->addSection(QStringLiteral("Connection %1 → %2").arg(connection->from->name, connection->to->name));
    const std::weak_ptr<Connection> weak = connection;
    QAction *scope = connectionMenu->addAction(tr("&Scope"));
    connect(scope, &QAction::triggered, this, [this, weak] {
        if (const std::shared_ptr<Connection> c = weak.lock())
            showConnectionScope(c);
    });
    QAction *remove = connectionMenu->addAction(tr("&Delete"));
    connect(remove, &QAction::triggered, this, [this, weak] {
        if (const std::shared_ptr<Connection> c = weak.lock())
            deleteConnection(c);
    });
    popup(connectionMenu);
}

void NodeView::popup(QMenu *menu)
{
    // The size the menu takes for its new entries, so that it opens centred on the cursor.
    menu->resize(menu->sizeHint());
    // Half the size is taken after the resize, so the menu's centre lands on the cursor.
    const QPoint half(qRound(menu->width() / 2.0), qRound(menu->height() / 2.0));
    menu->popup(QCursor::pos() - half);
}

void NodeView::deselectAll()
{
    for (const NodePtr &node : std::as_const(selection))
        if (node)
            node->selected = false;
}

void NodeView::markSelection()
{
    for (const NodePtr &node : std::as_const(selection))
        if (node)
            node->selected = true;
}

void NodeView::retarget(const Graph &graph, QPointF pos, bool highlight)
{
    if (targetNode)
        targetNode->selected = false;
    // The old target's highlight is cleared first, so at most one target stays lit.
    targetNode = graph.nodeAt(pos, false, true, pressedNode);
    // A release passes false here, so the final target is not left selected.
    if (targetNode)
        targetNode->selected = highlight;
}

void NodeView::mousePressEvent(QMouseEvent *event)
{
    if (!song)
        return;
    const QPointF pos = event->pos();
    const std::shared_ptr<Graph> graph = song->graph();
    switch (event->button()) {
    case Qt::MiddleButton:
        // Panning only records the start point; node positions change on release.
        mode = Panning;
        pressPoint = pos;
        break;
    case Qt::LeftButton:
        if (!graph)
            return;
        pressPoint = currentPoint = lastPoint = pos;
        if (event->modifiers() & Qt::ShiftModifier) {
            // Shift-press on a node starts a connection drag; shift-press on empty space does
            // nothing.
            pressedNode = graph->nodeAt(pos, true, false);
            targetNode.reset();
            if (pressedNode) {
                pressedNode->selected = false;
                mode = Connecting;
                update();
            }
            return;
        }
        pressedNode = graph->nodeAt(pos, true, true);
        // A plain press on empty space drops the selection and starts a lasso.
        if (!pressedNode) {
            mode = Lasso;
            deselectAll();
            selection.clear();
            update();
            return;
        }
        // Pressing a node already in the selection keeps the whole group, so the group moves
        // together.
        if (!selection.contains(pressedNode)) {
            deselectAll();
            selection.clear();
            selection.append(pressedNode);
            markSelection();
        }
        mode = Moving;
        // The offset from the cursor to the node's centre, used again at release.
        grabOffset = pressedNode->rect().center() - pos;
        moveThrottle.start();
        update();
        break;
    case Qt::RightButton: {
        if (const NodePtr node = graph ? graph->nodeAt(pos, true, true) : nullptr) {
            showNodeMenu(node);
        } else if (const std::shared_ptr<Connection> connection = connectionAt(pos)) {
            showConnectionMenu(connection);
        } else {
            popup(addNodeMenu);
        }
        break;
    }
    default:
        break;
    }
}

void NodeView::mouseMoveEvent(QMouseEvent *event)
{
    if (!song)
        return;
    const QPointF pos = event->pos();
    const std::shared_ptr<Graph> graph = song->graph();
    switch (mode) {
    case Connecting:
        if (!graph || !pressedNode)
            return;
        retarget(*graph, pos, true);
        currentPoint = pos;
        update();
        break;
    case Moving: {
        currentPoint = pos;
        // The step is measured from the previous move event, so every selected node moves by the
        // same amount.
        const QPointF step = currentPoint - lastPoint;
        for (const NodePtr &node : std::as_const(selection)) {
            // Only the moved node's cables are drawn straight until the release rebuilds them.
            if (graph && node)
                for (const Graph::ConnectionPtr &connection : std::as_const(graph->connections))
                    if (connection && (connection->from == node || connection->to == node))
                        connection->cableStale = true;
            if (node)
                node->setPos(node->pos + step);
        }
        lastPoint = pos;
        // Moves inside 17 ms of the last repaint change positions but do not repaint.
        if (moveThrottle.isValid() && moveThrottle.elapsed() < kMoveRepaintMs)
            return;
        moveThrottle.restart();
        update();
        break;
    }
    case Panning:
        currentPoint = pos;
        // pan is the total offset since the press; paintEvent only translates by it until release.
        pan = currentPoint - pressPoint;
        update();
        break;
    case Lasso: {
        currentPoint = pos;
        deselectAll();
        selection.clear();
        // The lasso is rebuilt from scratch on every move, and a node counts only if its whole box
        // lies inside.
        const QRectF area = QRectF(pressPoint, currentPoint).normalized();
        if (graph)
            for (const NodePtr &node : graph->nodes())
                if (node && area.contains(node->rect()))
                    selection.append(node);
        markSelection();
        update();
        break;
    }
    default:
        break;
    }
}

void NodeView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!song)
        return;
    const QPointF pos = event->position();
    const std::shared_ptr<Graph> graph = song->graph();
    switch (mode) {
    case Connecting: {
        if (!graph)
            return;
        mode = Idle;
        if (pressedNode) {
            retarget(*graph, pos, false);
            pressedNode->selected = false;
            if (targetNode) {
                // A refused connection shows the graph's message; the drag ends either way.
                const media::graph::ConnectResult result = graph->connect(pressedNode, targetNode);
                if (!result.ok)
                    QMessageBox::warning(this, tr("Could not connect"), result.message, QMessageBox::Ok);
            }
        }
        currentPoint = pos;
        refreshCables();
        update();
        break;
    }
    case Moving:
        mode = Idle;
        currentPoint = pos;
        // The pressed node's final position comes from the release point and the grab offset, not
        // from the summed steps.
        if (pressedNode)
            pressedNode->setPos(currentPoint + grabOffset);
        moveThrottle.invalidate();
        // Only cables whose ends no longer match their nodes are rebuilt.
        refreshCables();
        update();
        break;
    case Panning:
        mode = Idle;
        currentPoint = pos;
        // The offset is written into the nodes and the cable points, then reset to zero, so
        // paintEvent does not apply it a second time.
        pan = currentPoint - pressPoint;
        if (graph) {
            for (const NodePtr &node : graph->nodes())
                if (node)
                    node->setPos(node->pos + pan);
            // The whole picture moved: so do the cables, as they are.
            const QPointF by = pan;
            transformCables([by](QPointF p) { return p + by; });
            pan = QPointF(0, 0);
        }
        update();
        break;
    case Lasso:
        mode = Idle;
        currentPoint = pos;
        update();
        break;
    default:
        // A click with no active mode clears any selection.
        if (!selection.isEmpty()) {
            deselectAll();
            selection.clear();
            update();
        }
        break;
    }
}

void NodeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !song || !song->graph())
        return;
    const NodePtr node = song->graph()->nodeAt(event->position(), true, true);
    if (!node)
        return;
    qDebug().noquote() << "User clicked " + node->name + "(" + node->uniqueID + ")";
    openParameterWindow(node, event->globalPosition());
}

void NodeView::wheelEvent(QWheelEvent *event)
{
    if (!song || !song->graph())
        return;
    const QPointF centre = event->position();
    // A vertical delta of 1 or more zooms in; zero or a negative delta zooms out.
    const double factor = event->angleDelta().y() >= 1 ? kWheelFactor : 1.0 / kWheelFactor;
    // This scales about the cursor. Example: with the cursor at (100, 100) and a factor of 1.1, a
    // node at (200, 100) moves to (210, 100).
    const auto zoom = [centre, factor](QPointF p) { return (p - centre) * factor + centre; };
    for (const NodePtr &node : song->graph()->nodes())
        if (node)
            node->setPos(zoom(node->pos));
    // Every node moved by one scaling about the cursor: the cables scale with them, relaxed
    // as they were, instead of being rebuilt.
    transformCables(zoom);
    update();
}

void NodeView::transformCables(const std::function<QPointF(QPointF)> &map)
{
    if (!song || !song->graph())
        return;
    // Every point is rewritten in place.
    for (const Graph::ConnectionPtr &connection : std::as_const(song->graph()->connections))
        if (connection && connection->cable)
            for (const std::shared_ptr<CablePoint> &point : std::as_const(connection->cable->points))
                if (point)
                    point->position = map(point->position);
}

void NodeView::keyPressEvent(QKeyEvent *event)
{
    if (shortcuts.handleKeyEvent(event)) {
        event->accept();
        return;
    }
    // Keys not bound as shortcuts go to the default handling.
    QWidget::keyPressEvent(event);
}

void NodeView::closeEvent(QCloseEvent *event)
{
    for (const std::shared_ptr<ParameterView> &window : std::as_const(parameterWindows)) {
        if (!window)
            continue;
        // The windows are closed but kept in the map, so reopening one for the same node reuses
        // it.
        window->hide();
        window->close();
    }
    event->accept();
}

void NodeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    setSmoothRenderHints(&painter);
    if (!song || !song->graph())
        return;
    const std::shared_ptr<Graph> graph = song->graph();
    // The theme is copied for the whole paint.
    const ViewTheme theme = song->theme ? *song->theme : fallbackTheme();

    painter.fillRect(rect(), theme.nodeBackground);
    // The rubber band and the lasso are in widget coordinates, so they are drawn before the pan
    // translation.
    if (mode == Connecting) {
        painter.setPen(theme.darkDotPen);
        painter.drawLine(pressPoint, currentPoint);
    } else if (mode == Lasso) {
        const QRectF area = QRectF(pressPoint, currentPoint).normalized();
        painter.fillRect(area, theme.shadowBrush);
        painter.setPen(theme.gridPen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area);
    }

    painter.save();
    painter.translate(pan);
    painter.setBrush(Qt::NoBrush);
    DotBatch dark;
    DotBatch light;
    QList<QPointF> line;
    for (const Graph::ConnectionPtr &connection : std::as_const(graph->connections)) {
        if (!connection) {
            qWarning() << "No connection";
            continue;
        }
        if (!connection->from) {
            qWarning() << "No connection->from";
            continue;
        }
        if (!connection->to) {
            qWarning() << "No connection->to";
            continue;
        }
        // A connection is drawn in the light colour only when both its ends are selected.
        DotBatch &dots = connection->from->selected && connection->to->selected ? light : dark;
        line.clear();
        // A stale connection, or one without a cable, is drawn as a straight line between the node
        // centres.
        if (!connection->cableStale && connection->cable) {
            for (const std::shared_ptr<CablePoint> &point : std::as_const(connection->cable->points))
                if (point)
                    line.append(point->position);
        } else {
            line = {connection->from->pos, connection->to->pos};
        }
        dots.addPolyline(line.constData(), line.size());
    }
    painter.save();
    // Without antialiasing, the rounded squares land exactly on pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    dark.draw(painter, theme.darkDotPen.color());
    light.draw(painter, theme.lightDotPen.color());
    painter.restore();

    for (const NodePtr &node : graph->nodes()) {
        if (!node)
            continue;
        const QRectF box = node->rect();
        const NodeColors colors = nodeColors(*node, theme);
        painter.fillRect(box, colors.fill);
        painter.setPen(QPen(colors.outline, 1.0));
        painter.drawRect(box);
        // The label is rendered only when the cached image is null.
        if (node->image.isNull())
            node->image = renderLabel(*node);
        painter.drawPixmap(box.toAlignedRect(), node->image);
        // X-ray mode adds a 20 x 20 square in the node's colour at the box's bottom-right corner.
        if (xray)
            painter.fillRect(QRectF(box.right() - 20, box.bottom() - 20, 20, 20), node->color);
    }
    painter.restore();
}
