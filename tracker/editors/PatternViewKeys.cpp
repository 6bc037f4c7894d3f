// Keys of the pattern editor: bindings, octave and step keys, digit and note entry, and the
// row, value and selection edits the bindings run.
#include "tracker/editors/PatternView.h"

#include "appkit/ShortcutDispatcher.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"

#include <QDebug>
#include <QHash>
#include <QKeyEvent>
#include <algorithm>
#include <cmath>

namespace {

// Key codes are mapped to digit values: 0 and 1 for switches, 0 to F for hex values and 0 to 9 for
// octaves. The tables rely on Qt's digit and letter key codes each being consecutive.
const QHash<int, int> &switchDigits()
{
    static const QHash<int, int> table{{Qt::Key_0, 0}, {Qt::Key_1, 1}};
    return table;
}

const QHash<int, int> &hexDigits()
{
    static const QHash<int, int> table = [] {
        QHash<int, int> t;
        for (int i = 0; i < 10; ++i)
            t.insert(Qt::Key_0 + i, i);
        for (int i = 0; i < 6; ++i)
            t.insert(Qt::Key_A + i, 10 + i);
        return t;
    }();
    return table;
}

const QHash<int, int> &octaveDigits()
{
    static const QHash<int, int> table = [] {
        QHash<int, int> t;
        for (int i = 0; i < 10; ++i)
            t.insert(Qt::Key_0 + i, i);
        return t;
    }();
    return table;
}

// Semitone offsets from the base octave for the bottom letter row. L maps to 13, above the octave;
// K has no entry.
const QHash<int, int> &lowerPianoRow()
{
    static const QHash<int, int> table{
        {Qt::Key_Z, 0}, {Qt::Key_S, 1}, {Qt::Key_X, 2}, {Qt::Key_D, 3}, {Qt::Key_C, 4},
        {Qt::Key_V, 5}, {Qt::Key_G, 6}, {Qt::Key_B, 7}, {Qt::Key_H, 8}, {Qt::Key_N, 9},
        {Qt::Key_J, 10}, {Qt::Key_M, 11}, {Qt::Key_L, 13}};
    return table;
}

// Offsets for the top letter row and the digits above it. enterKey adds one more octave to these,
// so Q is an octave above Z.
const QHash<int, int> &upperPianoRow()
{
    static const QHash<int, int> table{
        {Qt::Key_Q, 0}, {Qt::Key_2, 1}, {Qt::Key_W, 2}, {Qt::Key_3, 3}, {Qt::Key_E, 4},
        {Qt::Key_R, 5}, {Qt::Key_5, 6}, {Qt::Key_T, 7}, {Qt::Key_6, 8}, {Qt::Key_Y, 9},
        {Qt::Key_7, 10}, {Qt::Key_U, 11}, {Qt::Key_I, 12}, {Qt::Key_9, 13}, {Qt::Key_O, 14},
        {Qt::Key_0, 15}, {Qt::Key_P, 16}};
    return table;
}

constexpr quint32 noteOff = 254;
constexpr quint32 noteNone = 255;

// Reduces a stored value to the number used for stepping and limits. Switches become 0 or 1, bytes
// and words keep their low 8 or 16 bits, and notes are used as stored. An unknown type gives 0.
qint64 decode(ValueType type, quint32 raw)
{
    switch (type) {
    case ValueType::Switch:
        return (raw & 0xFFu) != 0 ? 1 : 0;
    case ValueType::Byte:
        return raw & 0xFFu;
    case ValueType::MidiNote:
        return raw;
    case ValueType::Word:
        return raw & 0xFFFFu;
    }
    return 0;
}

// The reverse of decode. It masks to the type's width, so a byte of 300 would encode as 44;
// callers clamp to the parameter's range first.
quint32 encode(ValueType type, qint64 value)
{
    switch (type) {
    case ValueType::Switch:
        return value != 0 ? 1 : 0;
    case ValueType::Byte:
        return quint32(value) & 0xFFu;
    case ValueType::MidiNote:
        return quint32(value);
    case ValueType::Word:
        return quint32(value) & 0xFFFFu;
    }
    return 0;
}

// A value that takes part in stepping and interpolation: not "no change", and not a note-off
// or empty note.
bool isSteppable(const ParameterSchema &p, quint32 value)
{
    if (value == p.neutral)
        return false;
    return !(p.valueType == ValueType::MidiNote && (value == noteOff || value == noteNone));
}

// x = i / span x (b - a) + a, rounded half away from zero, bounded and encoded.
quint32 interpolated(const ParameterSchema &p, qint64 a, qint64 b, int i, int span)
{
    // For example, a=10, b=20, i=1, span=3 gives 13.33, which rounds to 13. Going down, a=20,
    // b=10, i=1, span=4 gives 17.5, which rounds to 18.
    const double x = double(i) / double(span) * double(b - a) + double(a);
    qint64 r = qint64(x >= 0 ? x + 0.5 : x - 0.5);
    const qint64 lo = decode(p.valueType, p.minimum);
    const qint64 hi = decode(p.valueType, p.maximum);
    r = std::min(r, hi);
    r = std::max(r, lo);
    return encode(p.valueType, r);
}

} // namespace

void PatternView::initShortcuts()
{
    // Each bound command name runs its function when the dispatcher matches a key in
    // keyPressEvent.
    dispatcher = std::make_unique<ShortcutDispatcher>(QStringLiteral("pattern_editor"));
    ShortcutDispatcher &d = *dispatcher;
    // The cursor moves start a new anchor for the next selection key.
    auto move = [this](std::function<void()> f) {
        return [this, f] {
            anchorSet = false;
            f();
        };
    };
    d.bind(QStringLiteral("pat.cursor_left"), move([this] { moveDigit(cursor->digit - 1); }));
    d.bind(QStringLiteral("pat.cursor_right"), move([this] { moveDigit(cursor->digit + 1); }));
    d.bind(QStringLiteral("pat.cursor_up"), move([this] { moveTick(cursor->tick - 1); }));
    d.bind(QStringLiteral("pat.cursor_down"), move([this] { moveTick(cursor->tick + 1); }));
    // Page keys move 16 ticks.
    d.bind(QStringLiteral("pat.page_up"), move([this] { moveTick(cursor->tick - 16); }));
    d.bind(QStringLiteral("pat.page_down"), move([this] { moveTick(cursor->tick + 16); }));
    d.bind(QStringLiteral("pat.tab_right"), move([this] { moveColumnRelative(1); }));
    d.bind(QStringLiteral("pat.tab_left"), move([this] { moveColumnRelative(-1); }));
    d.bind(QStringLiteral("pat.home"), move([this] { moveDigit(0); }));
    d.bind(QStringLiteral("pat.end"), move([this] { moveToLastDigit(); }));
    d.bind(QStringLiteral("pat.first_tick"), move([this] { moveTick(0); }));
    // This does nothing without a pattern, because the last tick comes from its length.
    d.bind(QStringLiteral("pat.last_tick"), move([this] {
               if (pattern)
                   moveTick(pattern->length - 1);
           }));
    d.bind(QStringLiteral("pat.sequencer"), [this] { emit navigateApp(QStringLiteral("sequencer")); });
    d.bind(QStringLiteral("pat.new_pattern"), [this] { runPatternCommand(0); });
    d.bind(QStringLiteral("pat.copy_pattern"), [this] { runPatternCommand(1); });
    d.bind(QStringLiteral("pat.pattern_props"), [this] { runPatternCommand(2); });
    d.bind(QStringLiteral("pat.erase_value"), [this] { eraseValue(); });
    d.bind(QStringLiteral("pat.delete_row"), [this] { deleteRow(); });
    d.bind(QStringLiteral("pat.insert_row"), [this] { insertRow(); });
    // Adding or removing a lane changes the value indexes, so the selection is dropped with it.
    d.bind(QStringLiteral("pat.add_lane"), [this] {
        addLane();
        clearSelection();
    });
    d.bind(QStringLiteral("pat.remove_lane"), [this] {
        removeLane();
        clearSelection();
    });
    d.bind(QStringLiteral("pat.sel_up"), [this] { extendSelection(-1, 0); });
    d.bind(QStringLiteral("pat.sel_down"), [this] { extendSelection(1, 0); });
    d.bind(QStringLiteral("pat.sel_left"), [this] { extendSelection(0, -1); });
    d.bind(QStringLiteral("pat.sel_right"), [this] { extendSelection(0, 1); });
    d.bind(QStringLiteral("pat.sel_begin"), [this] { markSelectionBegin(); });
    d.bind(QStringLiteral("pat.sel_end"), [this] { markSelectionEnd(); });
    d.bind(QStringLiteral("pat.sel_clear"), [this] { clearSelection(); });
    d.bind(QStringLiteral("pat.copy"), [this] { copySelection(); });
    d.bind(QStringLiteral("pat.cut"), [this] { cutSelection(); });
    d.bind(QStringLiteral("pat.paste"), [this] { pasteClipboard(); });
    d.bind(QStringLiteral("pat.interpolate"), [this] { interpolate(); });
    d.bind(QStringLiteral("pat.interpolate_wp"), [this] { interpolateWaypoints(); });
}

void PatternView::moveToLastDigit()
{
    if (!node || !pattern)
        return;
    const Schema::Ptr schema = nodeSchema();
    int total = 0;
    if (!schema) {
        qDebug() << "Node had no schema" << node->name;
    } else {
        // The last digit is the node column's digit count plus the lane count, held within [0,
        // maxLanes], times one lane's digits, minus 1. For example, 6 + 2 * 4 = 14 gives digit 13.
        // Without a schema the cursor goes to digit 0.
        const int lanes = std::clamp(pattern->lanes, 0, PatternCursor::maxLanes);
        total = int(schema->digitCount(0)) + lanes * int(schema->digitCount(1));
    }
    moveDigit(std::max(total - 1, 0));
}

void PatternView::keyPressEvent(QKeyEvent *event)
{
    // Configured bindings take precedence over every built-in key below.
    if (dispatcher && dispatcher->handleKeyEvent(event)) {
        event->accept();
        return;
    }
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool keypad = mods.testFlag(Qt::KeypadModifier);
    const bool coarse = mods.testFlag(Qt::ControlModifier);
    // Ctrl, Alt and Meta make a key a command: past the bindings only Ctrl's coarse step is
    // one of the editor's, and no such key writes a value (Ctrl+Z is no note).
    const bool altOrMeta = mods & (Qt::AltModifier | Qt::MetaModifier);
    const bool command = coarse || altOrMeta;
    // The keypad's * and / change the base octave used for note entry.
    if (key == Qt::Key_Asterisk && keypad && !command) {
        setBaseOctave(baseOctave + 1);
        event->accept();
        return;
    }
    if (key == Qt::Key_Slash && keypad && !command) {
        setBaseOctave(baseOctave - 1);
        event->accept();
        return;
    }
    // Shift with + steps values up, and Ctrl makes the step coarse. Alt or Meta sends the key on
    // unhandled.
    if (key == Qt::Key_Plus && mods.testFlag(Qt::ShiftModifier) && !altOrMeta) {
        stepValues(1, coarse);
        event->accept();
        return;
    }
    // Minus is recognised as Shift with -, as an underscore, or as the Unicode minus sign.
    if (((key == Qt::Key_Minus && mods.testFlag(Qt::ShiftModifier)) || key == Qt::Key_Underscore
         || key == 0x2212)
        && !altOrMeta) {
        stepValues(-1, coarse);
        event->accept();
        return;
    }
    // A key that enterKey accepts moves the cursor down one row, so values can be typed row after
    // row.
    if (!command && enterKey(event)) {
        event->accept();
        moveTick(cursor->tick + 1);
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PatternView::enterKey(QKeyEvent *event)
{
    const Schema::Ptr schema = cursor->schema;
    if (!schema || !pattern)
        return false;
    const int v = cursor->valueIndex;
    const ParameterSchema::Ptr p = parameterOf(*schema, v);
    if (!p)
        return false;
    const int k = cursor->digitInParameter;
    // Picks how the key is read from the value's type and the cursor's digit within it. 1 is a
    // switch digit, 2 is a hex digit of a byte or word, 3 is the note name and 4 is the octave
    // digit of a note. Any other digit, such as a note's middle digit, takes no key.
    int mode = 0;
    if (k >= 0) {
        switch (p->valueType) {
        case ValueType::Switch:
            mode = k == 0 ? 1 : 0;
            break;
        case ValueType::Byte:
            mode = k <= 1 ? 2 : 0;
            break;
        case ValueType::Word:
            mode = k <= 3 ? 2 : 0;
            break;
        case ValueType::MidiNote:
            mode = k == 0 ? 3 : (k == 2 ? 4 : 0);
            break;
        }
    }
    const int key = event->key();
    const bool keypad = event->modifiers().testFlag(Qt::KeypadModifier);
    int digit = 0;
    quint32 value = 0;
    switch (mode) {
    case 1: {
        if (!switchDigits().contains(key))
            return false;
        const std::shared_ptr<Row> row = rowAt(cursor->tick);
        if (!row)
            return false;
        // Only the low byte is replaced, by 0 or 1; any higher bits of the stored value are kept.
        value = (valueAt(*row, v, p) & ~0xFFu) | quint32(switchDigits().value(key));
        setRowValue(*row, v, value, p->neutral);
        break;
    }
    case 2: {
        if (!hexDigits().contains(key))
            return false;
        digit = hexDigits().value(key);
        const std::shared_ptr<Row> row = rowAt(cursor->tick);
        if (!row)
            return false;
        value = valueAt(*row, v, p);
        // A neutral cell is treated as 0 first. Typing 7 on the first digit of an empty byte
        // therefore gives 0x70.
        if (value == p->neutral)
            value = 0;
        // The shift counts nibbles from the right. For a two-digit byte, digit 0 is shift 4, so 7
        // typed there turns 0x3A into 0x7A.
        const int shift = (valueTypeDigits(p->valueType) - k - 1) * 4;
        value = (value & ~(0xFu << shift)) | (quint32(digit) << shift);
        setRowValue(*row, v, value, p->neutral);
        break;
    }
    case 3: {
        // Key 1 enters a note-off. Keypad keys are refused here so that keypad digits never enter
        // notes.
        if (key == Qt::Key_1) {
            value = noteOff;
        } else {
            if (keypad)
                return false;
            // The note is the row's offset plus 12 per base octave. With base octave 4, Z gives 48
            // and Q gives 12 + 48 = 60.
            if (lowerPianoRow().contains(key))
                value = quint32(lowerPianoRow().value(key) + 12 * baseOctave);
            else if (upperPianoRow().contains(key))
                value = quint32(upperPianoRow().value(key) + 12 + 12 * baseOctave);
            else
                return false;
        }
        const std::shared_ptr<Row> row = rowAt(cursor->tick);
        if (!row)
            return false;
        setRowValue(*row, v, value, p->neutral);
        break;
    }
    case 4: {
        if (!octaveDigits().contains(key))
            return false;
        digit = octaveDigits().value(key);
        const std::shared_ptr<Row> row = rowAt(cursor->tick);
        if (!row)
            return false;
        const quint32 current = valueAt(*row, v, p);
        // Neither "no change" nor a note-off or empty note has an octave to change.
        if (current == p->neutral || current == noteOff || current == noteNone)
            return true;
        // The pitch within the octave is kept and the octave is replaced. For example, 61 with
        // digit 3 gives 1 + 36 = 37.
        value = current % 12 + 12 * quint32(digit);
        setRowValue(*row, v, value, p->neutral);
        break;
    }
    default:
        return false;
    }
    // The song is marked changed for each case that wrote a value; case 4's early return for a
    // note with no octave skips this.
    taint(QStringLiteral("enterValue"));
    return true;
}

std::shared_ptr<Row> PatternView::rowAt(int tick)
{
    // An absent row is made from the pattern's neutral row and stored, so asking for a row also
    // creates it. Negative ticks and a missing pattern give null.
    if (!pattern || tick < 0)
        return nullptr;
    if (std::shared_ptr<Row> row = pattern->row(tick))
        return row;
    std::shared_ptr<Row> row = pattern->neutralRow();
    if (!row)
        return nullptr;
    pattern->setRow(tick, row);
    return row;
}

void PatternView::stepValues(int delta, bool coarse)
{
    const Schema::Ptr schema = cursor->schema;
    int top = 0;
    int bottom = 0;
    int first = 0;
    int last = 0;
    if (!pattern || !schema || !selectedBlock(top, bottom, first, last))
        return;
    bool changed = false;
    for (int v = first; v <= last; ++v) {
        const ParameterSchema::Ptr p = parameterOf(*schema, v);
        // A value takes part only where the block's top row is selected for it, which lets the
        // selection mode leave values out.
        if (!p || !isSelected(top, v))
            continue;
        qint64 step = 1;
        // A coarse step moves bytes and words by 16, notes by 12 (an octave) and switches by 1.
        if (coarse) {
            switch (p->valueType) {
            case ValueType::Byte:
            case ValueType::Word:
                step = 16;
                break;
            case ValueType::MidiNote:
                step = 12;
                break;
            default:
                step = 1;
                break;
            }
        }
        const qint64 lo = decode(p->valueType, p->minimum);
        const qint64 hi = decode(p->valueType, p->maximum);
        for (int r = top; r <= bottom; ++r) {
            const std::shared_ptr<Row> row = pattern->row(r);
            if (!row)
                continue;
            const quint32 raw = valueAt(*row, v, p);
            if (!isSteppable(*p, raw))
                continue;
            // The result is clamped to the parameter's decoded range. For example, byte 0xF8 plus
            // 16 with maximum 0xFF becomes 0xFF.
            qint64 x = decode(p->valueType, raw) + step * delta;
            x = std::min(x, hi);
            x = std::max(x, lo);
            setRowValue(*row, v, encode(p->valueType, x), p->neutral);
            changed = true;
        }
    }
    if (changed)
        taint(QStringLiteral("stepValues"));
    update();
}

void PatternView::interpolate()
{
    interpolateSelection(false);
}

void PatternView::interpolateWaypoints()
{
    interpolateSelection(true);
}

void PatternView::interpolateSelection(bool waypoints)
{
    const Schema::Ptr schema = cursor->schema;
    int top = 0;
    int bottom = 0;
    int first = 0;
    int last = 0;
    // A single-row block has nothing to interpolate.
    if (!pattern || !schema || !selectedBlock(top, bottom, first, last) || top == bottom)
        return;
    bool changed = false;
    for (int v = first; v <= last; ++v) {
        const ParameterSchema::Ptr p = parameterOf(*schema, v);
        // Switches are never interpolated.
        if (!p || p->valueType == ValueType::Switch || !isSelected(top, v))
            continue;
        // Linear runs between the block's two ends, which both need a value; through waypoints
        // between every row of the block that has one.
        QList<int> candidates{top, bottom};
        if (waypoints) {
            candidates.clear();
            for (int r = top; r <= bottom; ++r)
                candidates.append(r);
        }
        QList<QPair<int, qint64>> points;
        for (int r : std::as_const(candidates)) {
            const std::shared_ptr<Row> row = pattern->row(r);
            if (row && isSteppable(*p, valueAt(*row, v, p)))
                points.append({r, decode(p->valueType, valueAt(*row, v, p))});
        }
        // The linear mode needs values at both ends of the block, or it skips that value. The
        // waypoint mode with fewer than two values writes nothing.
        if (!waypoints && points.size() != 2)
            continue;
        // Each pair of neighbouring points fills every row between them, creating absent rows as
        // it goes. The ends are rewritten with their own values. For example, 0 at row 0 and 64 at
        // row 4 give 0, 16, 32, 48, 64.
        for (int j = 0; j + 1 < points.size(); ++j) {
            const auto [r0, a] = points.at(j);
            const auto [r1, b] = points.at(j + 1);
            for (int i = 0; i <= r1 - r0; ++i) {
                const std::shared_ptr<Row> row = rowAt(r0 + i);
                if (!row)
                    continue;
                setRowValue(*row, v, interpolated(*p, a, b, i, r1 - r0), p->neutral);
                changed = true;
            }
        }
    }
    if (changed)
        taint(waypoints ? QStringLiteral("interpolateWaypoints") : QStringLiteral("interpolate"));
    update();
}

bool PatternView::selectedBlock(int &top, int &bottom, int &first, int &last) const
{
    if (!selectionActive)
        return false;
    // The two ends are put in order, so top is never below bottom whichever end was marked last.
    top = std::min(selectionTop, selectionBottom);
    bottom = std::max(selectionTop, selectionBottom);
    selectedValueRange(first, last);
    return true;
}

void PatternView::eraseValue()
{
    // The row is created if absent, set to the neutral value, and the cursor then moves down one
    // row.
    const std::shared_ptr<Row> row = rowAt(cursor->tick);
    if (!row)
        return;
    const Schema::Ptr schema = cursor->schema;
    const ParameterSchema::Ptr p = schema ? parameterOf(*schema, cursor->valueIndex) : nullptr;
    if (!p)
        return;
    setRowValue(*row, cursor->valueIndex, p->neutral, p->neutral);
    taint(QStringLiteral("eraseValue"));
    moveTick(cursor->tick + 1);
    update();
}

void PatternView::deleteRow()
{
    shiftRows(false);
}

void PatternView::insertRow()
{
    shiftRows(true);
}

void PatternView::shiftRows(bool insert)
{
    if (!pattern)
        return;
    const int length = pattern->length;
    const int at = cursor->tick;
    if (at < 0 || at >= length) {
        update();
        return;
    }
    // The pattern keeps its length: an insert drops the last row, a delete leaves it absent.
    // Only rows that exist move; absent rows at the end stay absent without being stored.
    QList<std::shared_ptr<Row>> &rows = pattern->rows;
    // The row list may be shorter than the pattern, with missing trailing rows counting as absent.
    // A cursor past the stored rows moves nothing, but the song is still marked changed. For
    // example, with length 16 and 10 stored rows, an insert at 3 gives 11 rows and drops none.
    if (at < rows.size()) {
        if (insert) {
            rows.insert(at, nullptr);
            if (rows.size() > length)
                rows.removeAt(length);
        } else {
            rows.removeAt(at);
            // After the removal, an empty entry is put back at the last row only when the list
            // still reaches the pattern's length.
            if (rows.size() >= length)
                rows.insert(length - 1, nullptr);
        }
    }
    taint(insert ? QStringLiteral("insertRow") : QStringLiteral("deleteRow"));
    update();
}

void PatternView::markSelectionBegin()
{
    markSelection(true);
}

void PatternView::markSelectionEnd()
{
    markSelection(false);
}

void PatternView::markSelection(bool begin)
{
    // Pressed again on the same cell, either mark cycles the selection mode.
    if (selectionActive && markTick == cursor->tick && markValue == cursor->valueIndex) {
        cycleSelectionMode();
        anchorSet = false;
        update();
        return;
    }
    const int tick = cursor->tick;
    (begin ? selectionTop : selectionBottom) = tick;
    if (!selectionActive) {
        selectionFirst = selectionLast = cursor->valueIndex;
        selectionFirstColumn = selectionLastColumn = cursor->column;
        // The first mark starts a one-value selection in mode 1. A begin mark runs it to the
        // pattern's last row, and an end mark runs it from row 0.
        if (begin)
            selectionBottom = pattern ? pattern->length - 1 : 0;
        else
            selectionTop = 0;
        selectionActive = true;
        selectionMode = 1;
    }
    // Marking past the other end pushes that end along. For example, with top 4 and bottom 10, a
    // begin mark at 12 makes both ends 12.
    if (begin && tick > selectionBottom)
        selectionBottom = tick;
    if (!begin && tick < selectionTop)
        selectionTop = tick;
    anchorSet = false;
    // The mark's cell is remembered so that pressing either mark again on it cycles the mode.
    markTick = tick;
    markValue = cursor->valueIndex;
    update();
}

void PatternView::clearSelection()
{
    // Clearing also resets the mode and the remembered mark, so the next mark starts a fresh
    // mode-1 selection.
    selectionMode = 1;
    markTick = -1;
    markValue = -1;
    selectionActive = false;
    anchorSet = false;
    update();
}
