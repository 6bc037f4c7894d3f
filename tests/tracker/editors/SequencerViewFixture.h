/*
 * Builds the sequencer editor's test world and the helpers its tests read and write through. The
 * constructor registers the keys, clears the default song's tracks, adds three nodes with 3, 2 and
 * 1 patterns, and gives each a track in that order. It then places a SequencerView in a KeyHost,
 * shows and focuses it, and leaves the song untainted. Cell helpers turn a step into a tick with
 * ticksPerStep and read or write that track's entries. The geometry helpers turn a (column, step)
 * into view pixels from the view's own sizes and the current scroll step.
 */
#pragma once

// Shared set-up of the sequencer editor tests: a song with three arranged nodes (two saws and a
// noise source), the view shown and focused inside a host that records the keys it receives,
// and the editor's keys in the shortcut registry.

#include "PatternViewFixture.h"
#include "appkit/ShortcutRegistry.h"
#include "tracker/editors/SequencerView.h"
#include "tracker/engine/song/Entry.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"

#include <QKeyEvent>
#include <QVBoxLayout>
#include <QtTest>

namespace sequencerfixture {

// The sequencer editor's keys as the tracker's shortcut table lists them.
inline void registerSequencerKeys()
{
    // The registry is global and outlives each Fixture, so construction can happen many times in
    // one run.
    QList<ShortcutEntry> &registry = shortcutRegistry();
    // Any entry already in the "sequence_editor" context means the keys went in before; returning
    // here keeps later fixtures from appending a duplicate set.
    for (const ShortcutEntry &e : registry)
        if (e.context == QLatin1String("sequence_editor"))
            return;
    const auto ctrl = Qt::CTRL;
    const auto shift = Qt::SHIFT;
    // Each pair becomes one entry whose id and display name are the same string, with an empty
    // third text.
    const QList<QPair<const char *, QKeySequence>> keys{
        {"seq.cursor_left", QKeySequence(Qt::Key_Left)},
        {"seq.cursor_right", QKeySequence(Qt::Key_Right)},
        {"seq.cursor_up", QKeySequence(Qt::Key_Up)},
        {"seq.cursor_down", QKeySequence(Qt::Key_Down)},
        {"seq.page_up", QKeySequence(Qt::Key_PageUp)},
        {"seq.page_down", QKeySequence(Qt::Key_PageDown)},
        {"seq.home", QKeySequence(Qt::Key_Home)},
        {"seq.end", QKeySequence(Qt::Key_End)},
        {"seq.first_step", QKeySequence(ctrl | Qt::Key_Home)},
        {"seq.last_step", QKeySequence(ctrl | Qt::Key_End)},
        {"seq.enter_pattern", QKeySequence(Qt::Key_Return)},
        {"seq.new_track_menu", QKeySequence(ctrl | Qt::Key_Return)},
        {"seq.erase_entry", QKeySequence(Qt::Key_Period)},
        {"seq.break_entry", QKeySequence(Qt::Key_Comma)},
        {"seq.delete_row", QKeySequence(Qt::Key_Delete)},
        {"seq.insert_row", QKeySequence(Qt::Key_Insert)},
        {"seq.wide_delete", QKeySequence(ctrl | Qt::Key_D)},
        {"seq.wide_insert", QKeySequence(ctrl | Qt::Key_I)},
        {"seq.seq_begin", QKeySequence(ctrl | Qt::Key_B)},
        {"seq.seq_end", QKeySequence(ctrl | Qt::Key_E)},
        {"seq.loop_begin", QKeySequence(ctrl | Qt::Key_L)},
        {"seq.add_track", QKeySequence(ctrl | Qt::Key_Plus)},
        {"seq.remove_track", QKeySequence(ctrl | Qt::Key_Minus)},
        {"seq.move_track_left", QKeySequence(ctrl | Qt::Key_Left)},
        {"seq.move_track_right", QKeySequence(ctrl | Qt::Key_Right)},
        {"seq.copy", QKeySequence(ctrl | Qt::Key_C)},
        {"seq.cut", QKeySequence(ctrl | Qt::Key_X)},
        {"seq.paste", QKeySequence(ctrl | Qt::Key_V)},
        {"seq.sel_left", QKeySequence(shift | Qt::Key_Left)},
        {"seq.sel_right", QKeySequence(shift | Qt::Key_Right)},
        {"seq.sel_up", QKeySequence(shift | Qt::Key_Up)},
        {"seq.sel_down", QKeySequence(shift | Qt::Key_Down)},
    };
    for (const auto &[id, key] : keys)
        registry.append(ShortcutEntry(QString::fromLatin1(id), QStringLiteral("sequence_editor"),
                                      QString::fromLatin1(id), QString(), key));
}

// Records the key presses that reach it, the ones the view passes on.
using patternfixture::KeyHost;

// Counts the key presses that pass its watched object's event filters.
class KeyFilter : public QObject {
public:
    // Only Shift and Control are left uncounted, so Alt and Meta presses count here, unlike in
    // KeyHost.
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key != Qt::Key_Shift && key != Qt::Key_Control)
                ++presses;
        }
        // Returning false passes every event on, so counting never changes what the watched object
        // receives.
        return false;
    }
};

struct Fixture {
    explicit Fixture(const QSize &size = QSize(900, 600))
    {
        registerSequencerKeys();
        song = Song::createDefault(16);
        // With the default tracks gone, columns 0, 1 and 2 are exactly alpha, beta and gamma as
        // added below.
        seq()->tracks.clear();
        // Patterns are named from the node name's first letter and their index, so Alpha gets A0,
        // A1, A2, Beta gets B0, B1, and Gamma gets G0.
        alpha = add(QStringLiteral("Saw"), QStringLiteral("Alpha"), 3);
        beta = add(QStringLiteral("Saw"), QStringLiteral("Beta"), 2);
        gamma = add(QStringLiteral("Noise"), QStringLiteral("Gamma"), 1);
        for (const auto &node : {alpha, beta, gamma})
            seq()->addTrack(node);
        view = new SequencerView();
        view->setParent(&host);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        host.resize(size);
        view->setSong(song);
        host.show();
        host.activateWindow();
        view->setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Resizing to the size a widget already has sends no resize event, so the view is shrunk
        // by a pixel and restored to get a fresh layout with the song already set.
        view->resize(size - QSize(1, 1));
        view->resize(size);
        // Adding tracks and showing the view may mark the song changed; tests start from an
        // unchanged song so they can check what their own actions taint.
        song->untaint(QStringLiteral("test"));
    }

    std::shared_ptr<kelt::Node> add(const QString &type, const QString &name, int patterns)
    {
        auto node = std::make_shared<kelt::Node>(song, name, type, QPointF(200, 200));
        for (int i = 0; i < patterns; ++i)
            node->addPattern(std::make_shared<Pattern>(QStringLiteral("%1%2").arg(name.left(1)).arg(i), node, 16));
        song->graph()->addNode(node);
        return node;
    }

    std::shared_ptr<Sequencer> seq() const { return song->sequencer(); }
    Position &position() const { return song->sequencer()->position; }
    SequencerTrack &track(int column) const { return *seq()->tracks.at(column); }
    // A ticksPerStep of zero or below is read as 1, so step-to-tick products never collapse every
    // step onto tick 0.
    int tps() const { return std::max(1, position().ticksPerStep); }

    // The entry shown at (column, step), or null.
    std::shared_ptr<Entry> cell(int column, int step) const
    {
        // With 4 ticks per step, step 3 reads tick 12; a tick past the end of the entry list
        // counts as an empty cell and gives null.
        const qint64 tick = qint64(step) * tps();
        const auto &entries = track(column).entries;
        return tick < entries.size() ? entries.at(tick) : nullptr;
    }
    // The cell as text: "" empty, "break", "mute" or the pattern's name.
    QString cellText(int column, int step) const
    {
        const std::shared_ptr<Entry> e = cell(column, step);
        if (!e)
            return QString();
        if (e->type == Entry::TypeBreak)
            return QStringLiteral("break");
        if (e->type == Entry::TypeMute)
            return QStringLiteral("mute");
        // A pattern entry with no pattern shows "ERROR", so a comparison against a real name fails
        // visibly.
        return e->pattern ? e->pattern->name : QStringLiteral("ERROR");
    }
    void put(int column, int step, const std::shared_ptr<Pattern> &pattern)
    {
        // Steps are written at their first tick, e.g. step 2 with 4 ticks per step goes to tick 8.
        track(column).setPattern(step * tps(), pattern);
    }

    void moveTo(int column, int step)
    {
        view->moveCursorAbsolute(column, step);
        // The untaint keeps cursor moves out of any later taint check.
        song->untaint(QStringLiteral("test"));
    }

    // Centre of a cell on screen, in view coordinates.
    QPoint cellCentre(int column, qint64 step) const
    {
        // The x coordinate is the middle of the column, e.g. gutter 40, track width 100, column 1
        // gives 40 + 100 + 50 = 190.
        const int x = view->gutterWidth() + column * view->trackWidth() + view->trackWidth() / 2;
        // The +1 skips the header row: with scrollStep 0 and headerHeight 20, step 2 sits in row
        // 3, centred at y = 3 * 20 + 10 = 70.
        const qint64 row = step - position().scrollStep + 1;
        return QPoint(x, int(row * view->headerHeight() + view->headerHeight() / 2));
    }
    // The rectangle a cell is painted in.
    QRect cellRect(int column, qint64 step) const
    {
        const int rowH = view->rowHeight();
        // The top edge is rowH - 1 + (step - scrollStep) * rowH, e.g. rowH 20 and step 0 at scroll
        // 0 give y = 19.
        return QRect(view->gutterWidth() + column * view->trackWidth(),
                     int(rowH - 1 + (step - position().scrollStep) * rowH), view->trackWidth(), rowH);
    }

    // Every cell of every track, for comparisons.
    QList<QList<std::shared_ptr<Entry>>> snapshot() const
    {
        // The lists hold shared_ptrs, so comparing two snapshots checks that the same Entry
        // objects sit at the same ticks, not merely equal content.
        QList<QList<std::shared_ptr<Entry>>> all;
        for (const auto &t : seq()->tracks)
            all.append(t->entries);
        return all;
    }

    KeyHost host;
    SequencerView *view = nullptr;
    std::shared_ptr<Song> song;
    std::shared_ptr<kelt::Node> alpha;
    std::shared_ptr<kelt::Node> beta;
    std::shared_ptr<kelt::Node> gamma;
};

} // namespace sequencerfixture
