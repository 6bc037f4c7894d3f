/*
 * Shows the audio passing through one graph connection by hanging a temporary tap node off the
 * connection's source and polling it. setupUi builds a margin-free layout around one expanding
 * audio scope. The constructor starts nothing: it only sets a repeating timer to roughly one
 * screen frame. setConnection adds the tap midway between the two nodes and starts the timer, and
 * refresh pushes each new block the tap counted into the scope. detach and the destructor take the
 * tap out again, and every graph edit goes through keepingChangedMark so the song's changed flag
 * and its reason survive.
 */
#include "tracker/editors/ConnectionScope.h"

#include "appkit/UnifiedAudioScope.h"
#include "tracker/engine/processors/ScopeProcessor.h"
#include "tracker/engine/song/Connection.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Song.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// Runs a change of the song graph for the tap, keeping the song's changed mark as it was.
template <typename Change>
void keepingChangedMark(const std::shared_ptr<Song> &song, Change change)
{
    // Both the flag and its reason are copied before the change and written back after it.
    // Whatever the graph edit sets them to is overwritten, so adding or removing the tap never
    // marks the song as changed.
    const bool tainted = song->tainted;
    const QString taintedBy = song->taintedBy;
    change();
    song->tainted = tainted;
    song->taintedBy = taintedBy;
}
} // namespace

void Ui_ConnectionScope::setupUi(QWidget *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("ConnectionScope"));
    window->resize(500, 350);
    window->setWindowTitle(QStringLiteral("Connection Scope"));
    verticalLayout = new QVBoxLayout(window);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    widgetScope = new UnifiedAudioScope(window);
    widgetScope->setObjectName(QStringLiteral("widgetScope"));
    widgetScope->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout->addWidget(widgetScope);
    QMetaObject::connectSlotsByName(window);
}

ConnectionScope::ConnectionScope() : QWidget(nullptr)
{
    ui.setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    // Falls back to 60 when there is no primary screen. A rate under 0.5 Hz rounds to 0 and is
    // lifted to 1, so the division below cannot divide by zero. Example: 59.94 Hz rounds to 60,
    // and 1000 / 60 gives an interval of 16 ms in integer arithmetic.
    int rate = 60;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        rate = std::max(1, int(std::lround(screen->refreshRate())));
    refreshTimer.setInterval(1000 / rate);
    refreshTimer.setSingleShot(false);
    // A precise timer keeps the ticks close to the frame interval instead of letting Qt coarsen
    // them.
    refreshTimer.setTimerType(Qt::PreciseTimer);

    ui.widgetScope->setModeBarVisible(true);
    ui.widgetScope->clear();
    connect(&refreshTimer, &QTimer::timeout, this, &ConnectionScope::refresh);
}

ConnectionScope::~ConnectionScope()
{
    refreshTimer.stop();
    // The song is reached only through the connection's weak pointer, so the tap can be removed
    // only while both the connection and its song still exist.
    if (scopeNode && connection) {
        const std::shared_ptr<Song> song = connection->song.lock();
        if (song && song->graph())
            keepingChangedMark(song, [&] { song->graph()->removeNode(scopeNode); });
    }
}

void ConnectionScope::setConnection(const std::shared_ptr<Connection> &watched)
{
    // detach removes any earlier tap and also hides the window, so a caller must show the window
    // again after this call.
    detach();
    connection = watched;
    if (!connection)
        return;
    ui.widgetScope->reset();

    const std::shared_ptr<Song> song = connection->song.lock();
    const QPointF from = connection->from ? connection->from->pos : QPointF();
    const QPointF to = connection->to ? connection->to->pos : QPointF();
    // The tap sits at the midpoint of the two ends, with a missing end counting as the origin.
    // Example: ends at (100, 0) and (300, 200) put it at (200, 100).
    scopeNode = std::make_shared<kelt::Node>(song, QStringLiteral("Scope"), QStringLiteral("Scope"),
                                             (from + to) / 2.0);
    scopeNode->tap = true;
    if (!scopeNode->processor()) {
        qWarning() << "No processor for node";
        return;
    }
    // Counting starts again for the new tap, so its first block counts as new.
    lastBlock = 0;
    if (song && song->graph()) {
        const std::shared_ptr<Graph> graph = song->graph();
        keepingChangedMark(song, [&] {
            graph->addNode(scopeNode);
            // Only the connection's source feeds the tap; the watched connection itself is left
            // unchanged.
            graph->connect(connection->from, scopeNode);
        });
    }
    refreshTimer.start();
}

void ConnectionScope::detach()
{
    refreshTimer.stop();
    if (scopeNode) {
        const std::shared_ptr<Song> song = connection ? connection->song.lock() : nullptr;
        if (song && song->graph()) {
            const std::shared_ptr<Graph> graph = song->graph();
            keepingChangedMark(song, [&] { graph->removeNode(scopeNode); });
        }
        scopeNode.reset();
    }
    connection.reset();
    lastBlock = 0;
    hide();
}

void ConnectionScope::refresh()
{
    // The cast yields null when there is no node, no processor or a processor of another kind, and
    // refresh then does nothing.
    const std::shared_ptr<Processor> processor = scopeNode ? scopeNode->processor() : nullptr;
    auto *tap = dynamic_cast<ScopeProcessor *>(processor.get());
    // An unchanged block count means nothing new has arrived, so the same samples are never pushed
    // twice.
    if (!tap || tap->blockCount <= lastBlock)
        return;
    lastBlock = tap->blockCount;
    const qsizetype n = tap->lastBlock.size();
    if (n < 1 || ui.widgetScope->channelCount() < 1)
        return;
    // The buffer only ever grows and is reused on each tick; only its first n entries are
    // converted and pushed.
    if (converted.size() < size_t(n))
        converted.resize(size_t(n));
    std::transform(tap->lastBlock.cbegin(), tap->lastBlock.cend(), converted.begin(),
                   [](double v) { return float(v); });
    // Every sample goes to channel 0, whatever number of channels the scope has.
    ui.widgetScope->pushSamples(0, converted.data(), int(n));
}
