// Parameter windows opened from the node graph editor by double click, and what the view lets
// go of: windows of a replaced song, deleted nodes and deleted connections.
#include "NodeViewTestSupport.h"
#include "common/TestMain.h"
#include "tracker/editors/CableSet.h"
#include "tracker/editors/NodeView.h"
#include "tracker/editors/ParameterView.h"
#include "tracker/editors/ParameterWidget.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/processors/Schema.h"
#include "tracker/engine/song/Connection.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/SongFile.h"

#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace nodeviewtest;

namespace {

// The first type, in the factory's order, with at least count node parameters.
QString typeWithParameters(int count)
{
    // Creates one processor of each registered type, in the factory's order, and returns the first
    // whose schema has at least count node parameters. An empty string means no type qualifies,
    // which doubleClickSizesAndPlaces rejects with its isEmpty check.
    for (const QString &id : ProcessorFactory::instance().typeIDs()) {
        const auto processor = ProcessorFactory::instance().create(id);
        if (processor && processor->schema()->nodeParameters.size() >= count)
            return id;
    }
    return QString();
}

ParameterWidget *rowNamed(const ParameterView &view, const QString &name)
{
    // A linear search by each row's label text: the first match is returned, and nullptr means no
    // row has that name.
    for (ParameterWidget *row : view.rows)
        if (row->ui.labelName->text() == name)
            return row;
    return nullptr;
}

} // namespace

// Each slot builds its own song and view. Parameter windows are looked up in the view's
// parameterWindows map by the node's uniqueID.
class TestNodeViewWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void doubleClickSizesAndPlaces_data();
    void doubleClickSizesAndPlaces();
    void secondDoubleClickShowsTheSameWindow();
    void doubleClickElsewhereOpensNothing();
    void closingTheViewHidesItsWindows();
    void deletingANodeClosesItsWindow();
    void reloadedSongGetsWindowsOfItsOwn();
    void releasesWhatItNoLongerShows();
};

void TestNodeViewWindows::initTestCase()
{
    registerTestTypes();
    registerNodeGraphShortcuts();
}

void TestNodeViewWindows::doubleClickSizesAndPlaces_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("height");
    QTest::addColumn<QPoint>("click");
    QTest::addColumn<QPoint>("topLeft");
    // Looked up at data time, so the "eight or more" row uses whichever registered type first has
    // at least eight parameters.
    const QString many = typeWithParameters(8);
    // Each window is 450 wide and centred on the click: top-left = click - (225, height / 2). For
    // example, (400, 300) - (225, 70) = (175, 230), and (1000, 500) - (225, 300) = (775, 200).
    QTest::newRow("no parameters") << "Lone" << 140 << QPoint(400, 300) << QPoint(175, 230);
    QTest::newRow("two parameters") << "Saw" << 260 << QPoint(400, 300) << QPoint(175, 170);
    QTest::newRow("eight or more") << many << 600 << QPoint(1000, 500) << QPoint(775, 200);
    // A node without a processor gets the same height, 140, as one with no parameters; here 401 -
    // 70 = 331.
    QTest::newRow("without processor") << "Unknown" << 140 << QPoint(600, 401) << QPoint(375, 331);
}

void TestNodeViewWindows::doubleClickSizesAndPlaces()
{
    QFETCH(QString, type);
    QFETCH(int, height);
    QFETCH(QPoint, click);
    QFETCH(QPoint, topLeft);
    QVERIFY(!type.isEmpty());
    auto song = emptySong();
    const QPoint centre(100, 150);
    // The node sits at (100, 150) in view coordinates, and the double click below lands on that
    // point.
    const NodePtr node = addNode(song, type, centre, "Subject");
    // The view is placed so that the node's centre lies at the global click point.
    auto view = showView(song, click - centre);
    QVERIFY(view);
    // Moves place the frame; take the platform's frame margins out.
    view->move(view->pos() + click - view->mapToGlobal(centre));
    QTRY_COMPARE(view->mapToGlobal(centre), click);

    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, centre);
    // One double click must open exactly one window, keyed by the node's uniqueID.
    QCOMPARE(view->parameterWindows.size(), 1);
    const auto window = view->parameterWindows.value(node->uniqueID);
    QVERIFY(window);
    QCOMPARE(window->node, node);
    // The window is top-level, with no Qt parent, and is flagged to stay on top.
    QVERIFY(!window->parent());
    QVERIFY(window->isVisible());
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(window->size(), QSize(450, height));
    QCOMPARE(window->pos(), topLeft);
    // A node with a processor gets a titled window whose refresh timer is running; a node without
    // one gets a window with no rows.
    if (node->processor()) {
        QCOMPARE(window->windowTitle(), QString("Subject (%1)").arg(node->uniqueID));
        QVERIFY(window->refreshTimer->isActive());
    } else {
        QVERIFY(window->rows.isEmpty());
    }
    // The second click of a double click starts no drag.
    QCOMPARE(view->mode, int(Idle));
    QVERIFY(view->selection.isEmpty());
}

void TestNodeViewWindows::secondDoubleClickShowsTheSameWindow()
{
    auto song = emptySong();
    const NodePtr node = addNode(song, "Saw", QPointF(200, 300));
    auto view = showView(song);
    QVERIFY(view);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(200, 300));
    const auto window = view->parameterWindows.value(node->uniqueID);
    QVERIFY(window);
    // The row list is copied so the test can later check that reopening reuses the same row
    // widgets instead of building new ones.
    const QList<ParameterWidget *> rows = window->rows;
    // Closing only hides the window: it stays in parameterWindows, and the move and resize made
    // while it is hidden must still hold when it reopens.
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    window->move(30, 40);
    window->resize(500, 300);

    // (220, 310) is a different point inside the same box, not its centre.
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(220, 310));
    QCOMPARE(view->parameterWindows.size(), 1);
    QCOMPARE(view->parameterWindows.value(node->uniqueID), window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->pos(), QPoint(30, 40));
    QCOMPARE(window->size(), QSize(500, 300));
    QCOMPARE(window->rows, rows);
}

void TestNodeViewWindows::doubleClickElsewhereOpensNothing()
{
    auto song = emptySong();
    addNode(song, "Saw", QPointF(200, 300));
    auto view = showView(song);
    QVERIFY(view);
    // (500, 100) is off the box. The right and middle double clicks do hit the box, but none of
    // the three may open a window.
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(500, 100));
    QTest::mouseDClick(view.get(), Qt::RightButton, {}, QPoint(200, 300));
    QTest::mouseDClick(view.get(), Qt::MiddleButton, {}, QPoint(200, 300));
    QVERIFY(view->parameterWindows.isEmpty());
}

void TestNodeViewWindows::closingTheViewHidesItsWindows()
{
    auto song = emptySong();
    const NodePtr a = addNode(song, "Saw", QPointF(200, 300));
    const NodePtr b = addNode(song, "Amp", QPointF(400, 300));
    auto view = showView(song);
    QVERIFY(view);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(200, 300));
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(400, 300));
    QCOMPARE(view->parameterWindows.size(), 2);
    // Closing the view hides each of its windows but keeps both of them in the map.
    QVERIFY(view->close());
    for (const auto &window : std::as_const(view->parameterWindows))
        QVERIFY(!window->isVisible());
    QCOMPARE(view->parameterWindows.size(), 2);
}

void TestNodeViewWindows::deletingANodeClosesItsWindow()
{
    auto song = emptySong();
    const NodePtr saw = addNode(song, "Saw", QPointF(200, 300));
    auto view = showView(song);
    QVERIFY(view);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(200, 300));
    // A weak_ptr holds no ownership, so the test can see when the window is freed.
    std::weak_ptr<ParameterView> window = view->parameterWindows.value(saw->uniqueID);
    QVERIFY(!window.expired());
    view->deleteNode(saw);
    QVERIFY(view->parameterWindows.isEmpty());
    // The pointer has expired, so deleteNode dropped the map entry and nothing else held on to the
    // window.
    QVERIFY(window.expired());
}

// A song loaded again has new nodes under the old identifiers: their windows are new too, and
// move the new nodes' sound.
void TestNodeViewWindows::reloadedSongGetsWindowsOfItsOwn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("song.kelt");
    {
        // This song lives only inside this scope; it is saved so the file can then be loaded
        // twice.
        auto song = Song::createDefault(16);
        nodeNamed(song, "Output")->pos = QPointF(600, 300);
        const NodePtr saw = addNode(song, "Saw", QPointF(200, 300));
        song->graph()->connect(saw, nodeNamed(song, "Output"));
        QVERIFY(saveSong(song, path));
    }
    auto first = Song::createDefault(16);
    QVERIFY(loadSong(first, path));
    auto view = showView(first);
    QVERIFY(view);
    KeltPlayer player;
    player.verbose = false;
    player.setSong(first);
    const NodePtr firstSaw = nodeNamed(first, "Saw");
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(200, 300));
    std::weak_ptr<ParameterView> firstWindow = view->parameterWindows.value(firstSaw->uniqueID);
    QVERIFY(!firstWindow.expired());

    // Loading the same file again gives new node objects that carry the same uniqueIDs as the
    // first load.
    auto second = Song::createDefault(16);
    QVERIFY(loadSong(second, path));
    const NodePtr saw = nodeNamed(second, "Saw");
    QCOMPARE(saw->uniqueID, firstSaw->uniqueID);
    // After setSong, the old window must be freed rather than found again under the shared
    // uniqueID.
    view->setSong(second);
    view->updateCables();
    player.setSong(second);
    QVERIFY(firstWindow.expired());
    QVERIFY(view->parameterWindows.isEmpty());

    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(200, 300));
    const auto window = view->parameterWindows.value(saw->uniqueID);
    QVERIFY(window);
    QCOMPARE(window->node, saw);
    // Sets the same node value 57 that the parameter view tests use to make a saw sound.
    saw->processor()->setNodeValue(0, 57);
    QVERIFY2(renderUntil(player, [](double peak) { return peak > 0.01; }), "the reloaded saw sounds");
    ParameterWidget *volume = rowNamed(*window, "Volume");
    QVERIFY(volume);
    // Pressing Home on the new window's Volume slider must silence the player, which now renders
    // the second song. This shows the window writes to the new saw.
    QTest::keyClick(volume->ui.horizontalSliderValue, Qt::Key_Home);
    QCOMPARE(volume->ui.horizontalSliderValue->value(), 0);
    QVERIFY2(renderUntil(player, [](double peak) { return peak == 0.0; }), "its window silences it");
    // The first saw's Volume, at index 1, is not 0, so the new window never wrote to the old node.
    const QList<quint32> firstValues = firstSaw->processor()->nodeValues;
    QVERIFY(firstValues.size() < 2 || firstValues.at(1) != 0);
}

void TestNodeViewWindows::releasesWhatItNoLongerShows()
{
    auto song = emptySong();
    NodePtr saw = addNode(song, "Saw", QPointF(100, 300));
    NodePtr amp = addNode(song, "Amp", QPointF(350, 300));
    NodePtr output = addNode(song, "Output", QPointF(600, 300));
    song->sequencer()->addTrack(saw);
    song->sequencer()->addTrack(amp);
    song->graph()->connect(saw, amp);
    song->graph()->connect(amp, output);
    auto view = showView(song);
    QVERIFY(view);
    QVERIFY(!view->cables->cables.isEmpty());
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(100, 300));
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(350, 300));
    QCOMPARE(view->parameterWindows.size(), 2);
    // Select both, so the selection holds them too.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(40, 200));
    QTest::mouseMove(view.get(), QPoint(420, 400));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(420, 400));
    QCOMPARE(view->selection.size(), 2);

    // The last connection made, from amp to output.
    std::weak_ptr<Connection> deletedConnection = song->graph()->connections.last();
    // Weak pointers hold no ownership, so each check below shows whether the view or the song
    // still keeps that object alive.
    std::weak_ptr<kelt::Node> deletedNode = amp;
    std::weak_ptr<kelt::Node> keptNode = saw;
    std::weak_ptr<Song> replaced = song;

    // Delete the connection, then the node, through their menus.
    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(475, 310));
    QAction *removeConnection = findAction(view->connectionMenu, "&Delete");
    view->connectionMenu->hide();
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(475, 310));
    QVERIFY(removeConnection);
    removeConnection->trigger();
    QVERIFY(deletedConnection.expired());

    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(350, 300));
    QAction *removeNode = findAction(view->nodeMenu, "&Delete");
    view->nodeMenu->hide();
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(350, 300));
    QVERIFY(removeNode);
    // The node is also the one last pressed.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(350, 300));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(350, 300));
    QCOMPARE(view->pressedNode, amp);
    // Drops the test's own strong reference, so only references held by the view or the song can
    // still keep the amp alive.
    amp.reset();
    removeNode->trigger();
    QVERIFY(deletedNode.expired());
    QVERIFY(!keptNode.expired());
    // Of the two tracks, the amp's track went away along with the amp.
    QCOMPARE(song->sequencer()->tracks.size(), 1);

    // Replace the song.
    view->setSong(emptySong());
    song.reset();
    saw.reset();
    output.reset();
    QVERIFY(replaced.expired());
    QVERIFY(keptNode.expired());
    QVERIFY(view->parameterWindows.isEmpty());
    QVERIFY(view->selection.isEmpty());
    QVERIFY(view->cables->cables.isEmpty());
}

VANTOR_TEST_MAIN(TestNodeViewWindows)
#include "tst_nodeview_windows.moc"
