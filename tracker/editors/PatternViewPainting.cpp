// Drawing of the pattern editor: tick column, node and lane columns, cursor, selection, x-ray
// outlines and the play row.
#include "tracker/editors/PatternView.h"

#include "appkit/Utilities.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/ViewTheme.h"

#include <QDebug>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace {

// The text of a field that holds its parameter's neutral, by digit count.
const QString emptyCellDots[] = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("..."),
                                 QStringLiteral("....")};

// Builds the dotted pen used for each x-ray guide line and outline in the given colour; every
// caller sets the pen back to theme.textColor after drawing with it.
QPen xrayPen(const QColor &color)
{
    QPen pen(color, 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
    // One device pixel: the raster engine draws cosmetic dots without stroking a path.
    pen.setCosmetic(true);
    return pen;
}

// Chooses a cell's text by the parameter's value type. Byte shows the low byte as two upper-case
// hex digits (10 gives "0A"). Word, and any unknown type, shows the low 16 bits as four hex digits
// (4096 gives "1000"). Switch shows one of two symbols depending on whether the low byte is
// non-zero.
QString cellText(const ParameterSchema &p, quint32 value)
{
    if (value == p.neutral) {
        const int digits = valueTypeDigits(p.valueType);
        // A digit count outside 0..4 yields empty text, which drawCellText skips, so such a
        // neutral cell stays blank.
        return digits >= 0 && digits <= 4 ? emptyCellDots[digits] : QString();
    }
    switch (p.valueType) {
    case ValueType::Switch:
        return (value & 0xFFu) != 0 ? QString(QChar(0x23FD)) : QString(QChar(0x2B58));
    case ValueType::Byte:
        return QStringLiteral("%1").arg(value & 0xFFu, 2, 16, QLatin1Char('0')).toUpper();
    case ValueType::MidiNote:
        return noteName(int(value));
    case ValueType::Word:
        break;
    default:
        qWarning() << "Parsing unknown value type as WORD";
        break;
    }
    return QStringLiteral("%1").arg(value & 0xFFFFu, 4, 16, QLatin1Char('0')).toUpper();
}

// A null parameter gets 0 digits, but paintColumn still reserves one extra character for it, so
// its field keeps a width and stays blank.
int fieldDigits(const ParameterSchema::Ptr &p)
{
    if (!p)
        return 0;
    const int digits = valueTypeDigits(p->valueType);
    // An unknown kind is shown as a word.
    return digits > 0 ? digits : 4;
}

} // namespace

// The event's exposed region is ignored: render repaints the whole widget each time.
void PatternView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    if (!song)
        return;
    QPainter painter(this);
    render(painter);
}

// Paints in a fixed order: background, tick column, the node's own parameter column, one column
// per lane, and the play line last so it lies over the cells.
void PatternView::render(QPainter &painter)
{
    if (!song || !song->theme)
        return;
    if (!xray)
        setSmoothRenderHints(&painter);
    // The theme is copied once, and the copy is passed by reference to every paintColumn call of
    // this paint.
    const ViewTheme theme = *song->theme;
    painter.fillRect(rect(), theme.background);
    painter.setFont(font);
    painter.setPen(theme.textColor);

    // Width of the tick column: with 4-pixel side margins, 3 characters and charWidth 8, w0 = 4 +
    // 4 + 24 = 32.
    const int w0 = tickMargins.left() + tickMargins.right() + tickColumnChars * charWidth;
    const int h0 = tickMargins.top() + charHeight + tickMargins.bottom();
    const QRect header(0, 0, w0, h0);
    painter.drawText(header, Qt::AlignCenter, QStringLiteral("Tick"));
    painter.drawLine(header.bottomLeft(), header.bottomRight());
    const int rows = pattern ? pattern->length : 0;
    // Stops at whichever comes first, the visible rows or the pattern's end; with no pattern, rows
    // is 0 and no tick numbers are drawn.
    for (int i = 0; i < visibleRows && scrollTick + i < rows; ++i) {
        const int r = scrollTick + i;
        // Row i starts at h0 - 1 + i * h0, so the first row overlaps the header's bottom rule by
        // one pixel.
        const QRect rowRect(0, h0 - 1 + i * h0, w0, h0);
        if (r == cursor->tick)
            painter.fillRect(rowRect, theme.paleBrushLight);
        painter.drawText(QRect(tickMargins.left(), tickMargins.top() + h0 - 1 + i * h0, tickColumnChars * charWidth,
                               charHeight),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(r));
    }
    // In x-ray mode, a dotted green guide marks the tick column's edge under the solid separator
    // drawn next.
    if (xray) {
        painter.setPen(xrayPen(Qt::green));
        painter.drawLine(w0, 0, w0, height());
        painter.setPen(theme.textColor);
    }
    painter.drawLine(w0, 0, w0, height());

    if (node && pattern) {
        const Schema::Ptr schema = nodeSchema();
        if (!schema) {
            qDebug() << "Node had no schema" << node->name;
        } else {
            painter.setFont(font);
            painter.setPen(theme.textColor);
            // Value indices are laid out as node parameters 0..n-1, then t per lane. With n = 3
            // and t = 2, lane 1's fields are 5 and 6.
            const int n = int(schema->nodeParameters.size());
            const int t = int(schema->trackParameters.size());
            // Each column is followed by a one-character gap before the next column starts.
            int x = w0;
            bool more = true;
            // With no node parameters, the node column and its gap are skipped and lanes start
            // right at the tick column.
            if (n > 0) {
                x = paintColumn(painter, theme, *schema, x, node->name, 0, 0, schema->nodeParameters) + charWidth;
                // Columns stop once x passes viewWidth. The last one drawn may still reach past
                // the view.
                more = x <= viewWidth;
            }
            if (more && xray) {
                painter.setPen(xrayPen(Qt::magenta));
                painter.drawLine(x, 0, x, height());
                painter.setPen(theme.textColor);
            }
            if (more && t >= 1) {
                for (int lane = 0; lane < pattern->lanes; ++lane) {
                    // Lane L is column L + 1, because column 0 is the node column, and that number
                    // is matched against cursor->column for the header highlight.
                    x = paintColumn(painter, theme, *schema, x, QString::number(lane), lane + 1, n + lane * t,
                                    schema->trackParameters)
                        + charWidth;
                    if (x > viewWidth)
                        break;
                }
            }
        }
    }

    // A negative playRow hides the line. A fractional one places it within a row: h0 = 20,
    // scrollTick = 8 and playRow = 10.5 give r = 2.5 and y = 20 + 50 = 70.
    if (playRow >= 0) {
        const float r = playRow - float(scrollTick);
        if (r >= 0 && r < float(visibleRows)) {
            QPen pen = theme.linePen;
            pen.setWidth(2);
            painter.setPen(pen);
            const int y = h0 + int(std::trunc(float(h0) * r));
            painter.drawLine(0, y, width(), y);
        }
    }
}

// Draws text centred in rect from a cache of laid-out QStaticText keyed by the string itself.
void PatternView::drawCellText(QPainter &painter, const QRect &rect, const QString &text)
{
    if (text.isEmpty())
        return;
    auto it = textCache.find(text);
    if (it == textCache.end()) {
        // Word values alone could fill 65536 entries: start over past a few thousand.
        if (textCache.size() > 4096)
            textCache.clear();
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
        laidOut.prepare(QTransform(), font);
        it = textCache.insert(text, laidOut);
    }
    // A laid-out height that differs from the font's line height marks text that needs ordinary
    // layout.
    const QSizeF size = it->size();
    if (size.height() != fontMetrics.height()) {
        // Glyphs from a fallback font (the switch symbols) change the line's height: lay those
        // out the ordinary way so that they sit where drawText puts them.
        painter.drawText(rect, Qt::AlignCenter, text);
        return;
    }
    // Centres the cached layout in rect by offsetting half the spare width and height.
    painter.drawStaticText(QPointF(rect.x() + (rect.width() - size.width()) / 2.0,
                                   rect.y() + (rect.height() - size.height()) / 2.0),
                           *it);
}

// Returns a transparent pixmap with the cell outlined and crossed in yellow and the text area
// outlined in cyan.
QPixmap PatternView::xrayOverlay(const QSize &cellSize, const QRect &textRect)
{
    // Every cell of a field looks the same: its outlines are drawn once per size and reused.
    const QString key = QStringLiteral("%1,%2,%3,%4,%5,%6")
                            .arg(cellSize.width())
                            .arg(cellSize.height())
                            .arg(textRect.x())
                            .arg(textRect.y())
                            .arg(textRect.width())
                            .arg(textRect.height());
    auto it = xrayOverlays.constFind(key);
    if (it != xrayOverlays.cend())
        return *it;
    // One pixel more each way: an outline's right and bottom edges lie just past the cell.
    QPixmap overlay(cellSize + QSize(1, 1));
    overlay.fill(Qt::transparent);
    QPainter painter(&overlay);
    const QRect cell(QPoint(0, 0), cellSize);
    painter.setPen(xrayPen(Qt::yellow));
    painter.drawRect(cell);
    painter.drawLine(cell.topLeft(), cell.bottomRight());
    painter.drawLine(cell.topRight(), cell.bottomLeft());
    painter.setPen(xrayPen(Qt::cyan));
    painter.drawRect(textRect);
    painter.end();
    xrayOverlays.insert(key, overlay);
    return overlay;
}

// Paints one column: for each parameter, a field of visibleRows cells, then the header across all
// the fields. Returns the x just past the last field, without the gap that render adds.
int PatternView::paintColumn(QPainter &painter, const ViewTheme &theme, const Schema &schema, int x0,
                             const QString &title, int column, int firstValue, const ParameterList &parameters)
{
    Q_UNUSED(schema);
    const int h = cellMargins.top() + charHeight + cellMargins.bottom();
    const int rows = pattern ? pattern->length : 0;
    int x = x0;
    for (int p = 0; p < parameters.size(); ++p) {
        const ParameterSchema::Ptr parameter = parameters.at(p);
        // v is the parameter's global value index, used for cursor, selection and valueAt lookups.
        const int v = firstValue + p;
        const int digits = fieldDigits(parameter);
        // One character more than the digit count, plus the cell margins: 2-pixel margins, 2
        // digits and charWidth 8 give 2 + 24 + 2 = 28.
        const int fieldWidth = cellMargins.left() + (digits + 1) * charWidth + cellMargins.right();
        const bool cursorField = v == cursor->valueIndex;
        for (int i = 0; i < visibleRows && scrollTick + i < rows; ++i) {
            const int r = scrollTick + i;
            // Cells start one row height down, below the header, which has the same height h.
            const QRect cell(x, h + i * h, fieldWidth, h);
            const QRect textRect(cell.x() + cellMargins.left(), cell.y() + cellMargins.top(),
                                 (digits + 1) * charWidth, charHeight);
            const QBrush *brush = nullptr;
            // Shading by row: every 16th row is dark and every 4th is mid, so row 32 is dark, row
            // 36 mid and row 37 pale. The cursor's field uses the lighter variant of each.
            if (r % 16 == 0)
                brush = cursorField ? &theme.darkBrushLight : &theme.darkBrush;
            else if (r % 4 == 0)
                brush = cursorField ? &theme.midBrushLight : &theme.midBrush;
            else
                brush = cursorField ? &theme.paleBrushLight : &theme.paleBrush;
            const bool selected = isSelected(r, v);
            // Priority is selection first, then the x-ray mark on the cursor's field, then the
            // brush. A brush equal to paleCellBrush is not filled, leaving the background.
            if (selected)
                painter.fillRect(cell, Qt::white);
            else if (cursorField && xray)
                painter.fillRect(cell, Qt::red);
            else if (*brush != theme.paleCellBrush)
                painter.fillRect(cell, *brush);

            const bool cursorCell = cursorField && r == cursor->tick;
            // The cursor box covers digit k of the text, which sits centred with half a character
            // spare on each side, so digit k starts at x + left margin + halfCharWidth + k *
            // charWidth.
            if (cursorCell) {
                const int k = cursor->digitInParameter;
                const int m = digits - k - 1;
                int bx = k == 0 ? x : x + halfCharWidth + cellMargins.left() + k * charWidth;
                int bw = charWidth;
                // The first digit's box reaches left to the cell edge and the last digit's box
                // reaches right to it. With 2 digits and k = 1, m = 0, so the box is charWidth +
                // halfCharWidth + right margin wide.
                if (k == 0)
                    bw += halfCharWidth + cellMargins.left();
                if (m <= 0)
                    bw += halfCharWidth + cellMargins.right();
                QColor boxColor = Qt::black;
                // In x-ray mode, the box colour shows which edge case was taken: green for a
                // single digit, blue for first, yellow for last and gray for a middle digit.
                if (xray) {
                    if (k == 0 && m <= 0)
                        boxColor = Qt::green;
                    else if (k == 0)
                        boxColor = Qt::blue;
                    else if (m <= 0)
                        boxColor = Qt::yellow;
                    else
                        boxColor = Qt::gray;
                }
                painter.fillRect(QRect(bx, cell.y(), bw, cell.height()), boxColor);
            }

            QString text;
            // A tick with no row object shows "x". A null parameter leaves the text empty, and
            // nothing is drawn.
            const std::shared_ptr<Row> row = pattern ? pattern->row(r) : nullptr;
            if (!row)
                text = QStringLiteral("x");
            else if (parameter)
                text = cellText(*parameter, valueAt(*row, v, parameter));
            if (cursorCell)
                painter.setPen(Qt::white);
            else if (selected)
                painter.setPen(Qt::black);
            drawCellText(painter, textRect, text);
            painter.setPen(theme.textColor);

            if (xray)
                painter.drawPixmap(cell.topLeft(), xrayOverlay(cell.size(), textRect.translated(-cell.topLeft())));
        }
        x += fieldWidth;
        if (xray) {
            painter.setPen(xrayPen(Qt::blue));
            painter.drawLine(x, 0, x, height());
            painter.setPen(theme.textColor);
        }
    }
    // The header spans every field of the column and is as tall as one cell row.
    const QRect header(x0, 0, x - x0, h);
    // The column is highlighted only while the cursor has a schema and stands in this column.
    if (cursor->schema && column == cursor->column)
        painter.fillRect(header, xray ? QBrush(Qt::red) : theme.paleBrushLight);
    painter.drawText(header, Qt::AlignCenter, title);
    painter.drawLine(header.bottomLeft(), QPoint(header.right(), header.bottom()));
    if (xray) {
        painter.setPen(xrayPen(Qt::red));
        painter.drawLine(x, 0, x, height());
        painter.setPen(theme.textColor);
    }
    return x;
}
