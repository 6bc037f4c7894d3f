// Keys of the sequencer editor: the bindings, typed pattern labels, the row edits and the
// sequence clipboard.
#include "tracker/editors/SequencerView.h"

#include "appkit/ShortcutDispatcher.h"
#include "tracker/editors/SequenceBlock.h"
#include "tracker/engine/song/Entry.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>
#include <limits>

namespace {

// Two entry lists that play alike: the same cells of the same kinds and patterns.
bool sameEntries(const QList<std::shared_ptr<Entry>> &a, const QList<std::shared_ptr<Entry>> &b)
{
    // Lists of different lengths never match, even when the extra cells are all null.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Entry *x = a.at(i).get();
        const Entry *y = b.at(i).get();
        // The same object, or two nulls, play alike without any further check.
        if (x == y)
            continue;
        // Distinct entries match when their type and pattern pointer agree, so replacing an entry
        // with an equal one does not count as a change.
        if (!x || !y || x->type != y->type || x->pattern != y->pattern)
            return false;
    }
    return true;
}

// The track's entry at tick, or null past its end.
std::shared_ptr<Entry> entryAt(const SequencerTrack &track, qint64 tick)
{
    // A cell past the end reads as null, the same as an empty cell.
    return tick >= 0 && tick < track.entries.size() ? track.entries.at(tick) : nullptr;
}

// A track holds one cell per tick up to the last one set: cells beyond the sequence's reach
// cannot be edited.
bool editableTick(qint64 tick)
{
    // Refuses negative ticks and ticks at Sequencer::reachTicks or beyond, before the edits narrow
    // a tick to int.
    return tick >= 0 && tick < Sequencer::reachTicks;
}

} // namespace

void SequencerView::initShortcuts()
{
    // Each command is registered by name on a dispatcher for this editor; keyPressEvent() offers
    // every key to it first.
    shortcutDispatcher = std::make_unique<ShortcutDispatcher>(QStringLiteral("sequence_editor"));
    ShortcutDispatcher &d = *shortcutDispatcher;
    // Plain moves drop the selection before moving, so the next selection starts fresh from the
    // cursor.
    auto cursorKey = [this](int dStep, int dTrack) {
        return [this, dStep, dTrack] {
            selectionActive = false;
            update();
            moveCursorRelative(dStep, dTrack);
        };
    };
    // Select moves set the anchor only on the first press and then move the cursor, growing the
    // rectangle from that anchor.
    auto selectKey = [this](int dStep, int dTrack) {
        return [this, dStep, dTrack] {
            beginSelection();
            moveCursorRelative(dStep, dTrack);
            update();
        };
    };
    // Matches the context menu's marker items and adds a debug label; the view repaints only when
    // the setter reports a change.
    auto marker = [this](const char *text, bool (Sequencer::*set)()) {
        return [this, text, set] {
            if (verbose)
                qDebug() << text;
            if (sequencer && (sequencer.get()->*set)())
                update();
        };
    };
    d.bind(QStringLiteral("seq.new_track_menu"), [this] { showAddTrackMenu(); });
    d.bind(QStringLiteral("seq.enter_pattern"), [this] {
        if (verbose)
            qDebug() << "Enter pattern";
        if (!currentTrack()) {
            qWarning() << "No track selected";
            return;
        }
        enterPattern();
    });
    d.bind(QStringLiteral("seq.move_track_left"), [this] { moveTrack(-1); });
    d.bind(QStringLiteral("seq.move_track_right"), [this] { moveTrack(1); });
    d.bind(QStringLiteral("seq.cursor_left"), cursorKey(0, -1));
    d.bind(QStringLiteral("seq.cursor_right"), cursorKey(0, 1));
    d.bind(QStringLiteral("seq.cursor_up"), cursorKey(-1, 0));
    d.bind(QStringLiteral("seq.cursor_down"), cursorKey(1, 0));
    d.bind(QStringLiteral("seq.sel_left"), selectKey(0, -1));
    d.bind(QStringLiteral("seq.sel_right"), selectKey(0, 1));
    d.bind(QStringLiteral("seq.sel_up"), selectKey(-1, 0));
    d.bind(QStringLiteral("seq.sel_down"), selectKey(1, 0));
    d.bind(QStringLiteral("seq.copy"), [this] { copy(); });
    d.bind(QStringLiteral("seq.cut"), [this] { cutSelection(); });
    d.bind(QStringLiteral("seq.paste"), [this] { pasteClipboard(); });
    // A page is a fixed 16 steps, whatever the visible row count.
    d.bind(QStringLiteral("seq.page_up"), [this] { moveCursorRelative(-16, 0); });
    d.bind(QStringLiteral("seq.page_down"), [this] { moveCursorRelative(16, 0); });
    d.bind(QStringLiteral("seq.home"), [this] { moveCursorAbsolute(0, cursorStep()); });
    d.bind(QStringLiteral("seq.end"), [this] {
        // With no tracks this asks for column -1, and the sequencer decides whether anything
        // moves.
        if (sequencer)
            moveCursorAbsolute(int(sequencer->tracks.size()) - 1, cursorStep());
    });
    d.bind(QStringLiteral("seq.first_step"), [this] {
        if (position)
            moveCursorAbsolute(position->cursorColumn, 0);
    });
    d.bind(QStringLiteral("seq.last_step"), [this] {
        if (!sequencer || !position)
            return;
        qint64 longest = 0;
        for (const auto &track : sequencer->tracks)
            longest = std::max<qint64>(longest, track->entries.size());
        // Example: a longest track of 70 ticks at 4 ticks per step gives 70 / 4 + 1 = 18. A
        // sequence end at step 20 is later, so the target is 20.
        const qint64 target = std::max(longest / ticksPerStep() + 1, position->sequenceEnd.step());
        moveCursorAbsolute(position->cursorColumn, target);
    });
    d.bind(QStringLiteral("seq.erase_entry"), [this] {
        if (verbose)
            qDebug() << "Erase" << currentTrack().get();
        eraseEntry(true);
    });
    d.bind(QStringLiteral("seq.break_entry"), [this] {
        if (verbose)
            qDebug() << "Break" << currentTrack().get();
        breakEntry(true);
    });
    d.bind(QStringLiteral("seq.delete_row"), [this] {
        if (verbose)
            qDebug() << "Delete" << currentTrack().get();
        deleteRow();
    });
    d.bind(QStringLiteral("seq.insert_row"), [this] {
        if (verbose)
            qDebug() << "Insert" << currentTrack().get();
        insertRow();
    });
    d.bind(QStringLiteral("seq.wide_delete"), [this] {
        if (verbose)
            qDebug() << "Wide delete";
        wideDelete();
    });
    d.bind(QStringLiteral("seq.wide_insert"), [this] {
        if (verbose)
            qDebug() << "Wide insert";
        wideInsert();
    });
    d.bind(QStringLiteral("seq.seq_begin"), marker("Set sequence begin", &Sequencer::setSequenceBegin));
    d.bind(QStringLiteral("seq.seq_end"), marker("Set sequence end", &Sequencer::setSequenceEnd));
    d.bind(QStringLiteral("seq.loop_begin"), marker("Set loop begin", &Sequencer::setLoopBegin));
    d.bind(QStringLiteral("seq.add_track"), [this] { addTrackFromDialog(); });
    // Bound so that its key is consumed.
    d.bind(QStringLiteral("seq.remove_track"), [this] { removeTrack(); });
}

void SequencerView::keyPressEvent(QKeyEvent *event)
{
    // The dispatcher sees every key first; only keys it leaves unhandled are tried as pattern
    // labels.
    if (shortcutDispatcher && shortcutDispatcher->handleKeyEvent(event)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    if (text.isEmpty()) {
        // Keys without text that no binding took go to QWidget's default handling.
        QWidget::keyPressEvent(event);
        return;
    }
    // Every key with text stays here, whether or not it names a pattern.
    event->accept();
    // Only the first character counts. Example: typing b gives index 11, the node's twelfth
    // pattern. An index past the list or a null slot does nothing.
    const qsizetype index = patternKeyAlphabet.indexOf(text.at(0));
    const std::shared_ptr<SequencerTrack> track = currentTrack();
    const std::shared_ptr<kelt::Node> node = track ? track->node.lock() : nullptr;
    if (index < 0 || !node || index >= node->patterns.size() || !node->patterns.at(index))
        return;
    const std::shared_ptr<Pattern> pattern = node->patterns.at(index);
    const qint64 tick = cursorTick();
    if (!editableTick(tick))
        return;
    // The cursor then moves down one step, so labels can be typed in a run.
    editTracks({track}, QStringLiteral("setPattern"), [&] { track->setPattern(int(tick), pattern); });
    moveCursorRelative(1, 0);
}

void SequencerView::editTracks(const QList<std::shared_ptr<SequencerTrack>> &tracks, const QString &reason,
                               const std::function<void()> &edit)
{
    // QList copies share their data until one side writes, so this snapshot is cheap, and the
    // edit's writes leave it unchanged.
    QList<QList<std::shared_ptr<Entry>>> before;
    before.reserve(tracks.size());
    for (const auto &track : tracks)
        before.append(track->entries);
    edit();
    bool changed = false;
    // The loop stops at the first track whose entries differ from the snapshot.
    for (qsizetype i = 0; i < tracks.size() && !changed; ++i)
        changed = !sameEntries(before.at(i), tracks.at(i)->entries);
    // An edit that leaves every cell as it was, such as typing the label already there, repaints
    // without marking the song changed.
    if (changed && song)
        song->taint(reason);
    update();
}

void SequencerView::eraseEntry(bool thenMoveDown)
{
    const std::shared_ptr<SequencerTrack> track = currentTrack();
    const qint64 tick = cursorTick();
    if (!track || !editableTick(tick))
        return;
    // Erasing stores a null pattern at the tick. thenMoveDown is true from the key binding and
    // false from the menu item.
    editTracks({track}, QStringLiteral("eraseEntry"), [&] { track->setPattern(int(tick), nullptr); });
    if (thenMoveDown)
        moveCursorRelative(1, 0);
}

void SequencerView::breakEntry(bool thenMoveDown)
{
    const std::shared_ptr<SequencerTrack> track = currentTrack();
    const qint64 tick = cursorTick();
    if (!track || !editableTick(tick))
        return;
    editTracks({track}, QStringLiteral("breakEntry"), [&] { track->setBreak(int(tick)); });
    if (thenMoveDown)
        moveCursorRelative(1, 0);
}

void SequencerView::deleteRow()
{
    const std::shared_ptr<SequencerTrack> track = currentTrack();
    const qint64 tick = cursorTick();
    if (!track || !editableTick(tick))
        return;
    // Removes ticksPerStep entries starting at the cursor tick, on this track only.
    editTracks({track}, QStringLiteral("deleteRow"), [&] { track->removeEntries(int(tick), ticksPerStep()); });
}

void SequencerView::insertRow()
{
    const std::shared_ptr<SequencerTrack> track = currentTrack();
    const qint64 tick = cursorTick();
    if (!track || !editableTick(tick))
        return;
    editTracks({track}, QStringLiteral("insertRow"),
               [&] { track->insertEntries(int(tick), ticksPerStep(), nullptr); });
}

void SequencerView::wideDelete()
{
    const qint64 tick = cursorTick();
    if (!sequencer || !editableTick(tick))
        return;
    // The same removal as deleteRow() but on every track; the one list serves both as the edit
    // target and for the change check.
    editTracks(sequencer->tracks, QStringLiteral("wideDelete"), [&] {
        for (const auto &track : sequencer->tracks)
            track->removeEntries(int(tick), ticksPerStep());
    });
}

void SequencerView::wideInsert()
{
    const qint64 tick = cursorTick();
    if (!sequencer || !editableTick(tick))
        return;
    editTracks(sequencer->tracks, QStringLiteral("wideInsert"), [&] {
        // Inserts one step's worth of empty entries at the cursor tick on every track.
        for (const auto &track : sequencer->tracks)
            track->insertEntries(int(tick), ticksPerStep(), nullptr);
    });
}

bool SequencerView::selectedCells(qint64 &firstStep, qint64 &lastStep, int &firstTrack, int &lastTrack) const
{
    if (!selectionActive || !sequencer || !position)
        return false;
    selectionBounds(firstStep, lastStep, firstTrack, lastTrack);
    // The anchor may lie on a column that no longer exists after tracks were removed. Example:
    // columns 2 to 5 with only 4 tracks are cut to 2 to 3.
    firstTrack = std::max(firstTrack, 0);
    lastTrack = std::min(lastTrack, int(sequencer->tracks.size()) - 1);
    // False when the cut leaves no column, for example when every selected column was removed.
    return firstTrack <= lastTrack;
}

void SequencerView::copy()
{
    qint64 firstStep = 0;
    qint64 lastStep = 0;
    int firstTrack = 0;
    int lastTrack = 0;
    // The step count must fit the block's 32-bit field; a larger selection copies nothing.
    if (!selectedCells(firstStep, lastStep, firstTrack, lastTrack)
        || lastStep - firstStep + 1 > std::numeric_limits<qint32>::max())
        return;
    const int tps = ticksPerStep();
    SequenceBlock block;
    block.firstTrack = firstTrack;
    for (int t = firstTrack; t <= lastTrack; ++t) {
        const std::shared_ptr<kelt::Node> node = sequencer->tracks.at(t)->node.lock();
        // A track whose node is gone is stored with an empty id.
        block.nodeIds.append(node ? node->uniqueID : QString());
    }
    block.firstStep = qint32(std::min<qint64>(firstStep, std::numeric_limits<qint32>::max()));
    block.stepCount = qint32(lastStep - firstStep + 1);
    block.cells.reserve(qsizetype(block.stepCount) * block.trackCount());
    for (qint64 s = firstStep; s <= lastStep; ++s) {
        for (int t = firstTrack; t <= lastTrack; ++t) {
            SequenceBlock::Cell c;
            // Only the first tick of each step is copied. Example: step 3 at 4 ticks per step
            // reads tick 12.
            if (const std::shared_ptr<Entry> entry = entryAt(*sequencer->tracks.at(t), s * tps)) {
                c.present = true;
                c.type = entry->type;
                // A break or any other entry without a pattern stores present and type but no id.
                c.hasPattern = entry->type == Entry::TypePattern && entry->pattern;
                if (c.hasPattern)
                    c.patternId = entry->pattern->uniqueID;
            }
            block.cells.append(c);
        }
    }
    auto *mime = new QMimeData();
    mime->setData(sequenceMimeType, block.write());
    // The clipboard takes ownership of the QMimeData.
    QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void SequencerView::cutSelection()
{
    qint64 firstStep = 0;
    qint64 lastStep = 0;
    int firstTrack = 0;
    int lastTrack = 0;
    if (!selectedCells(firstStep, lastStep, firstTrack, lastTrack))
        return;
    // copy() works from the same selection, so the cells reach the clipboard before they are
    // cleared.
    copy();
    const int tps = ticksPerStep();
    // Only the selected columns take part in the change check.
    const QList<std::shared_ptr<SequencerTrack>> tracks = sequencer->tracks.mid(firstTrack, lastTrack - firstTrack + 1);
    editTracks(tracks, QStringLiteral("cutSelection"), [&] {
        for (const auto &track : tracks)
            for (qint64 s = firstStep; s <= lastStep; ++s)
                if (editableTick(s * tps))
                    track->setPattern(int(s * tps), nullptr);
    });
    // The selection ends after a cut.
    selectionActive = false;
    update();
}

void SequencerView::pasteClipboard()
{
    if (!sequencer || !position)
        return;
    const QMimeData *mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasFormat(sequenceMimeType))
        return;
    // Another program may have offered the block: read and check all of it before writing.
    const std::optional<SequenceBlock> read = SequenceBlock::read(mime->data(sequenceMimeType));
    if (!read) {
        qWarning() << "Paste: damaged sequence block";
        return;
    }
    const SequenceBlock &block = *read;
    const QList<std::shared_ptr<SequencerTrack>> &all = sequencer->tracks;
    // A block pastes only with the cursor on the column it was copied from, and its rows start at
    // the cursor's step.
    if (all.isEmpty() || position->cursorColumn != block.firstTrack) {
        qWarning() << "Paste: cursor not at original start column";
        return;
    }
    // The sum is formed in 64 bits, and every column of the block must exist.
    if (qint64(block.firstTrack) + qint64(block.trackCount()) > qint64(all.size())) {
        qWarning() << "Paste: not enough tracks";
        return;
    }
    QList<std::shared_ptr<kelt::Node>> nodes;
    for (int i = 0; i < block.trackCount(); ++i) {
        const std::shared_ptr<kelt::Node> node = all.at(block.firstTrack + i)->node.lock();
        // A track without node matches nothing.
        if (!node || node->uniqueID != block.nodeIds.at(i)) {
            qWarning() << "Paste: track mismatch at column" << block.firstTrack + i;
            return;
        }
        nodes.append(node);
    }
    const int tps = ticksPerStep();
    const qint64 s0 = cursorStep();
    // Checks the tick just past the last row. Example: cursor step 10, 4 rows and 4 ticks per step
    // give (10 + 4) * 4 = 56, which must lie below reachTicks. An empty block skips the check.
    if (block.stepCount > 0 && !editableTick((s0 + block.stepCount) * tps)) {
        qWarning() << "Paste: block reaches past the last step";
        return;
    }
    const QList<std::shared_ptr<SequencerTrack>> tracks = all.mid(block.firstTrack, block.trackCount());
    editTracks(tracks, QStringLiteral("pasteClipboard"), [&] {
        for (int r = 0; r < block.stepCount; ++r) {
            // The reach check above keeps this tick inside int.
            const int tick = int((s0 + r) * tps);
            for (int i = 0; i < block.trackCount(); ++i) {
                const SequenceBlock::Cell &c = block.cell(r, i);
                SequencerTrack &track = *tracks.at(i);
                // Absent cells clear their target, so a paste overwrites the whole rectangle.
                if (!c.present) {
                    track.setPattern(tick, nullptr);
                } else if (c.type == Entry::TypeBreak) {
                    track.setBreak(tick);
                } else if (!c.hasPattern) {
                    // A present cell without a pattern id also clears its target.
                    track.setPattern(tick, nullptr);
                } else if (const std::shared_ptr<Pattern> pattern = nodes.at(i)->patternById(c.patternId)) {
                    track.setPattern(tick, pattern);
                }
            }
        }
    });
}
