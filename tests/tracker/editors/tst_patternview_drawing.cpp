// What the pattern editor draws, read back from grab(): row shades, the cursor field and digit,
// the selection, cell texts against the same texts drawn in the theme font, the x-ray mode and
// the play row; and its mouse and wheel.
#include "PatternViewFixture.h"
#include "RepaintWatch.h"
#include "common/TestMain.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/ViewTheme.h"

#include <QMenu>
#include <QPainter>
#include <QWheelEvent>
#include <QtTest>

using namespace patternfixture;

namespace {

// The layout the view reports, in pixels.
struct Layout {
    explicit Layout(const PatternView &v)
        : h0(v.tickMargins.top() + v.charHeight + v.tickMargins.bottom()),
          w0(v.tickMargins.left() + v.tickMargins.right() + v.tickColumnChars * v.charWidth),
          h(v.cellMargins.top() + v.charHeight + v.cellMargins.bottom()), view(v)
    {
    }
    int fieldWidth(int digits) const
    {
        return view.cellMargins.left() + (digits + 1) * view.charWidth + view.cellMargins.right();
    }
    // The cell of row r (scrolled to 0) whose field starts fieldsBefore digits-widths in.
    QRect cell(int x, int digits, int r) const { return QRect(x, h + r * h, fieldWidth(digits), h); }
    QRect textRect(const QRect &cell, int digits) const
    {
        return QRect(cell.x() + view.cellMargins.left(), cell.y() + view.cellMargins.top(),
                     (digits + 1) * view.charWidth, view.charHeight);
    }

    int h0;
    int w0;
    int h;
    const PatternView &view;
};

// TB-303 field starts: Note (3 digits), Volume (2), Accent, Slide, Waveform (1 each), Cutoff (2).
QList<int> tb303FieldX(const Layout &l)
{
    const QList<int> digits{3, 2, 1, 1, 1, 2, 2, 2};
    QList<int> xs;
    int x = l.w0;
    for (int d : digits) {
        xs << x;
        x += l.fieldWidth(d);
    }
    return xs;
}

QImage grabbed(PatternView *view)
{
    return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb rgbOf(const QBrush &brush)
{
    return brush.color().rgb();
}

// The text drawn as the view draws it, on the given background.
QImage referenceText(const PatternView &view, const QSize &size, const QString &text, const QColor &background,
                     const QColor &pen)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setFont(view.font);
    painter.setPen(pen);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
    return image;
}

void wheel(QWidget *widget, int angleY, int angleX = 0)
{
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(angleX, angleY), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// The TB-303's pattern shown, placed at tick 32 of a new track, the song playing.
Position &playShownPatternAt32(Fixture &f)
{
    f.show(f.tb303, 0, 3);
    const auto sequencer = f.song->sequencer();
    sequencer->addTrack(f.tb303);
    sequencer->tracks.last()->setPattern(32, f.pattern());
    sequencer->position.playing = true;
    return sequencer->position;
}

} // namespace

class TestPatternViewDrawing : public QObject {
    Q_OBJECT
private slots:
    void rowShadesAndCursorField();
    void selectedCellsWhite();
    void cellTexts_data();
    void cellTexts();
    void switchGlyphsDrawn();
    void newLaneReadsNeutral();
    void noPatternTickHeaderOnly();
    void xray();
    void playRow();
    void playingRepaintsWhatMoved();
    void pressDragReleaseSelects();
    void rightClickPopsMenu();
    void wheelMovesAndScrolls();
    void cursorKeepsInView();
    void laneOnlyClickAtTickEdge();
};

void TestPatternViewDrawing::rowShadesAndCursorField()
{
    Fixture f(QSize(1000, 900));
    f.tb303->patterns.first()->length = 40;
    f.show(f.tb303, 2, 3); // cursor on Volume, row 2
    const Layout l(*f.view);
    const ViewTheme theme = *f.song->theme;
    const QList<int> xs = tb303FieldX(l);
    QVERIFY(f.view->visibleRows > 34);
    const QImage image = grabbed(f.view);

    for (int r = 0; r < 34; ++r) {
        // Cutoff is an ordinary field; Volume is the cursor's.
        const QRect plain = l.cell(xs.at(5), 2, r);
        const QRect cursorCell = l.cell(xs.at(1), 2, r);
        const QPoint inPlain(plain.x() + 1, plain.center().y());
        const QPoint inCursor(cursorCell.x() + 1, cursorCell.center().y());
        QRgb expectedPlain = theme.background.rgb();
        QRgb expectedCursor = rgbOf(theme.paleBrushLight);
        if (r % 16 == 0) {
            expectedPlain = rgbOf(theme.darkBrush);
            expectedCursor = rgbOf(theme.darkBrushLight);
        } else if (r % 4 == 0) {
            expectedPlain = rgbOf(theme.midBrush);
            expectedCursor = rgbOf(theme.midBrushLight);
        }
        if (r == 2)
            expectedCursor = qRgb(0, 0, 0); // the box on the cursor's first digit
        QCOMPARE(QColor(image.pixel(inPlain)), QColor(expectedPlain));
        QCOMPARE(QColor(image.pixel(inCursor)), QColor(expectedCursor));
    }
    // The box covers the first digit only: the second digit's place keeps the field's shade.
    const QRect cursorCell = l.cell(xs.at(1), 2, 2);
    QCOMPARE(QColor(image.pixel(cursorCell.right() - 1, cursorCell.center().y())), QColor(theme.paleBrushLight.color().rgb()));
    // The tick column marks the cursor's row; the node column's header is lit.
    QCOMPARE(QColor(image.pixel(1, l.h0 - 1 + 2 * l.h0 + 1)), QColor(theme.paleBrushLight.color().rgb()));
    QCOMPARE(QColor(image.pixel(1, l.h0 - 1 + 3 * l.h0 + 1)), QColor(theme.background));
    QCOMPARE(QColor(image.pixel(l.w0 + 2, 1)), QColor(theme.paleBrushLight.color().rgb()));

    // On the second digit the box moves right and takes the right margin.
    QTest::keyClick(f.view, Qt::Key_Right);
    const QImage second = grabbed(f.view);
    QCOMPARE(QColor(second.pixel(cursorCell.x() + 1, cursorCell.center().y())), QColor(theme.paleBrushLight.color().rgb()));
    QCOMPARE(QColor(second.pixel(cursorCell.right() - 1, cursorCell.center().y())), QColor(Qt::black));
}

void TestPatternViewDrawing::selectedCellsWhite()
{
    Fixture f;
    f.show(f.tb303, 4, 8); // Cutoff
    QTest::keyClick(f.view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_Up); // cursor back inside the block, off its first row
    const Layout l(*f.view);
    const QList<int> xs = tb303FieldX(l);
    const ViewTheme theme = *f.song->theme;
    const QImage image = grabbed(f.view);
    for (int r : {4, 5}) {
        const QRect c = l.cell(xs.at(6), 2, r); // Resonance is not selected
        const QRect s = l.cell(xs.at(5), 2, r);
        QCOMPARE(QColor(image.pixel(s.x() + 1, s.center().y())), r == 5 ? QColor(Qt::black) : QColor(Qt::white));
        QCOMPARE(QColor(image.pixel(s.right() - 1, s.center().y())), QColor(Qt::white));
        QCOMPARE(QColor(image.pixel(c.x() + 1, c.center().y())),
                 r == 4 ? QColor(theme.midBrush.color()) : QColor(theme.background));
    }
    const QRect below = l.cell(xs.at(5), 2, 6);
    QCOMPARE(QColor(image.pixel(below.right() - 1, below.center().y())), QColor(theme.paleBrushLight.color().rgb()));
}

void TestPatternViewDrawing::cellTexts_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("absent row") << 1 << qint64(-1) << "x";
    QTest::newRow("byte neutral") << 1 << qint64(255) << "..";
    QTest::newRow("note neutral") << 0 << qint64(255) << "...";
    QTest::newRow("switch neutral") << 2 << qint64(2) << ".";
    QTest::newRow("word neutral") << -1 << qint64(65535) << "....";
    QTest::newRow("byte") << 1 << qint64(0x3c) << "3C";
    QTest::newRow("note") << 0 << qint64(49) << "C#4";
    QTest::newRow("note off") << 0 << qint64(254) << "OFF";
    QTest::newRow("word") << -1 << qint64(0xab1) << "0AB1";
}

void TestPatternViewDrawing::cellTexts()
{
    QFETCH(int, field);
    QFETCH(qint64, value);
    QFETCH(QString, text);

    Fixture f;
    const bool word = field < 0;
    f.show(word ? f.delay : f.tb303, 9, 0);
    const int valueIndex = word ? 0 : field;
    if (value >= 0)
        f.put(1, valueIndex, quint32(value));
    f.view->moveDigit(word ? 12 : 8); // the cursor elsewhere
    f.view->update();
    const Layout l(*f.view);
    const int digits = word ? 4 : QList<int>{3, 2, 1}.at(field);
    const int x = word ? l.w0 : tb303FieldX(l).at(field);
    const QRect textRect = l.textRect(l.cell(x, digits, 1), digits);
    const QImage drawn = grabbed(f.view).copy(textRect);
    const QImage expected =
        referenceText(*f.view, textRect.size(), text, f.song->theme->background, f.song->theme->textColor);
    QCOMPARE(drawn, expected);
}

void TestPatternViewDrawing::switchGlyphsDrawn()
{
    Fixture f;
    f.show(f.tb303, 9, 8);
    f.put(1, 2, 1);
    f.put(2, 2, 0);
    f.view->update();
    const Layout l(*f.view);
    const int x = tb303FieldX(l).at(2);
    const QImage image = grabbed(f.view);
    const QColor background = f.song->theme->background;
    const QColor pen = f.song->theme->textColor;
    // A character no font has draws the missing-glyph box.
    const QString missing(QChar(0xE0AB));
    for (int r : {1, 2}) {
        const QRect textRect = l.textRect(l.cell(x, 1, r), 1);
        const QString glyph(QChar(r == 1 ? 0x23FD : 0x2B58));
        const QImage drawn = image.copy(textRect);
        QCOMPARE(drawn, referenceText(*f.view, textRect.size(), glyph, background, pen));
        QVERIFY(drawn != referenceText(*f.view, textRect.size(), missing, background, pen));
        QVERIFY(drawn != referenceText(*f.view, textRect.size(), QString(), background, pen));
    }
}

void TestPatternViewDrawing::newLaneReadsNeutral()
{
    Fixture f;
    f.show(f.suzu, 0, 8);
    QTest::keyClick(f.view, Qt::Key_Z); // row 0 gets lane 0's values only
    QCOMPARE(f.pattern()->row(0)->size(), 4 + 3);
    QTest::keyClick(f.view, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(f.pattern()->lanes, 2);
    // Lane 1's values lie past the row's end: the player applies nothing there, and the editor
    // shows, copies and steps them as "no change".
    f.view->moveTick(5);
    f.view->update();
    const Layout l(*f.view);
    const int lane1 = l.w0 + 4 * l.fieldWidth(2) + l.view.charWidth + l.fieldWidth(3) + l.fieldWidth(2)
                      + l.fieldWidth(1) + l.view.charWidth;
    const QImage image = grabbed(f.view);
    const ViewTheme theme = *f.song->theme;
    const QRect note = l.textRect(l.cell(lane1, 3, 0), 3);
    const QRect velocity = l.textRect(l.cell(lane1 + l.fieldWidth(3), 2, 0), 2);
    // Row 0 is dark; the text sits on the dark shade.
    QCOMPARE(image.copy(note), referenceText(*f.view, note.size(), QStringLiteral("..."), theme.darkBrush.color(),
                                             theme.textColor));
    QCOMPARE(image.copy(velocity), referenceText(*f.view, velocity.size(), QStringLiteral(".."),
                                                 theme.darkBrush.color(), theme.textColor));
    // Stepping the new lane's note leaves it alone; the octave digit writes nothing either.
    f.view->moveTick(0);
    f.view->moveDigit(14);
    QTest::keyClick(f.view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_Plus, Qt::ShiftModifier);
    QCOMPARE(f.pattern()->row(0)->size(), 4 + 3);
    f.view->moveTick(0);
    f.view->moveDigit(16);
    QTest::keyClick(f.view, Qt::Key_5);
    QCOMPARE(f.pattern()->row(0)->size(), 4 + 3);
    QCOMPARE(f.view->cursor->tick, 1);
}

void TestPatternViewDrawing::noPatternTickHeaderOnly()
{
    Fixture f;
    f.view->selectPattern(f.tb303->uniqueID, QStringLiteral("none"));
    QVERIFY(f.view->node && !f.view->pattern);
    const Layout l(*f.view);
    const QImage image = grabbed(f.view);
    const QRgb background = f.song->theme->background.rgb();
    // Right of the tick column's line and below its header nothing is drawn.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = l.w0 + 2; x < image.width(); x += 7)
            QCOMPARE(image.pixel(x, y), background);
    for (int y = l.h0 + 2; y < image.height(); y += 2)
        for (int x = 0; x < l.w0 - 1; x += 3)
            QCOMPARE(image.pixel(x, y), background);
    // The header's text is there.
    bool inked = false;
    for (int y = 0; y < l.h0 - 1 && !inked; ++y)
        for (int x = 0; x < l.w0 - 1 && !inked; ++x)
            inked = image.pixel(x, y) != background;
    QVERIFY(inked);
}

void TestPatternViewDrawing::xray()
{
    Fixture f;
    f.show(f.tb303, 2, 3);
    f.view->xray = true;
    const Layout l(*f.view);
    const QList<int> xs = tb303FieldX(l);
    const QImage image = grabbed(f.view);
    const QRect cursorField = l.cell(xs.at(1), 2, 5);
    QCOMPARE(QColor(image.pixel(cursorField.x() + 2, cursorField.center().y() + 2)), QColor(Qt::red));
    // The cursor's first digit of two: a blue box.
    const QRect cursorCell = l.cell(xs.at(1), 2, 2);
    QCOMPARE(QColor(image.pixel(cursorCell.x() + 2, cursorCell.center().y() + 2)), QColor(Qt::blue));
    // The node header is red, the cells carry yellow dotted outlines.
    QCOMPARE(QColor(image.pixel(l.w0 + 3, 2)), QColor(Qt::red));
    const QRect plain = l.cell(xs.at(5), 2, 3);
    int yellow = 0;
    for (int x = plain.left(); x <= plain.right(); ++x)
        yellow += QColor(image.pixel(x, plain.top())) == QColor(Qt::yellow) ? 1 : 0;
    QVERIFY(yellow >= plain.width() / 3);
    QVERIFY(yellow < plain.width());
    // A plain cell's inside: its text, the yellow dotted diagonals and the cyan dotted text frame.
    const QRect cell = l.cell(xs.at(6), 2, 5); // Resonance, an absent row on the background
    const QRect text = l.textRect(cell, 2);
    QImage expected(cell.size() + QSize(1, 1), QImage::Format_RGB32);
    expected.fill(f.song->theme->background);
    {
        QPainter painter(&expected);
        painter.setFont(f.view->font);
        painter.setPen(f.song->theme->textColor);
        painter.drawText(text.translated(-cell.topLeft()), Qt::AlignCenter, QStringLiteral("x"));
        const QRect local(QPoint(0, 0), cell.size());
        painter.setPen(QPen(Qt::yellow, 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(local);
        painter.drawLine(local.topLeft(), local.bottomRight());
        painter.drawLine(local.topRight(), local.bottomLeft());
        painter.setPen(QPen(Qt::cyan, 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(text.translated(-cell.topLeft()));
    }
    const QRect inside(1, 1, cell.width() - 1, cell.height() - 1);
    QCOMPARE(image.copy(inside.translated(cell.topLeft())), expected.copy(inside));

    f.view->xray = false;
    QVERIFY(grabbed(f.view).pixel(cursorField.x() + 2, cursorField.center().y() + 2) != QColor(Qt::red).rgb());
}

void TestPatternViewDrawing::playRow()
{
    Fixture f;
    Position &position = playShownPatternAt32(f);
    const int perTick = position.samplesPerTick;
    QVERIFY(perTick > 1);
    position.playPosCopy.sample = qint64(32 + 5) * perTick + perTick / 2;
    f.view->playPositionChanged(position);
    QVERIFY(qAbs(f.view->playRow - (5.0f + float(perTick / 2) / float(perTick))) < 1e-4f);

    const Layout l(*f.view);
    const int y = l.h0 + int(std::trunc(float(l.h0) * f.view->playRow));
    const QImage image = grabbed(f.view);
    const QColor line = f.song->theme->linePen.color();
    const int x = image.width() - 3;
    QCOMPARE(QColor(image.pixel(x, y)), line);
    QCOMPARE(QColor(image.pixel(x, y - 3)), f.song->theme->background);
    QCOMPARE(QColor(image.pixel(x, y + 3)), f.song->theme->background);

    // Past the entry's end the line goes.
    position.playPosCopy.sample = qint64(32 + 16) * perTick;
    f.view->playPositionChanged(position);
    QCOMPARE(f.view->playRow, -1.0f);
    QCOMPARE(QColor(grabbed(f.view).pixel(x, y)), f.song->theme->background);

    // Stopped, or a tempo of 0 samples per tick: no play row.
    position.playPosCopy.sample = qint64(33) * perTick;
    f.view->playPositionChanged(position);
    QVERIFY(f.view->playRow >= 0);
    position.samplesPerTick = 0;
    f.view->playPositionChanged(position);
    QCOMPARE(f.view->playRow, -1.0f);
    position.samplesPerTick = perTick;
    position.playing = false;
    f.view->playPositionChanged(position);
    QCOMPARE(f.view->playRow, -1.0f);
}

// While playing, a position report repaints the strips the line leaves and enters, and the
// window then shows what a whole repaint would; stopping takes the line away.
void TestPatternViewDrawing::playingRepaintsWhatMoved()
{
    Fixture f;
    Position &position = playShownPatternAt32(f);
    const int perTick = position.samplesPerTick;
    RepaintWatch watch(f.view);
    f.view->repaint();
    QCOMPARE(watch.onScreen(), watch.rendered());
    // Whole ticks, half ticks, and a jump back, as a loop makes.
    const QList<qint64> halfTicks{0, 1, 2, 4, 5, 6, 9, 20, 21, 2, 3};
    for (const qint64 half : halfTicks) {
        watch.regions.clear();
        position.playPosCopy.sample = qint64(32) * perTick + half * perTick / 2;
        f.view->playPositionChanged(position);
        QCoreApplication::processEvents();
        for (const QRegion &region : std::as_const(watch.regions))
            QVERIFY2(region.boundingRect().height() < f.view->height() / 2,
                     qPrintable(QStringLiteral("%1 half ticks: %2 rows repainted")
                                    .arg(half)
                                    .arg(region.boundingRect().height())));
        QCOMPARE(watch.onScreen(), watch.rendered());
    }
    position.playing = false;
    f.view->playPositionChanged(position);
    QCOMPARE(f.view->playRow, -1.0f);
    QTRY_VERIFY(!watch.regions.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(watch.onScreen(), watch.rendered());
}

void TestPatternViewDrawing::pressDragReleaseSelects()
{
    Fixture f;
    f.show(f.tb303);
    const Layout l(*f.view);
    const QList<int> xs = tb303FieldX(l);
    const int x = xs.at(5) + 4;
    auto rowY = [&](int r) { return (r + 1) * l.h0 + l.h0 / 2; };
    QTest::mousePress(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(x, rowY(3)));
    QVERIFY(f.view->dragging);
    QCOMPARE(f.view->cursor->tick, 3);
    QCOMPARE(f.view->cursor->digit, 8);
    QTest::mouseMove(f.view, QPoint(x, rowY(4)));
    QTest::mouseMove(f.view, QPoint(x, rowY(5)));
    QTest::mouseRelease(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(x, rowY(5)));
    QVERIFY(!f.view->dragging);
    QVERIFY(f.view->selectionActive);
    QCOMPARE(f.view->selectionTop, 3);
    QCOMPARE(f.view->selectionBottom, 5);
    QCOMPARE(f.view->selectionFirst, 5);
    QCOMPARE(f.view->selectionLast, 5);
    QVERIFY(f.view->isSelected(3, 5) && f.view->isSelected(5, 5) && !f.view->isSelected(6, 5));
    // A plain click clears it.
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(xs.at(1) + 4, rowY(7)));
    QVERIFY(!f.view->selectionActive);
    QCOMPARE(f.view->cursor->tick, 7);
    QCOMPARE(f.view->cursor->digit, 3);
    QVERIFY(!f.song->tainted);
}

void TestPatternViewDrawing::rightClickPopsMenu()
{
    Fixture f;
    f.show(f.tb303);
    f.view->clearFocus();
    QTest::mouseClick(f.view, Qt::RightButton, Qt::NoModifier, QPoint(200, 200));
    QTRY_VERIFY_WITH_TIMEOUT(f.view->contextMenu->isVisible(), 10000);
    QVERIFY(f.view->hasFocus());
    QCOMPARE(f.view->contextMenu->actions().size(), 8);
    const QPoint centre = f.view->contextMenu->geometry().center();
    const QPoint pointer = f.view->mapToGlobal(QPoint(200, 200));
    QVERIFY(qAbs(centre.x() - pointer.x()) <= 1 && qAbs(centre.y() - pointer.y()) <= 1);
    f.view->contextMenu->close();
}

void TestPatternViewDrawing::wheelMovesAndScrolls()
{
    Fixture f(QSize(900, 500));
    f.tb303->patterns.first()->length = 64;
    f.show(f.tb303, 10, 3);
    wheel(f.view, 120); // one notch away from the user
    QCOMPARE(f.view->cursor->tick, 9);
    wheel(f.view, -240);
    QCOMPARE(f.view->cursor->tick, 11);
    wheel(f.view, 0, 120);
    QCOMPARE(f.view->cursor->digit, 4); // Volume's second digit
    wheel(f.view, 7); // less than a step
    QCOMPARE(f.view->cursor->tick, 11);

    // Down to the last row, then on until it sits mid-view, and no further.
    for (int i = 0; i < 100; ++i)
        wheel(f.view, -120);
    QCOMPARE(f.view->cursor->tick, 63);
    const int visible = f.view->visibleRows;
    QCOMPARE(f.view->scrollTick, 64 - visible / 2);
    // Back up: the view follows the cursor to keep it in view.
    for (int i = 0; i < 10; ++i)
        wheel(f.view, 120);
    QCOMPARE(f.view->cursor->tick, 53);
    QVERIFY(f.view->scrollTick <= 53);
    QVERIFY(53 < f.view->scrollTick + visible);
}

void TestPatternViewDrawing::cursorKeepsInView()
{
    Fixture f;
    f.tb303->patterns.first()->length = 64;
    f.show(f.tb303);
    f.host.resize(900, 19 * f.view->unitHeight + 2);
    QTRY_COMPARE_WITH_TIMEOUT(f.view->visibleRows, 20, 10000);
    for (int row = 1; row <= 18; ++row) {
        QTest::keyClick(f.view, Qt::Key_Down);
        QCOMPARE(f.view->cursor->tick, row);
        QCOMPARE(f.view->scrollTick, 0);
    }
    QTest::keyClick(f.view, Qt::Key_Down);
    QCOMPARE(f.view->scrollTick, 1);
    QTest::keyClick(f.view, Qt::Key_PageDown);
    QCOMPARE(f.view->scrollTick, 17);
    // The shown rows follow the scroll: row 17 is drawn first, with the cursor's row marked.
    const Layout l(*f.view);
    const QImage image = grabbed(f.view);
    const QRgb light = f.song->theme->paleBrushLight.color().rgb();
    QCOMPARE(image.pixel(1, l.h0 - 1 + (35 - 17) * l.h0 + 1), light);
    QTest::keyClick(f.view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(f.view->scrollTick, 0);
}

void TestPatternViewDrawing::laneOnlyClickAtTickEdge()
{
    Fixture f;
    f.show(f.laneOnly, 0, 4);
    const Layout l(*f.view);
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(l.w0 + 1, 4 * l.h0 + 2));
    QCOMPARE(f.view->cursor->tick, 3);
    QCOMPARE(f.view->cursor->digit, 0);
    QCOMPARE(f.view->cursor->column, 1);
    // The lane's header is lit while the cursor is in it.
    const QImage image = grabbed(f.view);
    QCOMPARE(QColor(image.pixel(l.w0 + 2, 2)), QColor(f.song->theme->paleBrushLight.color().rgb()));
    // A click in the tick column keeps the digit; one right of every field takes the last digit.
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6 * l.h0 + 2));
    QCOMPARE(f.view->cursor->tick, 5);
    QCOMPARE(f.view->cursor->digit, 0);
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(f.view->width() - 2, 2 * l.h0 + 2));
    QCOMPARE(f.view->cursor->digit, 4);
}

VANTOR_TEST_MAIN(TestPatternViewDrawing)
#include "tst_patternview_drawing.moc"
