// Pattern commands (new, copy, properties, delete), lanes, the context menu and the pattern
// clipboard of the pattern editor.
#include "tracker/editors/PatternView.h"

#include "appkit/Utilities.h"
#include "tracker/editors/PatternBlock.h"
#include "tracker/editors/PatternDialog.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QSpinBox>
#include <algorithm>

namespace {

const QRegularExpression &trailingDigits()
{
    static const QRegularExpression expression(QStringLiteral("\\d+$"));
    return expression;
}

QString numbered(int i)
{
    return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}

QString pasteSource(const std::shared_ptr<kelt::Node> &node)
{
    const std::shared_ptr<Processor> processor = node ? node->processor() : nullptr;
    return processor ? processor->uniqueID() : QString();
}

} // namespace

// Rebuilt from scratch on each call, so clearing first keeps earlier actions from piling up; with
// no song the menu stays empty. Each item's enabled state follows the same checks its command
// makes, so a disabled item matches a command that would do nothing.
void PatternView::updateContextMenu()
{
    contextMenu->clear();
    if (!song)
        return;
    // Spaces are stripped from the key text before parsing, so "Ctrl + +" becomes the sequence
    // "Ctrl++". Each action runs its command through the captured function when triggered.
    auto add = [this](const QString &text, const QString &keys, bool enabled, std::function<void()> run) {
        QAction *action = contextMenu->addAction(text);
        action->setShortcut(QKeySequence(QString(keys).remove(QLatin1Char(' '))));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [run] { run(); });
    };
    // The 255 limit matches the check in addLane, and lanes >= 1 matches the check in removeLane.
    add(QStringLiteral("&Add Lane"), QStringLiteral("Ctrl + +"), pattern && pattern->lanes < 255,
        [this] { addLane(); });
    add(QStringLiteral("&Remove Lane"), QStringLiteral("Ctrl + -"), pattern && pattern->lanes >= 1,
        [this] { removeLane(); });
    contextMenu->addSeparator();
    add(QStringLiteral("&New Pattern..."), QStringLiteral("Ctrl + Enter"), bool(node),
        [this] { runPatternCommand(0); });
    add(QStringLiteral("&Pattern Properties..."), QStringLiteral("Ctrl + Backspace"), bool(pattern),
        [this] { runPatternCommand(2); });
    add(QStringLiteral("&Remove Pattern..."), QStringLiteral("Ctrl + Delete"), bool(pattern),
        [this] { runPatternCommand(3); });
    add(QStringLiteral("&Copy Pattern..."), QStringLiteral("Ctrl + Shift + Enter"), bool(pattern),
        [this] { runPatternCommand(1); });
    contextMenu->addSeparator();
}

void PatternView::runPatternCommand(int command)
{
    // Every command works on the shown node, and all but "new" also need a shown pattern.
    if (!node) {
        qWarning() << "No selected node";
        return;
    }
    if (command < 0 || command > 3)
        return;
    if (command != 0 && !pattern) {
        qWarning() << "No selected pattern to edit, copy or delete";
        return;
    }
    const std::shared_ptr<Sequencer> sequencer = song ? song->sequencer() : nullptr;
    // A new pattern is offered one step of the sequencer's ticks as its length, or 16 when there
    // is no sequencer.
    const int proposedLength = sequencer ? sequencer->position.ticksPerStep : 16;

    QString name;
    int length = proposedLength;
    if (command == 0) {
        // Takes the first free name from "00" to "999". If all of them are taken, the name stays
        // empty and the dialog opens blank.
        for (int i = 0; i <= 999 && name.isEmpty(); ++i)
            if (!node->hasPatternNamed(numbered(i)))
                name = numbered(i);
    } else if (command == 1) {
        // Strips one "Copy of " prefix and any trailing number to get the base. For example, "Copy
        // of Bass 03" gives "Bass", and the first free candidate is then "Copy of Bass 00". A name
        // made only of digits, such as "42", keeps itself as the base and gives "Copy of 42 00".
        QString kept = pattern->name;
        if (kept.startsWith(QStringLiteral("Copy of ")))
            kept = kept.mid(8);
        QString base = QString(kept).remove(trailingDigits()).trimmed();
        if (base.isEmpty())
            base = kept;
        for (int i = 0; i <= 999 && name.isEmpty(); ++i) {
            const QString candidate = QStringLiteral("%1%2 %3").arg(QStringLiteral("Copy of "), base, numbered(i));
            if (!node->hasPatternNamed(candidate))
                name = candidate;
        }
        length = pattern->length;
    } else if (command == 2) {
        name = pattern->name;
        length = pattern->length;
    } else {
        // Deleting asks for confirmation. Any answer other than Yes leaves the song untouched.
        const auto answer = QMessageBox::question(this, QStringLiteral("Delete Pattern"),
                                                  QStringLiteral("Would you like to delete this pattern?"),
                                                  QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        const std::shared_ptr<Pattern> removed = pattern;
        node->patterns.removeAll(removed);
        // The saved file drops the pattern: entries that play it would play nothing after a reload.
        if (sequencer)
            for (const std::shared_ptr<SequencerTrack> &track : sequencer->tracks)
                if (track)
                    for (int i = 0; i < track->entries.size(); ++i)
                        if (track->entries.at(i) && track->entries.at(i)->pattern == removed)
                            track->setPattern(i, nullptr);
        // The shown pattern is dropped before reselecting, so the view then shows the node with no
        // pattern.
        pattern.reset();
        taint(QStringLiteral("removePattern"));
        selectPattern(node->uniqueID, QString());
        // The pattern chooser must not keep offering it.
        emit updatePatterns();
        return;
    }

    // Only commands 0 to 2 reach here, because delete has already returned. Both tables are
    // indexed by the command number.
    static const char *const titles[] = {"New Pattern", "Copy Pattern", "Edit Pattern"};
    static const char *const existsTitles[] = {"Pattern exists for new", "Pattern exists for copy",
                                               "Pattern exists for edit"};
    // Reopens the dialog, with the last proposed values, until the user cancels or enters a name
    // the node does not have yet.
    for (;;) {
        patternDialog->setWindowTitle(QString::fromLatin1(titles[command]));
        patternDialog->ui.lineEditPatternName->setText(name);
        patternDialog->ui.spinBoxLength->setValue(length);
        if (patternDialog->exec() != QDialog::Accepted)
            return;
        const QString entered = patternDialog->ui.lineEditPatternName->text();
        const int enteredLength = patternDialog->ui.spinBoxLength->value();
        bool exists = node->hasPatternNamed(entered);
        // Editing may keep the pattern's own name; only a clash with another pattern counts.
        if (command == 2)
            exists = exists && pattern->name != entered;
        if (exists) {
            QMessageBox::information(this, QString::fromLatin1(existsTitles[command]),
                                     QStringLiteral("A pattern already exists with the name you selected"));
            qWarning().noquote() << QStringLiteral("Pattern already exists for %1")
                                        .arg(QStringList{"new", "copy", "edit"}.at(command));
            continue;
        }
        std::shared_ptr<Pattern> created;
        if (command == 0) {
            created = std::make_shared<Pattern>(entered, node, enteredLength);
        } else if (command == 1) {
            // An empty name in the copy dialog falls back to the source's name. The length entered
            // in the dialog is not used here: the copy always keeps the source's length and lane
            // count.
            created = std::make_shared<Pattern>(entered.isEmpty() ? pattern->name : entered, node,
                                                pattern->length);
            created->length = pattern->length;
            created->lanes = pattern->lanes;
            // The copy owns its rows: editing one pattern leaves the other alone.
            created->rows.reserve(pattern->rows.size());
            for (const std::shared_ptr<Row> &row : std::as_const(pattern->rows))
                created->rows.append(row ? std::make_shared<Row>(*row) : nullptr);
        } else {
            pattern->name = entered;
            // The length is held at least 1. The cursor's tick range is then updated and refitted,
            // and moveTick is called again with the current tick.
            pattern->length = std::max(enteredLength, 1);
            taint(QStringLiteral("patternProperties"));
            cursor->tickCount = pattern->length;
            cursor->refit();
            moveTick(cursor->tick);
            update();
            emit navigateApp(QStringLiteral("pattern(%1, %2)").arg(node->uniqueID, pattern->uniqueID));
            return;
        }
        // New and copied patterns go to the node, the chooser is refreshed, and the app is asked
        // to show the new pattern by its ids.
        node->addPattern(created);
        emit updatePatterns();
        emit navigateApp(QStringLiteral("pattern(%1, %2)").arg(node->uniqueID, created->uniqueID));
        return;
    }
}

void PatternView::addLane()
{
    if (!pattern)
        return;
    // Lanes are capped at 255, the same limit that enables the menu item.
    if (pattern->lanes + 1 > 255) {
        QMessageBox::information(this, QStringLiteral("Max lanes"),
                                 QStringLiteral("Can't add more lanes to this pattern"));
        return;
    }
    ++pattern->lanes;
    taint(QStringLiteral("addLane"));
    // The cursor's reach changed: what shows the lane count follows.
    emit cursorChanged();
    update();
}

void PatternView::removeLane()
{
    if (!pattern)
        return;
    // Lanes cannot go below 0; removing the last lane leaves only the node column.
    if (pattern->lanes - 1 < 0) {
        QMessageBox::information(this, QStringLiteral("Min lanes"),
                                 QStringLiteral("Can't remove more lanes from this pattern"));
        return;
    }
    --pattern->lanes;
    taint(QStringLiteral("removeLane"));
    emit cursorChanged();
    update();
}

void PatternView::copySelection()
{
    const Schema::Ptr schema = cursor->schema;
    int top = 0;
    int bottom = 0;
    int first = 0;
    int last = 0;
    // Nothing is copied without a pattern, node, schema and active selection, or when the value
    // range is empty.
    if (!pattern || !node || !schema || !selectedBlock(top, bottom, first, last) || last < first)
        return;
    const int n = int(schema->nodeParameters.size());
    const int t = int(schema->trackParameters.size());

    PatternBlock block;
    // The processor's unique id is stored so that a multi-column paste can tell whether the target
    // node has the same layout.
    block.source = pasteSource(node);
    block.rowCount = bottom - top + 1;
    for (int v = first; v <= last; ++v) {
        const ParameterSchema::Ptr p = parameterOf(*schema, v);
        PatternBlock::Header h;
        if (p) {
            h.name = p->name;
            h.valueType = qint32(p->valueType);
        }
        // Each header records where its value came from: a node parameter by its own index, or a
        // lane parameter by its index within one lane. For example, with 3 node and 4 lane
        // parameters, value 9 becomes lane index (9 - 3) % 4 = 2.
        h.isNodeParameter = v < n;
        h.index = v < n ? v : (t > 0 ? (v - n) % t : 0);
        h.column = columnOfValue(v);
        block.headers.append(h);
    }
    // Cells are stored row by row, one per header. A cell is present only when its value differs
    // from the parameter's neutral, so absent rows and "no change" values both copy as absent.
    for (int r = top; r <= bottom; ++r) {
        const std::shared_ptr<Row> row = pattern->row(r);
        for (int v = first; v <= last; ++v) {
            PatternBlock::Cell c;
            const ParameterSchema::Ptr p = parameterOf(*schema, v);
            if (row && p) {
                const quint32 value = valueAt(*row, v, p);
                if (value != p->neutral) {
                    c.present = true;
                    c.value = value;
                }
            }
            block.cells.append(c);
        }
    }
    auto *mime = new QMimeData();
    mime->setData(PatternBlock::mimeType, block.write());
    QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void PatternView::cutSelection()
{
    const Schema::Ptr schema = cursor->schema;
    int top = 0;
    int bottom = 0;
    int first = 0;
    int last = 0;
    if (!pattern || !schema || !selectedBlock(top, bottom, first, last))
        return;
    // The block goes to the clipboard before the values are cleared, so the clipboard holds what
    // was there. Absent rows are skipped, and every other selected value is reset to its neutral.
    copySelection();
    for (int r = top; r <= bottom; ++r) {
        const std::shared_ptr<Row> row = pattern->row(r);
        if (!row)
            continue;
        for (int v = first; v <= last; ++v)
            if (const ParameterSchema::Ptr p = parameterOf(*schema, v))
                setRowValue(*row, v, p->neutral, p->neutral);
    }
    taint(QStringLiteral("cutSelection"));
    clearSelection();
}

void PatternView::pasteClipboard()
{
    const Schema::Ptr schema = cursor->schema;
    if (!pattern || !node || !schema)
        return;
    const QMimeData *mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasFormat(PatternBlock::mimeType))
        return;
    // Another program may have offered the block: read and check all of it before writing.
    const std::optional<PatternBlock> read = PatternBlock::read(mime->data(PatternBlock::mimeType));
    if (!read)
        return;
    const PatternBlock &block = *read;
    const int n = int(schema->nodeParameters.size());
    const int t = int(schema->trackParameters.size());
    // The count uses 64-bit arithmetic so that a large lane count times parameters cannot
    // overflow.
    const qint64 valueCount = qint64(n) + qint64(pattern->lanes) * t;
    const int columns = int(block.headers.size());
    QList<int> destinations(columns, -1);
    auto typeAt = [&](qint64 v) {
        const ParameterSchema::Ptr p = v >= 0 && v < valueCount ? parameterOf(*schema, int(v)) : nullptr;
        return p ? qint32(p->valueType) : qint32(-1);
    };
    // A column that names no real value type matches no field: the -1 that typeAt gives for
    // "no field here" must never pass for a match.
    for (int i = 0; i < columns; ++i) {
        const qint32 type = block.headers.at(i).valueType;
        // Every column's type is checked up front, so a bad column aborts the paste before any
        // destination is worked out.
        if (type < qint32(ValueType::Switch) || type > qint32(ValueType::Word)) {
            qWarning() << "Paste: unknown ValueType in clipboard column" << i << "(" << type << ")";
            return;
        }
    }
    // A destination is narrowed to a value index only once it is known to be one.
    auto fits = [&](qint64 v, qint32 type) { return v >= 0 && v < valueCount && typeAt(v) == type; };

    // A single column goes to the value under the cursor, but only when the types match.
    if (columns == 1) {
        const int dest = cursor->valueIndex;
        const qint32 destType = typeAt(dest);
        if (!fits(dest, block.headers.at(0).valueType)) {
            qWarning() << "Paste: ValueType mismatch (clipboard:" << block.headers.at(0).valueType << "dest:"
                       << destType << ")";
            return;
        }
        destinations[0] = dest;
    } else if (columns > 1) {
        const bool sameColumn = std::all_of(block.headers.cbegin(), block.headers.cend(),
                                            [&](const PatternBlock::Header &h) {
                                                return h.column == block.headers.at(0).column;
                                            });
        // Columns that all came from one source column are placed relative to the cursor's column.
        // For example, with 3 node and 4 lane parameters and the cursor in column 2, the base is 3
        // + 1 * 4 = 7, so header index 1 lands on value 8.
        if (sameColumn) {
            const bool inNodeColumn = cursor->column == 0;
            const qint64 base = inNodeColumn ? 0 : qint64(n) + qint64(cursor->column - 1) * t;
            const int span = inNodeColumn ? n : t;
            for (int i = 0; i < columns; ++i) {
                const PatternBlock::Header &h = block.headers.at(i);
                // An index outside the column's parameters would land in another column.
                const qint64 dest = h.index >= 0 && h.index < span ? base + h.index : -1;
                if (!fits(dest, h.valueType)) {
                    qWarning() << "Paste: column schema mismatch at param" << i;
                    return;
                }
                destinations[i] = int(dest);
            }
        } else {
            // A block spanning several columns goes back to the same absolute columns. That is
            // only allowed into a node whose processor has the block's id.
            const QString destId = pasteSource(node);
            if (block.source != destId) {
                qWarning() << "Paste: processor type mismatch (clipboard:" << block.source << "dest:" << destId
                           << ")";
                return;
            }
            for (int i = 0; i < columns; ++i) {
                const PatternBlock::Header &h = block.headers.at(i);
                qint64 dest = -1;
                if (h.column == 0 && h.index >= 0 && h.index < n)
                    dest = h.index;
                else if (h.column >= 1 && h.index >= 0 && h.index < t)
                    dest = qint64(n) + qint64(h.column - 1) * t + h.index;
                if (!fits(dest, h.valueType)) {
                    qWarning() << "Paste: multi-column schema mismatch at param" << i;
                    return;
                }
                destinations[i] = int(dest);
            }
        }
    }
    // An empty block writes nothing. All destinations are known to be valid from here on.
    if (columns == 0)
        return;

    bool changed = false;
    // Rows are written from the cursor's tick downward and are cut off at the pattern's end.
    for (int i = 0; i < block.rowCount; ++i) {
        const qint64 target = qint64(cursor->tick) + i;
        if (target >= pattern->length)
            break;
        for (int c = 0; c < columns; ++c) {
            const PatternBlock::Cell &cell = block.cell(i, c);
            std::shared_ptr<Row> row = pattern->row(int(target));
            // An absent row is only created for a present cell. Absent cells on existing rows
            // write the neutral, so the paste also clears the values the block left empty.
            if (!row) {
                if (!cell.present)
                    continue;
                row = pattern->neutralRow();
                if (!row)
                    continue;
                pattern->setRow(int(target), row);
            }
            const ParameterSchema::Ptr p = parameterOf(*schema, destinations.at(c));
            if (!p)
                continue;
            setRowValue(*row, destinations.at(c), cell.present ? cell.value : p->neutral, p->neutral);
            changed = true;
        }
    }
    // The song is marked changed only if at least one value was written, but the view repaints
    // either way.
    if (changed)
        taint(QStringLiteral("pasteClipboard"));
    update();
}
