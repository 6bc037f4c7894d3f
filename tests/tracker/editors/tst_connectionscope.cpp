// The connection scope window over a real song, its player and the scope tap.
#include "common/TestMain.h"
#include "appkit/UnifiedAudioScope.h"
#include "tracker/editors/ConnectionScope.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/ScopeProcessor.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/SongFile.h"

#include <QDataStream>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A default song with one Saw node named Lead wired to Output, and a player bound to it, so a
// rendered block carries the saw's signal.
struct Fixture {
    std::shared_ptr<Song> song = Song::createDefault(16);
    std::shared_ptr<kelt::Node> saw;
    std::shared_ptr<Connection> connection;
    KeltPlayer player;

    Fixture()
    {
        saw = std::make_shared<kelt::Node>(song, QStringLiteral("Lead"), QStringLiteral("Saw"), QPointF(200, 100));
        song->graph()->addNode(saw);
        song->graph()->connect(saw, output());
        connection = song->graph()->connections.last();
        saw->processor()->setNodeValue(0, 57);
        player.verbose = false;
        player.setSong(song);
        // The fixture's own edits are untainted, so tests can check that the scope leaves the song
        // unchanged.
        song->untaint(QStringLiteral("test"));
    }
    // The Output node is found by type name; null when the graph has none.
    std::shared_ptr<kelt::Node> output() const
    {
        for (const auto &n : song->graph()->nodes())
            if (n->typeName() == QLatin1String("Output"))
                return n;
        return nullptr;
    }
    // Taps are counted by node name, not by type.
    QList<std::shared_ptr<kelt::Node>> scopeNodes() const
    {
        QList<std::shared_ptr<kelt::Node>> found;
        for (const auto &n : song->graph()->nodes())
            if (n->name == QLatin1String("Scope"))
                found << n;
        return found;
    }
    // Serialises the song with writeSong so two states can be compared byte for byte.
    QByteArray payload() const
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        writeSong(out, song);
        return bytes;
    }
};

ScopeProcessor *tapOf(const ConnectionScope &scope)
{
    // Null when no tap is attached or its processor is not a ScopeProcessor.
    return scope.scopeNode ? dynamic_cast<ScopeProcessor *>(scope.scopeNode->processor().get()) : nullptr;
}

std::vector<float> drainAll(UnifiedAudioScope *widget)
{
    ScopeSampleRing &ring = *widget->channels().at(0).ring;
    // available() is floored at 0 before sizing the buffer, and the buffer is shrunk to what drain
    // returned; draining empties the ring, so later checks see only new pushes.
    std::vector<float> out(size_t(std::max(ring.available(), 0)));
    out.resize(size_t(ring.drain(out.data(), int(out.size()))));
    return out;
}

} // namespace

class TestConnectionScope : public QObject {
    Q_OBJECT
private slots:
    void form();
    void attachAddsOneTapAtTheMidpoint();
    void refreshPushesTheTapsNewestBlock();
    void grabbedWaveShowsTheSignal();
    void secondConnectionKeepsOneTap();
    void detachRemovesTapAndHides();
    void savedSongLeavesTheTapOut();
    void changedMarkStaysAsItWas_data();
    void changedMarkStaysAsItWas();
    void nullConnectionOnlyDetaches();
    void closeOnlyHides();
    void destroyedWindowTakesItsTapAlong();
};

void TestConnectionScope::form()
{
    ConnectionScope scope;
    QCOMPARE(scope.objectName(), QStringLiteral("ConnectionScope"));
    QCOMPARE(scope.size(), QSize(500, 350));
    QCOMPARE(scope.windowTitle(), QStringLiteral("Connection Scope"));
    QVERIFY(!scope.parent());
    QVERIFY(scope.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(scope.ui.widgetScope->objectName(), QStringLiteral("widgetScope"));
    QVERIFY(scope.ui.widgetScope->isModeBarVisible());
    QCOMPARE(scope.ui.widgetScope->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(scope.ui.widgetScope->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    // The offscreen screen reports 60 Hz.
    QCOMPARE(scope.refreshTimer.interval(), 16);
    QCOMPARE(scope.refreshTimer.timerType(), Qt::PreciseTimer);
    QVERIFY(!scope.refreshTimer.isSingleShot());
    QVERIFY(!scope.refreshTimer.isActive());
    QVERIFY(!scope.connection);
    QVERIFY(!scope.scopeNode);
}

void TestConnectionScope::attachAddsOneTapAtTheMidpoint()
{
    Fixture f;
    const int nodesBefore = int(f.song->graph()->nodes().size());
    ConnectionScope scope;
    scope.setConnection(f.connection);
    QCOMPARE(scope.connection, f.connection);
    QVERIFY(scope.refreshTimer.isActive());
    // lastBlock is 0 at attach, so the first rendered block counts as new.
    QCOMPARE(scope.lastBlock, quint64(0));
    const auto taps = f.scopeNodes();
    QCOMPARE(taps.size(), 1);
    QCOMPARE(taps.first(), scope.scopeNode);
    QCOMPARE(taps.first()->typeName(), QStringLiteral("Scope"));
    QVERIFY(taps.first()->tap);
    // The tap sits at the midpoint of the watched connection's two ends.
    QCOMPARE(taps.first()->pos, (f.saw->pos + f.output()->pos) / 2.0);
    QCOMPARE(f.song->graph()->nodes().size(), nodesBefore + 1);
    // Fed by the watched connection's source; the connection itself stays.
    QVERIFY(f.song->graph()->connections.contains(f.connection));
    bool fed = false;
    for (const auto &c : f.song->graph()->connections)
        fed = fed || (c->from == f.saw && c->to == scope.scopeNode);
    QVERIFY(fed);
    // The graph is marked for a rebuild of the player's plan, while the song's changed mark stays
    // clear.
    QVERIFY(f.song->graph()->topologyDirty);
    QVERIFY(!f.song->tainted);
}

void TestConnectionScope::refreshPushesTheTapsNewestBlock()
{
    Fixture f;
    ConnectionScope scope;
    scope.setConnection(f.connection);
    UnifiedAudioScope *widget = scope.ui.widgetScope;
    ScopeProcessor *tap = tapOf(scope);
    QVERIFY(tap);

    // Nothing rendered yet: nothing to push.
    scope.refresh();
    // A refresh before any render pushes no samples.
    QCOMPARE(widget->channels().at(0).ring->available(), 0);

    f.player.renderBlock();
    QCOMPARE(tap->blockCount, quint64(1));
    // One render gives blockCount 1 and a block of 1024 samples.
    QCOMPARE(tap->lastBlock.size(), qsizetype(1024));
    scope.refresh();
    QCOMPARE(scope.lastBlock, quint64(1));
    std::vector<float> pushed = drainAll(widget);
    QCOMPARE(pushed.size(), size_t(1024));
    double peak = 0.0;
    for (int i = 0; i < 1024; ++i) {
        QCOMPARE(pushed[size_t(i)], float(tap->lastBlock.at(i)));
        peak = std::max(peak, std::abs(tap->lastBlock.at(i)));
    }
    // A peak above 0.01 shows the block is not silence, so the sample-by-sample match above is
    // meaningful.
    QVERIFY2(peak > 0.01, qPrintable(QString::number(peak)));

    // No new block: nothing pushed.
    scope.refresh();
    QCOMPARE(widget->channels().at(0).ring->available(), 0);

    // Two blocks between refreshes: only the newest is taken.
    f.player.renderBlock();
    f.player.renderBlock();
    scope.refresh();
    // Two renders raise the count to 3, but only the newest block's 1024 samples are pushed.
    QCOMPARE(scope.lastBlock, quint64(3));
    pushed = drainAll(widget);
    QCOMPARE(pushed.size(), size_t(1024));
    QCOMPARE(pushed.back(), float(tap->lastBlock.last()));
}

void TestConnectionScope::grabbedWaveShowsTheSignal()
{
    Fixture f;
    ConnectionScope scope;
    scope.setConnection(f.connection);
    scope.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scope));
    UnifiedAudioScope *widget = scope.ui.widgetScope;
    QCOMPARE(widget->mode(), int(UnifiedAudioScope::Wave));
    ScopeProcessor *tap = tapOf(scope);
    // Two rounds push 2048 samples, more than the plot is wide.
    for (int b = 0; b < 2; ++b) {
        f.player.renderBlock();
        scope.refresh();
        widget->refresh();
    }
    const QRect plot = widget->plotRect();
    // With fewer columns than samples in one block, every drawn column comes from the newest
    // block.
    QVERIFY(plot.width() < tap->lastBlock.size());
    // The picture holds one column per sample: the newest plot-width samples.
    double peak = 0.0;
    for (qsizetype i = tap->lastBlock.size() - plot.width(); i < tap->lastBlock.size(); ++i)
        peak = std::max(peak, std::abs(tap->lastBlock.at(i)));
    QVERIFY(peak > 0.01);

    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb trace = widget->channels().at(0).colour.rgb();
    int top = plot.bottom(), bottom = plot.top(), columns = 0;
    for (int x = plot.left(); x <= plot.right(); ++x) {
        bool any = false;
        for (int y = plot.top(); y <= plot.bottom(); ++y) {
            // Pixels are matched on RGB only, with alpha masked off, against the channel's trace
            // colour.
            if ((image.pixel(x, y) & 0xffffff) != (trace & 0xffffff))
                continue;
            any = true;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        columns += any ? 1 : 0;
    }
    // The wave fills the picture's width and spans what the signal's peak gives, within a pixel
    // of rounding at each end.
    QVERIFY2(columns > plot.width() * 9 / 10, qPrintable(QString::number(columns)));
    // With a plot 202 high, half is 100, and a peak of 0.5 expects a span of 100 pixels, allowed 2
    // + 5 = 7 either way.
    const int half = (plot.height() - 2) / 2;
    const double expected = 2.0 * std::min(peak, 1.0) * half;
    QVERIFY2(std::abs((bottom - top) - expected) <= 2.0 + 0.05 * expected,
             qPrintable(QStringLiteral("span %1, expected %2").arg(bottom - top).arg(expected)));
}

void TestConnectionScope::secondConnectionKeepsOneTap()
{
    Fixture f;
    auto noise = std::make_shared<kelt::Node>(f.song, QStringLiteral("Hiss"), QStringLiteral("Noise"), QPointF(600, 900));
    f.song->graph()->addNode(noise);
    QVERIFY(f.song->graph()->connect(noise, f.output()).ok);
    const auto second = f.song->graph()->connections.last();
    // The second connection's set-up is untainted, so the later check sees only what switching
    // does.
    f.song->untaint(QStringLiteral("test"));

    ConnectionScope scope;
    scope.setConnection(f.connection);
    const auto firstTap = scope.scopeNode;
    scope.setConnection(second);
    // Switching removes the first tap along with its feed and adds one new tap, fed only from the
    // new source, at the new connection's midpoint.
    QCOMPARE(f.scopeNodes().size(), 1);
    QVERIFY(scope.scopeNode != firstTap);
    QVERIFY(!f.song->graph()->nodes().contains(firstTap));
    QCOMPARE(scope.scopeNode->pos, (noise->pos + f.output()->pos) / 2.0);
    int feeds = 0;
    for (const auto &c : f.song->graph()->connections) {
        QVERIFY(c->to != firstTap && c->from != firstTap);
        feeds += c->to == scope.scopeNode ? 1 : 0;
        if (c->to == scope.scopeNode)
            QCOMPARE(c->from, noise);
    }
    QCOMPARE(feeds, 1);
    QVERIFY(!f.song->tainted);
}

void TestConnectionScope::detachRemovesTapAndHides()
{
    Fixture f;
    const auto nodes = f.song->graph()->nodes();
    // Nodes and connections are copied before attaching, so detach must restore exactly these.
    const auto connections = f.song->graph()->connections;
    ConnectionScope scope;
    scope.setConnection(f.connection);
    scope.show();
    f.player.renderBlock();
    scope.refresh();
    // A block already taken makes detach's reset of lastBlock visible.
    QVERIFY(scope.lastBlock > 0);

    scope.detach();
    QVERIFY(!scope.isVisible());
    QVERIFY(!scope.refreshTimer.isActive());
    QVERIFY(!scope.connection);
    QVERIFY(!scope.scopeNode);
    QCOMPARE(scope.lastBlock, quint64(0));
    QCOMPARE(f.song->graph()->nodes(), nodes);
    QCOMPARE(f.song->graph()->connections, connections);
    QVERIFY(!f.song->tainted);
    // The player rebuilds its plan without the tap.
    QVERIFY(f.song->graph()->topologyDirty);
    f.player.renderBlock();
    QVERIFY(!f.song->graph()->topologyDirty);
}

void TestConnectionScope::savedSongLeavesTheTapOut()
{
    Fixture f;
    // The payload taken before attaching must match the one taken after attach and render, so
    // writeSong leaves the tap out.
    const QByteArray detached = f.payload();
    ConnectionScope scope;
    scope.setConnection(f.connection);
    f.player.renderBlock();
    QCOMPARE(f.payload(), detached);

    // Hidden but still attached: the file still has no tap.
    scope.close();
    QVERIFY(scope.scopeNode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.kelt"));
    f.song->taint(QStringLiteral("edit"));
    QVERIFY(saveSong(f.song, path));
    auto loaded = std::make_shared<Song>();
    // A song made with make_shared gets its self pointer set here before loading.
    loaded->self = loaded;
    QVERIFY(loadSong(loaded, path));
    // The loaded file lacks exactly the tap and its one feeding connection.
    QCOMPARE(loaded->graph()->nodes().size(), f.song->graph()->nodes().size() - 1);
    for (const auto &n : loaded->graph()->nodes())
        QVERIFY(n->name != QLatin1String("Scope"));
    QCOMPARE(loaded->graph()->connections.size(), f.song->graph()->connections.size() - 1);
}

void TestConnectionScope::changedMarkStaysAsItWas_data()
{
    QTest::addColumn<bool>("tainted");
    QTest::newRow("unchanged song") << false;
    QTest::newRow("changed song") << true;
}

void TestConnectionScope::changedMarkStaysAsItWas()
{
    QFETCH(bool, tainted);
    Fixture f;
    if (tainted)
        f.song->taint(QStringLiteral("setName"));
    ConnectionScope scope;
    scope.setConnection(f.connection);
    QCOMPARE(f.song->tainted, tainted);
    f.player.renderBlock();
    scope.refresh();
    scope.detach();
    QCOMPARE(f.song->tainted, tainted);
    // Both the mark and its reason survive attach, render, refresh and detach.
    if (tainted)
        QCOMPARE(f.song->taintedBy, QStringLiteral("setName"));
}

void TestConnectionScope::nullConnectionOnlyDetaches()
{
    Fixture f;
    ConnectionScope scope;
    scope.setConnection(f.connection);
    // A null connection acts like detach: no tap, no timer, no scope nodes left.
    scope.setConnection(nullptr);
    QVERIFY(!scope.scopeNode);
    QVERIFY(!scope.connection);
    QVERIFY(!scope.refreshTimer.isActive());
    QVERIFY(f.scopeNodes().isEmpty());
    // Refresh with nothing attached is called too, and the test passes only if it returns.
    scope.refresh();
}

void TestConnectionScope::closeOnlyHides()
{
    Fixture f;
    ConnectionScope scope;
    scope.setConnection(f.connection);
    scope.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scope));
    scope.close();
    QVERIFY(!scope.isVisible());
    // Close hides the window but leaves the tap and the timer running.
    QVERIFY(scope.refreshTimer.isActive());
    QCOMPARE(f.scopeNodes().size(), 1);
    // The timer keeps copying into the hidden scope.
    f.player.renderBlock();
    // QTRY_COMPARE spins the event loop until the timer's refresh catches lastBlock up to the
    // tap's count.
    QTRY_COMPARE(scope.lastBlock, tapOf(scope)->blockCount);
}

void TestConnectionScope::destroyedWindowTakesItsTapAlong()
{
    Fixture f;
    const auto nodes = f.song->graph()->nodes();
    {
        ConnectionScope scope;
        scope.setConnection(f.connection);
        QCOMPARE(f.scopeNodes().size(), 1);
    }
    QCOMPARE(f.song->graph()->nodes(), nodes);
    QVERIFY(!f.song->tainted);
}

VANTOR_TEST_MAIN(TestConnectionScope)
#include "tst_connectionscope.moc"
