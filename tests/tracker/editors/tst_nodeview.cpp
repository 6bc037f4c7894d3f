// The node graph editor driven by real mouse, wheel and key events over a real song and player:
// connecting, edits that mark the song changed, selection, panning, zooming, menus and keys.
#include "NodeViewTestSupport.h"
#include "common/TestMain.h"
#include "tracker/editors/Cable.h"
#include "tracker/editors/CablePoint.h"
#include "tracker/editors/CableSet.h"
#include "tracker/editors/ConnectionScope.h"
#include "tracker/editors/NodeView.h"
#include "tracker/editors/RenameDialog.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Connection.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/SongFile.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace nodeviewtest;

namespace {

// A default song without the intrinsic test type's node.
std::shared_ptr<Song> defaultSong(int patternLength = 16)
{
    // Removes each node of type "Fixture" together with every sequencer track that points at it,
    // so the tests see only the default song's other nodes.
    auto song = Song::createDefault(patternLength);
    for (const NodePtr &n : song->graph()->nodes()) {
        if (n->typeName() != QLatin1String("Fixture"))
            continue;
        song->graph()->removeNode(n);
        auto &tracks = song->sequencer()->tracks;
        // Erase-remove over the tracks: each track's weak node pointer is locked and compared with
        // the removed node.
        tracks.erase(std::remove_if(tracks.begin(), tracks.end(), [&](const auto &t) { return t->node.lock() == n; }),
                     tracks.end());
    }
    return song;
}

// The default song with a saw and an effect, one of them off the pixel grid.
std::shared_ptr<Song> scatteredSong()
{
    auto song = defaultSong(16);
    addNode(song, "Saw", QPointF(200, 200));
    addNode(song, "Amp", QPointF(333.25, 123.5));
    return song;
}

// Positions are kept in graph order so a later list can be compared index by index after a move.
QList<QPointF> positionsOf(const std::shared_ptr<Song> &song)
{
    QList<QPointF> positions;
    for (const NodePtr &n : song->graph()->nodes())
        positions << n->pos;
    return positions;
}

// Counts the tracks whose weak node pointer locks to this node; the count is zero once the node is
// gone.
int trackCount(const std::shared_ptr<Song> &song, const NodePtr &node)
{
    int n = 0;
    for (const auto &t : song->sequencer()->tracks)
        if (t->node.lock() == node)
            ++n;
    return n;
}

// A saw at (200, 300) with two tracks feeding "Output" at (600, 300), saved and loaded again:
// the loaded song comes back unchanged.
std::shared_ptr<Song> savedAndLoaded(const QString &path)
{
    auto song = defaultSong(16);
    nodeNamed(song, "Output")->pos = QPointF(600, 300);
    auto saw = addNode(song, "Saw", QPointF(200, 300));
    saw->addPattern(std::make_shared<Pattern>("00", saw, 16));
    // Two tracks on one node, so deleting the node must drop both.
    song->sequencer()->addTrack(saw);
    song->sequencer()->addTrack(saw);
    song->graph()->connect(saw, nodeNamed(song, "Output"));
    if (!saveSong(song, path))
        return nullptr;
    // The load fills a fresh default song rather than reusing the saved one.
    auto loaded = defaultSong(16);
    if (!loadSong(loaded, path))
        return nullptr;
    loaded->untaint("test");
    return loaded;
}

// The edits that end in new cables for some connections only.
enum class CableEdit { DragNode, Connect, DeleteNode, DeleteConnection };

// Where every connection's cable lies: the cable itself and its points' positions.
struct CableShot {
    std::shared_ptr<Cable> cable;
    QList<QPointF> points;
};

// Snapshot keyed by each connection's address. A connection without a cable maps to a null cable
// and no points.
QMap<const Connection *, CableShot> cableShots(const std::shared_ptr<Song> &song)
{
    QMap<const Connection *, CableShot> shots;
    for (const auto &connection : song->graph()->connections) {
        CableShot shot{connection->cable, {}};
        if (shot.cable)
            for (const auto &point : shot.cable->points)
                shot.points << point->position;
        shots.insert(connection.get(), shot);
    }
    return shots;
}

// One value for each kind of edit in editsMarkTheSongChanged.
enum class Edit {
    NodeDrag, Pan, Wheel, KeyZ, KeyA, KeyB, Mute, Solo, Rename, RenameSame, RenameEmpty, DeleteNode,
    DeleteConnection, AddNode
};

} // namespace

class TestNodeView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void construction();
    void connectingChangesTheRenderPlan();
    void failedConnectionsAreReported_data();
    void failedConnectionsAreReported();
    void editsMarkTheSongChanged_data();
    void editsMarkTheSongChanged();
    void lassoSelectsBoxesWhollyInside_data();
    void lassoSelectsBoxesWhollyInside();
    void draggingMovesTheSelection();
    void editsRebuildOnlyTheirCables_data();
    void editsRebuildOnlyTheirCables();
    void middleDragMovesEveryNode();
    void wheelStepsReturn();
    void rightClickReachesTheMenus_data();
    void rightClickReachesTheMenus();
    void addNodeMenuGroups();
    void nodeMenuEntries_data();
    void nodeMenuEntries();
    void unpauseClearsAutoPause();
    void unknownKeyReachesParent();
    void arrangeByTypeRows();
    void arrangeByTypeInsideView_data();
    void arrangeByTypeInsideView();
    void addNodeChecksType();
    void zoomToFitEmptyGraph();
    void scopeFromConnectionMenu();
    void deletingScopeNodeDetaches();
    void withoutSongNothingHappens();
};

// Registers the test node types and the graph shortcuts once, before any test builds a view.
void TestNodeView::initTestCase()
{
    registerTestTypes();
    registerNodeGraphShortcuts();
}

// A fresh view has no song. It is idle with x-ray off and mouse tracking on, and it has no move
// throttle and no scope. Its cable set is empty, and it owns an empty add-node menu and the name
// dialog.
void TestNodeView::construction()
{
    NodeView view;
    QCOMPARE(QString(view.metaObject()->className()), QStringLiteral("NodeView"));
    QVERIFY(!view.parent());
    QCOMPARE(view.mode, int(Idle));
    QVERIFY(!view.song);
    QVERIFY(!view.xray);
    QVERIFY(view.hasMouseTracking());
    QVERIFY(!view.moveThrottle.isValid());
    QVERIFY(!view.connectionScope);
    // Cable defaults: segments 20 long, repulsion 100.
    QCOMPARE(view.cables->segmentLength, 20.0);
    QCOMPARE(view.cables->repulsion, 100.0);
    QVERIFY(view.cables->cables.isEmpty());
    // The view's shortcuts belong to the "node_graph" context.
    QCOMPARE(view.shortcuts.context(), QStringLiteral("node_graph"));
    QVERIFY(view.addNodeMenu->actions().isEmpty());
    QCOMPARE(view.addNodeMenu->parent(), &view);
    QCOMPARE(view.nameDialog->parent(), &view);
}

// Adds a saw through the add-node menu, then Shift-drags from it to the output. The playing song
// must sound only once that connection exists.
void TestNodeView::connectingChangesTheRenderPlan()
{
    auto song = defaultSong(16);
    const NodePtr output = nodeNamed(song, "Output");
    output->pos = QPointF(600, 300);
    const NodePtr amp = addNode(song, "Amp", QPointF(400, 450));
    auto view = showView(song);
    QVERIFY(view);
    KeltPlayer player;
    player.verbose = false;
    player.setSong(song);

    // Add a saw through the add-node menu, at the cursor.
    const QPoint at(200, 300);
    // The new node lands at the cursor, so the cursor is placed on the press point first.
    QCursor::setPos(view->mapToGlobal(at));
    QSignalSpy patternsUpdated(view.get(), &NodeView::updatePatterns);
    const int tracksBefore = int(song->sequencer()->tracks.size());
    // A right press on empty space opens the add-node menu.
    QTest::mousePress(view.get(), Qt::RightButton, {}, at);
    QTRY_VERIFY(view->addNodeMenu->isVisible());
    QAction *sawAction = findAction(view->addNodeMenu, "Saw");
    QVERIFY(sawAction);
    sawAction->trigger();
    // The menu is hidden before the release, as it would be once the user picks an entry.
    view->addNodeMenu->hide();
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, at);
    // The added saw is the last node in the graph.
    const NodePtr saw = song->graph()->nodes().last();
    QCOMPARE(saw->name, QStringLiteral("Saw"));
    QCOMPARE(saw->pos, QPointF(at));
    QVERIFY(!saw->selected);
    QCOMPARE(saw->patterns.size(), 1);
    QCOMPARE(saw->patterns.first()->name, QStringLiteral("00"));
    // The first pattern is as long as the sequencer's ticks per step.
    QCOMPARE(saw->patterns.first()->length, song->sequencer()->position.ticksPerStep);
    QCOMPARE(int(song->sequencer()->tracks.size()), tracksBefore + 1);
    QCOMPARE(trackCount(song, saw), 1);
    // Adding the node emits updatePatterns exactly once.
    QCOMPARE(patternsUpdated.count(), 1);
    saw->processor()->setNodeValue(0, 57);

    // Not yet connected, so the rendered block is silent.
    QCOMPARE(blockPeak(player), 0.0);

    // Shift + left drag: the candidate under the cursor is highlighted and follows it.
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::ShiftModifier, at);
    // Shift with a left press on a node starts connecting.
    QCOMPARE(view->mode, int(Connecting));
    QTest::mouseMove(view.get(), QPoint(400, 300));
    // The point (400, 300) lies between the nodes, so there is no target.
    QVERIFY(!view->targetNode);
    QVERIFY(!amp->selected && !output->selected);
    QTest::mouseMove(view.get(), QPoint(400, 450));
    // Over the amp, the amp becomes the target and is the only node shown selected.
    QCOMPARE(view->targetNode, amp);
    QVERIFY(amp->selected && !output->selected);
    QTest::mouseMove(view.get(), QPoint(600, 300));
    QCOMPARE(view->targetNode, output);
    QVERIFY(!amp->selected && output->selected);
    QTest::mouseMove(view.get(), QPoint(205, 300)); // over the source: never a target
    QVERIFY(!view->targetNode);
    QVERIFY(!amp->selected && !output->selected && !saw->selected);
    QTest::mouseMove(view.get(), QPoint(600, 300));
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(600, 300));
    QCOMPARE(view->mode, int(Idle));
    // Dropping on the output connects saw to output, clears every highlight and gives the
    // connection a cable at once.
    QVERIFY(!amp->selected && !output->selected && !saw->selected);
    QCOMPARE(song->graph()->connections.size(), 1);
    QCOMPARE(song->graph()->connections.first()->from, saw);
    QCOMPARE(song->graph()->connections.first()->to, output);
    QVERIFY(song->graph()->connections.first()->cable);

    QVERIFY2(blockPeak(player) > 0.01, "the saw reaches the output after connecting");

    // A drop on empty space and a Shift press on "Output" change nothing.
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::ShiftModifier, at);
    QTest::mouseMove(view.get(), QPoint(400, 150));
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(400, 150));
    // A drop on empty space opens no error box.
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(song->graph()->connections.size(), 1);
    QCOMPARE(view->mode, int(Idle));
    // The output cannot start a connection: the mode stays idle and no node counts as pressed.
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(600, 300));
    QCOMPARE(view->mode, int(Idle));
    QVERIFY(!view->pressedNode);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(600, 300));
    QCOMPARE(song->graph()->connections.size(), 1);
}

// An empty message means no box may appear for that row.
void TestNodeView::failedConnectionsAreReported_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("message");
    QTest::newRow("again") << "Saw" << "A" << "Nodes are already connected";
    QTest::newRow("reverse") << "A" << "Saw" << "";
    QTest::newRow("loop") << "C" << "A" << "Connecting these nodes would form an invalid loop";
}

// Saw -> A -> B -> C, effects in a row.
void TestNodeView::failedConnectionsAreReported()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, message);
    auto song = defaultSong(16);
    nodeNamed(song, "Output")->pos = QPointF(700, 500);
    const NodePtr saw = addNode(song, "Saw", QPointF(100, 100));
    const NodePtr a = addNode(song, "Amp", QPointF(250, 100), "A");
    const NodePtr b = addNode(song, "Amp", QPointF(400, 100), "B");
    const NodePtr c = addNode(song, "Amp", QPointF(550, 100), "C");
    song->graph()->connect(saw, a);
    song->graph()->connect(a, b);
    song->graph()->connect(b, c);
    auto view = showView(song);
    QVERIFY(view);

    // Each drag runs from the centre of one node to the centre of the other.
    const QPoint start = nodeNamed(song, from)->pos.toPoint();
    const QPoint end = nodeNamed(song, to)->pos.toPoint();
    QString title, text;
    // Answers the box that a failed connection shows. Its title and text are kept, then it is
    // closed with Ok, or closed directly if it is not a message box.
    ModalAnswer answer([&](QWidget *w) {
        title = w->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        } else {
            w->close();
        }
    });
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::ShiftModifier, start);
    QTest::mouseMove(view.get(), end);
    // Releasing over the target node attempts the connection.
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::ShiftModifier, end);

    // The saw is no target (it takes no input), so the reverse drag connects nothing silently.
    if (message.isEmpty()) {
        QVERIFY(!answer.answered);
    } else {
        QVERIFY(answer.answered);
        QCOMPARE(title, QStringLiteral("Could not connect"));
        QCOMPARE(text, message);
    }
    // In every row the three connections remain and nothing is left selected.
    QCOMPARE(song->graph()->connections.size(), 3);
    QCOMPARE(view->mode, int(Idle));
    for (const NodePtr &n : song->graph()->nodes())
        QVERIFY(!n->selected);
}

// Each edit comes with whether it marks the song changed and the taintedBy reason expected.
// Renaming to the same name is the one edit that leaves the song unchanged.
void TestNodeView::editsMarkTheSongChanged_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("reason");
    QTest::newRow("node drag") << Edit::NodeDrag << true << "setPos";
    QTest::newRow("pan") << Edit::Pan << true << "setPos";
    QTest::newRow("wheel step") << Edit::Wheel << true << "setPos";
    QTest::newRow("Z") << Edit::KeyZ << true << "setPos";
    QTest::newRow("A") << Edit::KeyA << true << "setPos";
    QTest::newRow("B") << Edit::KeyB << true << "setPos";
    QTest::newRow("mute") << Edit::Mute << true << "setMute";
    QTest::newRow("solo") << Edit::Solo << true << "setSolo";
    QTest::newRow("rename") << Edit::Rename << true << "setName";
    QTest::newRow("rename to the same name") << Edit::RenameSame << false << "";
    QTest::newRow("rename to empty") << Edit::RenameEmpty << true << "setName";
    QTest::newRow("delete node") << Edit::DeleteNode << true << "removeTrack";
    QTest::newRow("delete connection") << Edit::DeleteConnection << true << "topologyChanged";
    QTest::newRow("add node") << Edit::AddNode << true << "addTrack";
}

void TestNodeView::editsMarkTheSongChanged()
{
    QFETCH(Edit, edit);
    QFETCH(bool, changed);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Starts from a song that was saved and loaded, so it is unchanged before the edit.
    const auto song = savedAndLoaded(dir.filePath("song.kelt"));
    QVERIFY(song);
    QVERIFY(!song->tainted);
    auto view = showView(song);
    QVERIFY(view);
    const NodePtr saw = nodeNamed(song, "Saw");
    QVERIFY(saw);
    QCOMPARE(trackCount(song, saw), 2);
    const QPoint sawAt = saw->pos.toPoint();

    // Opens the node menu with a right press on the saw and takes the entry, then hides the menu
    // and releases. The entry is null if the menu has no such text.
    auto nodeMenuAction = [&](const QString &text) {
        QTest::mousePress(view.get(), Qt::RightButton, {}, sawAt);
        QAction *action = findAction(view->nodeMenu, text);
        view->nodeMenu->hide();
        QTest::mouseRelease(view.get(), Qt::RightButton, {}, sawAt);
        return action;
    };
    // The dialog opens with the current name filled in and selected. The new name is typed over it
    // and Rename is clicked; the node must take the new name even when it is empty.
    auto rename = [&](const QString &name) {
        QAction *action = nodeMenuAction("&Rename...");
        QVERIFY(action);
        ModalAnswer answer([&](QWidget *w) {
            auto *dialog = qobject_cast<RenameDialog *>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->ui.lineEditName->text(), QStringLiteral("Saw"));
            QCOMPARE(dialog->ui.lineEditName->selectedText(), QStringLiteral("Saw"));
            dialog->ui.lineEditName->setText(name);
            dialog->ui.pushButtonRename->click();
        });
        action->trigger();
        QVERIFY(answer.answered);
        QCOMPARE(saw->name, name);
    };

    switch (edit) {
    case Edit::NodeDrag:
        QTest::mousePress(view.get(), Qt::LeftButton, {}, sawAt);
        QTest::mouseMove(view.get(), sawAt + QPoint(20, 10));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, sawAt + QPoint(20, 10));
        // Starting from (200, 300), a drag of (20, 10) leaves the saw at (220, 310).
        QCOMPARE(saw->pos, QPointF(220, 310));
        break;
    case Edit::Pan:
        QTest::mousePress(view.get(), Qt::MiddleButton, {}, QPoint(100, 100));
        QTest::mouseMove(view.get(), QPoint(110, 100));
        QTest::mouseRelease(view.get(), Qt::MiddleButton, {}, QPoint(110, 100));
        break;
    case Edit::Wheel:
        // One wheel notch up at (300, 300).
        sendWheel(view.get(), QPoint(300, 300), 120);
        break;
    case Edit::KeyZ:
        QTest::keyClick(view.get(), Qt::Key_Z);
        break;
    case Edit::KeyA:
        QTest::keyClick(view.get(), Qt::Key_A);
        break;
    case Edit::KeyB:
        QTest::keyClick(view.get(), Qt::Key_B);
        // B arranges the nodes and leaves the saw inside the view.
        QVERIFY(QRectF(view->rect()).contains(saw->rect()));
        break;
    case Edit::Mute:
        // Triggering Muted sets the node's mute flag.
        nodeMenuAction("&Muted")->trigger();
        QVERIFY(saw->mute);
        break;
    case Edit::Solo:
        nodeMenuAction("&Solo")->trigger();
        QVERIFY(saw->solo);
        break;
    case Edit::Rename:
        rename("Lead");
        break;
    case Edit::RenameSame:
        rename("Saw");
        break;
    case Edit::RenameEmpty:
        rename("");
        break;
    case Edit::DeleteNode:
        nodeMenuAction("&Delete")->trigger();
        // Deleting the saw also drops both its tracks and its only connection.
        QVERIFY(!song->graph()->nodes().contains(saw));
        QCOMPARE(trackCount(song, saw), 0);
        QVERIFY(song->graph()->connections.isEmpty());
        break;
    case Edit::DeleteConnection: {
        // 15 below the middle of the straight line between the two centres.
        const QPoint near(400, 315);
        QTest::mousePress(view.get(), Qt::RightButton, {}, near);
        QVERIFY(view->connectionMenu->isVisible());
        QAction *action = findAction(view->connectionMenu, "&Delete");
        view->connectionMenu->hide();
        QTest::mouseRelease(view.get(), Qt::RightButton, {}, near);
        QVERIFY(action);
        action->trigger();
        QVERIFY(song->graph()->connections.isEmpty());
        break;
    }
    case Edit::AddNode: {
        const QPoint at(300, 500);
        QCursor::setPos(view->mapToGlobal(at));
        QTest::mousePress(view.get(), Qt::RightButton, {}, at);
        // The entry is taken while the menu is open; the node is added only when the entry is
        // triggered below.
        QAction *action = findAction(view->addNodeMenu, "Noise");
        view->addNodeMenu->hide();
        QTest::mouseRelease(view.get(), Qt::RightButton, {}, at);
        QVERIFY(action);
        action->trigger();
        QCOMPARE(song->graph()->nodes().last()->name, QStringLiteral("Noise"));
        break;
    }
    }
    // taintedBy is compared only when the edit marks the song changed.
    QCOMPARE(song->tainted, changed);
    if (changed)
        QCOMPARE(song->taintedBy, reason);
}

// Lasso corners are given in either order. Only nodes whose whole box lies inside are selected,
// listed in the order the nodes were added.
void TestNodeView::lassoSelectsBoxesWhollyInside_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QStringList>("selected");
    // Boxes: A 160..240 x 178..222, B 260..340 x 178..222, C 460..540 x 378..422.
    QTest::newRow("down right") << QPoint(150, 150) << QPoint(350, 250) << QStringList{"A", "B"};
    QTest::newRow("up left") << QPoint(350, 250) << QPoint(150, 150) << QStringList{"A", "B"};
    // B's right edge is 340, past 320, so B is left out.
    QTest::newRow("B partly inside") << QPoint(150, 150) << QPoint(320, 250) << QStringList{"A"};
    QTest::newRow("all") << QPoint(600, 450) << QPoint(100, 100) << QStringList{"A", "B", "C"};
    // A press and release on one point selects nothing.
    QTest::newRow("click without moving") << QPoint(400, 300) << QPoint(400, 300) << QStringList{};
}

void TestNodeView::lassoSelectsBoxesWhollyInside()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QStringList, selected);
    auto song = defaultSong(16);
    nodeNamed(song, "Output")->pos = QPointF(700, 550);
    addNode(song, "Saw", QPointF(200, 200), "A");
    addNode(song, "Amp", QPointF(300, 200), "B");
    addNode(song, "Amp", QPointF(500, 400), "C");
    auto view = showView(song);
    QVERIFY(view);

    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    // A left press on empty space starts a lasso.
    QCOMPARE(view->mode, int(Lasso));
    QTest::mouseMove(view.get(), to);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
    QCOMPARE(view->mode, int(Idle));
    QStringList names;
    for (const NodePtr &n : view->selection)
        names << n->name;
    QCOMPARE(names, selected);
    for (const NodePtr &n : song->graph()->nodes())
        QCOMPARE(n->selected, selected.contains(n->name));
}

// Lassoes A and B and drags them by one of them, then checks pressing C and clicking empty space.
void TestNodeView::draggingMovesTheSelection()
{
    auto song = defaultSong(16);
    const NodePtr output = nodeNamed(song, "Output");
    output->pos = QPointF(700, 550);
    const NodePtr a = addNode(song, "Saw", QPointF(200, 200), "A");
    const NodePtr b = addNode(song, "Amp", QPointF(300, 200), "B");
    const NodePtr c = addNode(song, "Amp", QPointF(500, 400), "C");
    song->graph()->connect(a, b);
    auto view = showView(song);
    QVERIFY(view);

    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(150, 150));
    QTest::mouseMove(view.get(), QPoint(350, 250));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(350, 250));
    // The lasso from (150, 150) to (350, 250) takes A and B.
    QCOMPARE(view->selection.size(), 2);

    // Pressing a selected node moves the whole selection, in several steps.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(205, 195));
    QCOMPARE(view->mode, int(Moving));
    QCOMPARE(view->selection.size(), 2);
    // The offset is the node's centre less the press point: (200, 200) − (205, 195).
    QCOMPARE(view->grabOffset, QPointF(-5, 5));
    // Five moves of (10, 4) end at (255, 215), a total shift of (50, 20). A goes from (200, 200)
    // to (250, 220), and B from (300, 200) to (350, 220).
    for (int i = 1; i <= 5; ++i)
        QTest::mouseMove(view.get(), QPoint(205 + 10 * i, 195 + 4 * i));
    // While moving, the A–B cable is marked stale.
    QVERIFY(song->graph()->connections.first()->cableStale);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(255, 215));
    QCOMPARE(view->mode, int(Idle));
    QCOMPARE(a->pos, QPointF(250, 220));
    QCOMPARE(b->pos, QPointF(350, 220));
    QCOMPARE(c->pos, QPointF(500, 400));
    // Release ends the throttle and rebuilds the cable, whose first point sits at A's new centre.
    QVERIFY(!view->moveThrottle.isValid());
    QVERIFY(!song->graph()->connections.first()->cableStale);
    QCOMPARE(song->graph()->connections.first()->cable->points.first()->position, QPointF(250, 220));

    // Pressing an unselected node selects only it.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(500, 400));
    QCOMPARE(view->selection, QList<NodePtr>{c});
    QVERIFY(c->selected && !a->selected && !b->selected);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(500, 400));
    QCOMPARE(c->pos, QPointF(500, 400));

    // A click on empty space clears it.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(650, 100));
    QVERIFY(view->selection.isEmpty());
    for (const NodePtr &n : song->graph()->nodes())
        QVERIFY(!n->selected);
}

void TestNodeView::editsRebuildOnlyTheirCables_data()
{
    QTest::addColumn<CableEdit>("edit");
    QTest::newRow("drag a node") << CableEdit::DragNode;
    QTest::newRow("connect") << CableEdit::Connect;
    QTest::newRow("delete a node") << CableEdit::DeleteNode;
    QTest::newRow("delete a connection") << CableEdit::DeleteConnection;
}

// An edit must rebuild only the cables of the connections it touches, while every other cable
// keeps its object and its points.
void TestNodeView::editsRebuildOnlyTheirCables()
{
    QFETCH(CableEdit, edit);
    // Three cables side by side, close enough to bow apart, and one far below.
    auto song = emptySong();
    // A–B, C–D and E–F lie in rows 70 apart; G–H is 280 below E–F.
    const NodePtr a = addNode(song, "Saw", QPointF(100, 100), "A");
    const NodePtr b = addNode(song, "Amp", QPointF(600, 100), "B");
    const NodePtr c = addNode(song, "Saw", QPointF(100, 170), "C");
    const NodePtr d = addNode(song, "Amp", QPointF(600, 170), "D");
    const NodePtr e = addNode(song, "Saw", QPointF(100, 240), "E");
    const NodePtr f = addNode(song, "Amp", QPointF(600, 240), "F");
    const NodePtr g = addNode(song, "Saw", QPointF(100, 520), "G");
    const NodePtr h = addNode(song, "Amp", QPointF(600, 520), "H");
    for (const auto &[from, to] : {std::pair{a, b}, {c, d}, {e, f}, {g, h}})
        QVERIFY(song->graph()->connect(from, to).ok);
    auto view = showView(song);
    QVERIFY(view);
    // Returns the connection from one node to the other, or null when there is none.
    const auto connectionOf = [&song](const NodePtr &from, const NodePtr &to) -> std::shared_ptr<Connection> {
        for (const auto &connection : song->graph()->connections)
            if (connection->from == from && connection->to == to)
                return connection;
        return nullptr;
    };
    const std::shared_ptr<Connection> middle = connectionOf(c, d);
    // Snapshot taken before the edit, compared with the cables after it.
    const QMap<const Connection *, CableShot> before = cableShots(song);
    QVERIFY(!middle->cableStale && middle->cable);

    // The connections whose cables the edit may rebuild or drop.
    QList<const Connection *> touched;
    switch (edit) {
    case CableEdit::DragNode: {
        // C moves down by 40, toward E's cable and away from A's.
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(100, 170));
        QTest::mouseMove(view.get(), QPoint(100, 190));
        // Meanwhile only the moved node's cable is drawn straight.
        for (const auto &connection : song->graph()->connections)
            QCOMPARE(connection->cableStale, connection == middle);
        QTest::mouseMove(view.get(), QPoint(100, 210));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(100, 210));
        QCOMPARE(c->pos, QPointF(100, 210));
        touched << middle.get();
        break;
    }
    case CableEdit::Connect:
        // Connecting G to D makes a new connection whose cable is built fresh.
        QTest::mousePress(view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(100, 520));
        QTest::mouseMove(view.get(), QPoint(600, 170));
        QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(600, 170));
        QVERIFY(connectionOf(g, d));
        touched << connectionOf(g, d).get();
        break;
    case CableEdit::DeleteNode:
        touched << middle.get();
        // Deleting C drops C–D along with its cable.
        view->deleteNode(c);
        QVERIFY(!connectionOf(c, d));
        break;
    case CableEdit::DeleteConnection:
        touched << middle.get();
        view->deleteConnection(middle);
        QVERIFY(!connectionOf(c, d));
        break;
    }

    // The set holds one cable for each connection of the graph, in the graph's order.
    QList<std::shared_ptr<Cable>> expected;
    for (const auto &connection : song->graph()->connections)
        expected << connection->cable;
    QCOMPARE(view->cables->cables, expected);

    for (const auto &connection : song->graph()->connections) {
        // No cable is left stale after the edit.
        QVERIFY(!connection->cableStale);
        const QList<QPointF> &points = cableShots(song).value(connection.get()).points;
        if (touched.contains(connection.get())) {
            // Rebuilt: it runs from its node's centre to the other's.
            QVERIFY(!before.contains(connection.get()) || before.value(connection.get()).cable != connection->cable);
            QCOMPARE(points.first(), connection->from->pos);
            QCOMPARE(points.last(), connection->to->pos);
            continue;
        }
        // Untouched: the very cable it had, every point where it was.
        QCOMPARE(connection->cable, before.value(connection.get()).cable);
        QCOMPARE(points, before.value(connection.get()).points);
    }

    if (edit == CableEdit::DragNode) {
        // The moved cable bows, pushed by the cables that stayed: alone it would stay straight.
        double bow = 0.0;
        for (const QPointF &p : cableShots(song).value(middle.get()).points) {
            // y of the straight line from C at (100, 210) to D at (600, 170); at x = 350 it is
            // 190. The largest distance of any point from that line must exceed one pixel.
            const double straight = 210.0 + (170.0 - 210.0) * (p.x() - 100.0) / 500.0;
            bow = std::max(bow, std::abs(p.y() - straight));
        }
        QVERIFY2(bow > 1.0, qPrintable(QString::number(bow)));
    }
}

// A middle drag pans. pan follows the drag and reads (15, −5) after the first move. On release,
// every node is shifted by the whole drag, (30, −10), and pan returns to zero.
void TestNodeView::middleDragMovesEveryNode()
{
    auto song = scatteredSong();
    auto view = showView(song);
    QVERIFY(view);
    const QList<QPointF> before = positionsOf(song);

    QTest::mousePress(view.get(), Qt::MiddleButton, {}, QPoint(400, 300));
    QCOMPARE(view->mode, int(Panning));
    QTest::mouseMove(view.get(), QPoint(415, 295));
    QCOMPARE(view->pan, QPointF(15, -5));
    QTest::mouseMove(view.get(), QPoint(430, 290));
    QTest::mouseRelease(view.get(), Qt::MiddleButton, {}, QPoint(430, 290));
    QCOMPARE(view->mode, int(Idle));
    QCOMPARE(view->pan, QPointF(0, 0));
    const QList<NodePtr> nodes = song->graph()->nodes();
    for (int i = 0; i < nodes.size(); ++i)
        QCOMPARE(nodes.at(i)->pos, before.at(i) + QPointF(30, -10));
}

// A wheel step up and one down return every node and cable point to where it was, within 1e-9, and
// the cables keep following the nodes throughout.
void TestNodeView::wheelStepsReturn()
{
    auto song = scatteredSong();
    // Two cables that bow apart: a zoom carries their relaxed shapes with the nodes.
    const NodePtr saw = nodeNamed(song, "Saw");
    const NodePtr amp = nodeNamed(song, "Amp");
    const NodePtr output = song->graph()->nodes().first();
    output->setPos(QPointF(600, 400));
    QVERIFY(song->graph()->connect(saw, output).ok);
    QVERIFY(song->graph()->connect(amp, output).ok);
    auto view = showView(song);
    QVERIFY(view);
    // Settles the cables before their points are recorded.
    view->updateCables();
    const auto cablePoints = [&song] {
        QList<QPointF> points;
        for (const auto &connection : song->graph()->connections)
            for (const auto &point : connection->cable->points)
                points << point->position;
        return points;
    };
    const QList<QPointF> cablesBefore = cablePoints();
    const QList<QPointF> before = positionsOf(song);
    const QPoint centre(250, 260);
    // True when every connection has a current cable whose ends sit on its nodes' centres, within
    // 1e-9.
    const auto cablesFollow = [&song] {
        for (const auto &connection : song->graph()->connections) {
            if (connection->cableStale || !connection->cable)
                return false;
            const QPointF a = connection->cable->points.first()->position;
            const QPointF b = connection->cable->points.last()->position;
            if (QLineF(a, connection->from->pos).length() > 1e-9 || QLineF(b, connection->to->pos).length() > 1e-9)
                return false;
        }
        return true;
    };

    sendWheel(view.get(), centre, 120);
    const NodePtr first = nodeNamed(song, "Saw");
    // Up by 120 scales positions about the wheel point by 1.1, so the saw at (200, 200) goes to
    // (195, 194).
    QVERIFY(std::abs(first->pos.x() - ((200 - 250) * 1.1 + 250)) < 1e-9);
    QVERIFY(std::abs(first->pos.y() - ((200 - 260) * 1.1 + 260)) < 1e-9);
    QVERIFY(cablesFollow());
    // Down by 120 divides by 1.1 about the same point, undoing the step.
    sendWheel(view.get(), centre, -120);
    QVERIFY(cablesFollow());
    const QList<NodePtr> nodes = song->graph()->nodes();
    for (int i = 0; i < nodes.size(); ++i) {
        QVERIFY(std::abs(nodes.at(i)->pos.x() - before.at(i).x()) < 1e-9);
        QVERIFY(std::abs(nodes.at(i)->pos.y() - before.at(i).y()) < 1e-9);
    }
    const QList<QPointF> cablesAfter = cablePoints();
    QCOMPARE(cablesAfter.size(), cablesBefore.size());
    for (int i = 0; i < cablesAfter.size(); ++i)
        QVERIFY(QLineF(cablesAfter.at(i), cablesBefore.at(i)).length() < 1e-9);
    // A zero delta draws the nodes together, like a step towards the user.
    sendWheel(view.get(), centre, 0);
    // Here x becomes (200 − 250) / 1.1 + 250, about 204.55.
    QVERIFY(std::abs(first->pos.x() - ((200 - 250) / 1.1 + 250)) < 1e-9);
}

// The cable runs straight from the saw at (200, 300) to the output at (600, 300). A press up to 20
// from the line opens the connection menu; at 21 it falls through to the add-node menu. The header
// is the menu's first entry, a separator with a title.
void TestNodeView::rightClickReachesTheMenus_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("header");
    QTest::newRow("node") << QPoint(210, 310) << "node" << "Node Saw";
    QTest::newRow("on the line") << QPoint(400, 300) << "connection" << "Connection Saw → Output";
    QTest::newRow("20 from the line") << QPoint(400, 320) << "connection" << "Connection Saw → Output";
    QTest::newRow("21 from the line") << QPoint(400, 321) << "add" << "";
    QTest::newRow("empty space") << QPoint(100, 500) << "add" << "";
}

void TestNodeView::rightClickReachesTheMenus()
{
    QFETCH(QPoint, at);
    QFETCH(QString, menu);
    QFETCH(QString, header);
    auto song = defaultSong(16);
    const NodePtr output = nodeNamed(song, "Output");
    output->pos = QPointF(600, 300);
    const NodePtr saw = addNode(song, "Saw", QPointF(200, 300));
    song->graph()->connect(saw, output);
    auto view = showView(song);
    QVERIFY(view);
    // A selection made before is gone once the right button is released.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(200, 300));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(200, 300));
    QCOMPARE(view->selection.size(), 1);

    QCursor::setPos(view->mapToGlobal(at));
    QTest::mousePress(view.get(), Qt::RightButton, {}, at);
    // The menu the row expects; the other two must stay hidden.
    QMenu *shown = menu == "node" ? view->nodeMenu : menu == "connection" ? view->connectionMenu : view->addNodeMenu;
    QVERIFY(shown->isVisible());
    for (QMenu *other : {view->nodeMenu, view->connectionMenu, view->addNodeMenu})
        if (other != shown)
            QVERIFY(!other->isVisible());
    // Centred on the cursor.
    QCOMPARE(shown->pos() + QPoint(qRound(shown->width() / 2.0), qRound(shown->height() / 2.0)), QCursor::pos());
    if (!header.isEmpty()) {
        QVERIFY(shown->actions().first()->isSeparator());
        QCOMPARE(shown->actions().first()->text(), header);
    }
    shown->hide();
    // Hiding the menu leaves the view idle; the release then clears the earlier selection.
    QCOMPARE(view->mode, int(Idle));
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, at);
    QVERIFY(view->selection.isEmpty());
    QVERIFY(!saw->selected);
}

// Three submenus, each sorted case-sensitively. Scope and Input appear in none of them, and
// Fixture is not among the effects.
void TestNodeView::addNodeMenuGroups()
{
    auto song = defaultSong(16);
    auto view = showView(song);
    QVERIFY(view);
    QCOMPARE(actionTexts(view->addNodeMenu), (QStringList{"Generators", "Effects", "Utility"}));
    auto group = [&](int i) { return actionTexts(view->addNodeMenu->actions().at(i)->menu()); };
    QVERIFY(group(0).contains("Saw") && group(0).contains("Osc") && group(0).contains("Kagura Suzu"));
    QVERIFY(group(1).contains("Amp") && group(1).contains("Fixture") == false);
    QVERIFY(group(2).contains("Output") && group(2).contains("Lone"));
    for (int i = 0; i < 3; ++i) {
        QStringList sorted = group(i);
        sorted.sort(Qt::CaseSensitive);
        QCOMPARE(group(i), sorted);
        QVERIFY(!group(i).contains("Scope"));
        QVERIFY(!group(i).contains("Input"));
    }
    // Rebuilt for a new song, without growing.
    view->setSong(defaultSong(16));
    QCOMPARE(actionTexts(view->addNodeMenu), (QStringList{"Generators", "Effects", "Utility"}));
    QCOMPARE(view->addNodeMenu->findChildren<QMenu *>().size(), 3);
}

// Only the Fixture node has its Delete entry disabled.
void TestNodeView::nodeMenuEntries_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("deletable");
    QTest::newRow("source") << "Saw" << true;
    QTest::newRow("output") << "Output" << true;
    QTest::newRow("without processor") << "Unknown" << true;
    QTest::newRow("intrinsic, not creatable") << "Fixture" << false;
}

void TestNodeView::nodeMenuEntries()
{
    QFETCH(QString, type);
    QFETCH(bool, deletable);
    auto song = defaultSong(16);
    nodeNamed(song, "Output")->pos = QPointF(700, 500);
    const NodePtr node = addNode(song, type, QPointF(200, 300), "Subject");
    // Muted beforehand, so the Muted entry must show as checked.
    node->mute = true;
    auto view = showView(song);
    QVERIFY(view);
    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(200, 300));
    QVERIFY(view->nodeMenu->isVisible());
    // Header, the two toggles, rename and delete; no Unpause entry appears here.
    QCOMPARE(actionTexts(view->nodeMenu), (QStringList{"Node Subject", "&Muted", "&Solo", "&Rename...", "&Delete"}));
    QVERIFY(findAction(view->nodeMenu, "&Muted")->isChecked());
    QVERIFY(!findAction(view->nodeMenu, "&Solo")->isChecked());
    QAction *remove = findAction(view->nodeMenu, "&Delete");
    QCOMPARE(remove->isEnabled(), deletable);
    if (!deletable)
        QCOMPARE(remove->toolTip(), QStringLiteral("This node is intrinsic and can't be deleted"));
    view->nodeMenu->hide();
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(200, 300));
    // A disabled action does nothing when triggered, so the Fixture node stays in the graph.
    remove->trigger();
    QCOMPARE(song->graph()->nodes().contains(node), !deletable);
}

// Unpause appears for an auto-paused processor. It clears the pause and the peak time, and the
// entry is gone the next time the menu opens.
void TestNodeView::unpauseClearsAutoPause()
{
    auto song = defaultSong(16);
    const NodePtr saw = addNode(song, "Saw", QPointF(200, 300));
    saw->processor()->autoPaused = true;
    saw->processor()->peakMs = 12.5;
    auto view = showView(song);
    QVERIFY(view);
    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(200, 300));
    QAction *unpause = findAction(view->nodeMenu, "&Unpause");
    view->nodeMenu->hide();
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(200, 300));
    QVERIFY(unpause);
    unpause->trigger();
    QVERIFY(!saw->processor()->autoPaused);
    QCOMPARE(saw->processor()->peakMs, 0.0);

    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(200, 300));
    QVERIFY(!findAction(view->nodeMenu, "&Unpause"));
    view->nodeMenu->hide();
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(200, 300));
}

namespace {
// Records every key press that reaches it, showing which keys the view passes up.
class KeyRecorder : public QWidget {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};
} // namespace

// Q is not a view key, so it reaches the parent; X toggles x-ray and is not passed on.
void TestNodeView::unknownKeyReachesParent()
{
    KeyRecorder parent;
    parent.resize(800, 600);
    auto *view = new NodeView;
    view->setParent(&parent);
    view->resize(800, 600);
    auto song = defaultSong(16);
    view->setSong(song);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QTest::keyClick(view, Qt::Key_Q);
    QCOMPARE(parent.keys, QList<int>{Qt::Key_Q});
    QTest::keyClick(view, Qt::Key_X);
    QVERIFY(view->xray);
    QCOMPARE(parent.keys, QList<int>{Qt::Key_Q});
    QTest::keyClick(view, Qt::Key_X);
    QVERIFY(!view->xray);
}

// B puts sources, effects, others and sinks in rows 44 apart. Within a row, nodes sit 80 apart in
// the order they were added.
void TestNodeView::arrangeByTypeRows()
{
    auto song = defaultSong(16);
    const NodePtr output = nodeNamed(song, "Output");
    const NodePtr saw = addNode(song, "Saw", QPointF(500, 500));
    const NodePtr amp = addNode(song, "Amp", QPointF(100, 500));
    const NodePtr lone = addNode(song, "Lone", QPointF(300, 100));
    const NodePtr saw2 = addNode(song, "Osc", QPointF(50, 50));
    const NodePtr broken = addNode(song, "Unknown", QPointF(60, 60));
    song->graph()->connect(saw, amp);
    auto view = showView(song);
    QVERIFY(view);
    QTest::keyClick(view.get(), Qt::Key_B);
    // Sources, effects, others and sinks one node height apart, each row edge to edge from
    // its left; the whole block inside the view.
    const QPointF origin = saw->pos;
    // Each row down is one node height, 44, and each place to the right one node width, 80.
    QCOMPARE(amp->pos - origin, QPointF(0, 44));
    QCOMPARE(lone->pos - origin, QPointF(0, 88));
    QCOMPARE(output->pos - origin, QPointF(0, 132));
    QCOMPARE(saw2->pos - origin, QPointF(80, 0));
    QCOMPARE(broken->pos - origin, QPointF(80, 88));
    for (const NodePtr &node : song->graph()->nodes())
        QVERIFY2(QRectF(view->rect()).contains(node->rect()), qPrintable(node->name));
    // The cables follow the moved nodes.
    const auto connection = song->graph()->connections.first();
    // The cable is rebuilt at once and ends on the moved nodes' centres.
    QVERIFY(!connection->cableStale);
    QCOMPARE(connection->cable->points.first()->position, saw->pos);
    QCOMPARE(connection->cable->points.last()->position, amp->pos);
}

void TestNodeView::arrangeByTypeInsideView_data()
{
    QTest::addColumn<int>("sources");
    QTest::addColumn<int>("effects");
    QTest::addColumn<QSize>("viewSize");
    QTest::newRow("one source") << 1 << 0 << QSize(800, 600);
    QTest::newRow("six sources, three effects") << 6 << 3 << QSize(800, 600);
    QTest::newRow("forty sources, wider than the view") << 40 << 2 << QSize(800, 600);
    QTest::newRow("twelve sources in a small view") << 12 << 12 << QSize(360, 260);
}

// The nodes start far outside the view. B must bring every box inside it, keep each row in the
// order added from the left, and stack sources over effects over the output.
void TestNodeView::arrangeByTypeInsideView()
{
    QFETCH(int, sources);
    QFETCH(int, effects);
    QFETCH(QSize, viewSize);
    auto song = defaultSong(16);
    QList<NodePtr> sourceNodes;
    QList<NodePtr> effectNodes;
    // Scattered far outside the view, as a loaded song may have them.
    for (int i = 0; i < sources; ++i)
        sourceNodes << addNode(song, QStringLiteral("Saw"), QPointF(-3000 + 97 * i, 5000 - 31 * i),
                               QStringLiteral("Saw %1").arg(i));
    for (int i = 0; i < effects; ++i)
        effectNodes << addNode(song, QStringLiteral("Amp"), QPointF(4000 - 53 * i, -2000 + 71 * i),
                               QStringLiteral("Amp %1").arg(i));
    const NodePtr output = nodeNamed(song, QStringLiteral("Output"));
    QVERIFY(output);
    auto view = showView(song);
    QVERIFY(view);
    view->resize(viewSize);
    // Waits until the resize has taken effect before arranging.
    QTRY_COMPARE(view->size(), viewSize);
    QTest::keyClick(view.get(), Qt::Key_B);

    const QRectF visible(view->rect());
    for (const NodePtr &node : song->graph()->nodes())
        QVERIFY2(visible.contains(node->rect()),
                 qPrintable(QStringLiteral("%1 at %2,%3").arg(node->name).arg(node->pos.x()).arg(node->pos.y())));
    // Each row keeps its order from the left; sources above effects above the output.
    for (int i = 1; i < sourceNodes.size(); ++i) {
        QVERIFY(sourceNodes[i]->pos.x() > sourceNodes[i - 1]->pos.x());
        // All sources share one y, so even forty of them form a single row.
        QCOMPARE(sourceNodes[i]->pos.y(), sourceNodes[0]->pos.y());
    }
    for (int i = 1; i < effectNodes.size(); ++i)
        QVERIFY(effectNodes[i]->pos.x() > effectNodes[i - 1]->pos.x());
    if (!effectNodes.isEmpty()) {
        QVERIFY(sourceNodes.first()->pos.y() < effectNodes.first()->pos.y());
        QVERIFY(effectNodes.first()->pos.y() < output->pos.y());
    } else {
        QVERIFY(sourceNodes.first()->pos.y() < output->pos.y());
    }
}

// An unknown type adds nothing and emits nothing. Without a sequencer the first pattern has 16
// rows; with one, it has the sequencer's ticks per step.
void TestNodeView::addNodeChecksType()
{
    auto song = defaultSong(0);
    song->setSequencer(nullptr);
    auto view = showView(song);
    QVERIFY(view);
    QSignalSpy spy(view.get(), &NodeView::updatePatterns);
    const int before = int(song->graph()->nodes().size());
    view->addNode(QPointF(10, 10), "NoSuchType");
    QCOMPARE(int(song->graph()->nodes().size()), before);
    QCOMPARE(spy.count(), 0);
    // Without a sequencer the first pattern has 16 rows; a sink gets no track either way.
    view->addNode(QPointF(10, 10), "Saw");
    QCOMPARE(song->graph()->nodes().last()->patterns.first()->length, 16);
    QCOMPARE(spy.count(), 1);

    auto withSequencer = defaultSong(16);
    withSequencer->sequencer()->position.ticksPerStep = 6;
    view->setSong(withSequencer);
    const int tracks = int(withSequencer->sequencer()->tracks.size());
    view->addNode(QPointF(10, 10), "Output");
    // The pattern length is 6, taken from ticksPerStep, and the track count is unchanged.
    QCOMPARE(withSequencer->graph()->nodes().last()->patterns.first()->length, 6);
    QCOMPARE(int(withSequencer->sequencer()->tracks.size()), tracks);
}

// Z on an empty graph changes nothing. With two nodes, it scales them to fill the view less a 100
// margin on each side.
void TestNodeView::zoomToFitEmptyGraph()
{
    auto song = defaultSong(16);
    const NodePtr output = nodeNamed(song, "Output");
    song->graph()->removeNode(output);
    auto view = showView(song);
    QVERIFY(view);
    QTest::keyClick(view.get(), Qt::Key_Z);
    QVERIFY(song->graph()->nodes().isEmpty());

    const NodePtr a = addNode(song, "Saw", QPointF(0, 0));
    const NodePtr b = addNode(song, "Amp", QPointF(10, 5));
    QTest::keyClick(view.get(), Qt::Key_Z);
    // 800 x 600 less 100 on each side: the x span sets the scale, the y span is centred.
    QCOMPARE(a->pos, QPointF(100, 300 - 150));
    QCOMPARE(b->pos, QPointF(700, 300 + 150));
}

// The connection menu's Scope entry opens the scope window centred on the cursor. It adds a tap
// node at the press point with one extra connection, and it does not mark the song changed.
void TestNodeView::scopeFromConnectionMenu()
{
    auto song = defaultSong(16);
    const NodePtr output = nodeNamed(song, "Output");
    output->pos = QPointF(600, 300);
    const NodePtr saw = addNode(song, "Saw", QPointF(200, 300));
    song->graph()->connect(saw, output);
    song->untaint("test");
    auto view = showView(song);
    QVERIFY(view);
    QCursor::setPos(view->mapToGlobal(QPoint(400, 300)));
    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(400, 300));
    QAction *scope = findAction(view->connectionMenu, "&Scope");
    view->connectionMenu->hide();
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(400, 300));
    QVERIFY(scope);
    scope->trigger();
    QVERIFY(view->connectionScope);
    QVERIFY(view->connectionScope->isVisible());
    const QWidget *scopeWindow = view->connectionScope.get();
    QCOMPARE(scopeWindow->pos() + QPoint(scopeWindow->width() / 2, scopeWindow->height() / 2), QCursor::pos());
    const NodePtr tap = view->connectionScope->scopeNode;
    QVERIFY(tap);
    // The tap sits at the press point, the midpoint of the cable.
    QCOMPARE(tap->pos, QPointF(400, 300));
    QCOMPARE(song->graph()->connections.size(), 2);
    QVERIFY(!song->tainted);
    // A new song detaches the window and takes the tap out of the old graph.
    view->setSong(defaultSong(16));
    QVERIFY(!song->graph()->nodes().contains(tap));
    QVERIFY(!view->connectionScope->isVisible());
}

// Deleting the tap node clears the window's node and hides the window, leaving only the saw's
// connection.
void TestNodeView::deletingScopeNodeDetaches()
{
    auto song = defaultSong(16);
    const NodePtr output = nodeNamed(song, "Output");
    output->pos = QPointF(600, 300);
    const NodePtr saw = addNode(song, "Saw", QPointF(200, 300));
    song->graph()->connect(saw, output);
    auto view = showView(song);
    QVERIFY(view);
    view->showConnectionScope(song->graph()->connections.first());
    const NodePtr tap = view->connectionScope->scopeNode;
    QVERIFY(song->graph()->nodes().contains(tap));
    view->deleteNode(tap);
    QVERIFY(!song->graph()->nodes().contains(tap));
    QVERIFY(!view->connectionScope->scopeNode);
    QVERIFY(!view->connectionScope->isVisible());
    QCOMPARE(song->graph()->connections.size(), 1);
}

// With no song, presses, drags, menus, the wheel, keys, cable updates and adding a node leave the
// view idle, with no cables and no menu shown.
void TestNodeView::withoutSongNothingHappens()
{
    NodeView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&view, QPoint(50, 50));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mousePress(&view, Qt::RightButton, {}, QPoint(10, 10));
    QVERIFY(!view.addNodeMenu->isVisible());
    QTest::mouseRelease(&view, Qt::RightButton, {}, QPoint(10, 10));
    sendWheel(&view, QPoint(10, 10), 120);
    QTest::keyClick(&view, Qt::Key_Z);
    QTest::keyClick(&view, Qt::Key_B);
    view.updateCables();
    view.addNode(QPointF(1, 1), "Saw");
    QCOMPARE(view.mode, int(Idle));
    QVERIFY(view.cables->cables.isEmpty());
    // Nothing of its own is painted: the grab shows the window's own background.
    const QImage image = view.grab().toImage();
    // Pixel (200, 150) shows the palette's window colour.
    QCOMPARE(image.pixelColor(200, 150), view.palette().color(QPalette::Window));

    // A song without a graph: no lasso or move starts.
    auto song = std::make_shared<Song>();
    view.setSong(song);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(10, 10));
    // Without a graph, the press leaves the mode idle.
    QCOMPARE(view.mode, int(Idle));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(10, 10));
}

VANTOR_TEST_MAIN(TestNodeView)
#include "tst_nodeview.moc"
