// Pixels of the sequencer editor: cursor and selection cells, empty cells, markers in both
// colour sets, the auto-pause dot with its menu entry, and the play line of a playing player.
#include "common/TestMain.h"
#include "RepaintWatch.h"
#include "SequencerViewFixture.h"

#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/song/ViewTheme.h"

#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

using sequencerfixture::Fixture;

namespace {

QRgb pixel(const QImage &image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

QRgb rgb(const QColor &c)
{
    return c.rgb() & 0xFFFFFF;
}

// Counts the paint events its watched widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The first row of column x, from the top, whose pixel is pure red; -1 when none.
int firstRedRow(const QImage &image, int x)
{
    for (int y = 0; y < image.height(); ++y)
        if (pixel(image, x, y) == 0xFF0000)
            return y;
    return -1;
}

// The fixture's song playing on the player, reported to the view, with the markers in the
// x-ray colours (plain red and green) and the cursor away from them.
Position &startPlaying(Fixture &f, KeltPlayer &player)
{
    player.verbose = false;
    player.setSong(f.song);
    QObject::connect(&player, &KeltPlayer::positionChanged, f.view, &SequencerView::playPositionChanged);
    Position &p = f.position();
    p.updateNumbers();
    p.sequenceEnd.sample = 1 << 30;
    p.playing = true;
    f.view->xRayMode = true;
    f.moveTo(2, 10);
    return p;
}

} // namespace

class TestSequencerViewDrawing : public QObject {
    Q_OBJECT
private slots:
    void cursorAndSelection();
    void cellPastTheEndLooksEmpty();
    void gutterShades();
    void xrayMarkers_data();
    void xrayMarkers();
    void sequenceMarkerLiesOverLoop();
    void autoPauseDotAndMenu();
    void playLineFollowsPlayer();
    void playingRepaintsWhatMoved();
    void noSongPaintsNothing();
};

void TestSequencerViewDrawing::cursorAndSelection()
{
    Fixture f;
    f.put(1, 3, f.beta->patterns.at(0));
    f.put(2, 3, f.gamma->patterns.at(0));
    f.moveTo(1, 2);
    QTest::keyClick(f.view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_Right, Qt::ShiftModifier);
    const QImage image = f.view->grab().toImage();
    // Right of the texts, away from the grid lines.
    auto inside = [&](int column, int step) {
        const QRect r = f.cellRect(column, step);
        return pixel(image, r.right() - 4, r.center().y());
    };
    QCOMPARE(inside(2, 3), rgb(Qt::black)); // the cursor
    QCOMPARE(inside(1, 2), rgb(Qt::white));
    QCOMPARE(inside(1, 3), rgb(Qt::white));
    QCOMPARE(inside(2, 2), rgb(Qt::white));
    const ViewTheme theme = *f.song->theme;
    QCOMPARE(inside(0, 2), rgb(theme.greenTintBrush.color()));
    QCOMPARE(inside(1, 4), rgb(theme.greenTintBrush.color()));

    // The cursor cell's text is light, the selected one's dark.
    auto hasText = [&](int column, int step, bool light) {
        const QRect r = f.cellRect(column, step);
        for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
            for (int x = r.left() + 2; x < r.left() + r.width() / 2; ++x)
                if (light ? qGray(image.pixel(x, y)) > 0xC0 : qGray(image.pixel(x, y)) < 0x40)
                    return true;
        return false;
    };
    QVERIFY(hasText(2, 3, true));
    QVERIFY(hasText(1, 3, false));
}

void TestSequencerViewDrawing::cellPastTheEndLooksEmpty()
{
    Fixture f;
    f.put(0, 2, f.alpha->patterns.at(0));
    f.moveTo(2, 0);
    QCOMPARE(f.track(0).entries.size(), 2 * f.tps() + 1);
    const QImage image = f.view->grab().toImage();
    const QImage inList = image.copy(f.cellRect(0, 1));
    const QImage pastEnd = image.copy(f.cellRect(0, 5));
    const QImage withPattern = image.copy(f.cellRect(0, 2));
    QCOMPARE(pastEnd, inList);
    QVERIFY(withPattern != inList);
    // The dots are drawn: the empty cell is not plain background.
    const QImage blank = image.copy(f.cellRect(1, 7));
    QCOMPARE(blank, inList);
    bool dots = false;
    for (int y = 0; y < inList.height() && !dots; ++y)
        for (int x = 1; x < inList.width() - 1 && !dots; ++x)
            dots = pixel(inList, x, y) != pixel(inList, inList.width() - 3, inList.height() / 2);
    QVERIFY(dots);
}

void TestSequencerViewDrawing::gutterShades()
{
    Fixture f;
    f.moveTo(0, 4);
    const QImage image = f.view->grab().toImage();
    const ViewTheme theme = *f.song->theme;
    auto gutter = [&](int step) {
        const QRect r = f.cellRect(0, step);
        return pixel(image, 2, r.center().y());
    };
    QCOMPARE(gutter(0), rgb(theme.darkCellBrush.color()));
    QCOMPARE(gutter(16), rgb(theme.darkCellBrush.color()));
    QCOMPARE(gutter(8), rgb(theme.midCellBrush.color()));
    QCOMPARE(gutter(4), rgb(theme.midCellBrushLight.color())); // the cursor's step
    QCOMPARE(gutter(5), rgb(theme.background));
}

void TestSequencerViewDrawing::xrayMarkers_data()
{
    QTest::addColumn<bool>("xray");
    QTest::newRow("x-ray") << true;
    QTest::newRow("theme") << false;
}

void TestSequencerViewDrawing::xrayMarkers()
{
    QFETCH(bool, xray);
    Fixture f;
    Position &p = f.position();
    const qint64 perStep = p.cursor.samplesPerStep();
    p.sequenceBegin.sample = 2 * perStep;
    p.loopBegin.sample = 4 * perStep;
    p.sequenceEnd.sample = 6 * perStep;
    p.playPosCopy = Point(3 * perStep, &p);
    f.moveTo(2, 10);
    f.view->xRayMode = xray;
    const QImage image = f.view->grab().toImage();
    const ViewTheme theme = *f.song->theme;
    const int rowH = f.view->rowHeight();
    const int lineX = f.view->gutterWidth() + 8;
    const int shapeX = f.view->gutterWidth() + 2;
    struct Want {
        int step;
        QRgb line;
        QRgb shape;
    };
    const QList<Want> wants = xray ? QList<Want>{{2, 0x00FF00, 0xFF0000}, {4, 0x0000FF, 0xFF0000}, {6, 0x00FF00, 0xFF0000}, {3, 0xFF0000, 0xFF0000}}
                                   : QList<Want>{{2, rgb(theme.markPen.color()), rgb(theme.greenMarkBrush.color())},
                                                 {4, rgb(theme.markDotPen.color()), rgb(theme.blueMarkBrush.color())},
                                                 {6, rgb(theme.markPen2.color()), rgb(theme.greenMarkBrush2.color())},
                                                 {3, rgb(theme.linePen.color()), rgb(theme.redMarkBrush.color())}};
    for (const Want &w : wants) {
        const int y = (w.step + 1) * rowH - 1;
        QCOMPARE(pixel(image, shapeX, y), w.shape);
        // Dashed and dotted pens start with a dash or dot at the line's first pixel.
        QCOMPARE(pixel(image, lineX, y), w.line);
        if (xray)
            QCOMPARE(pixel(image, f.view->gutterWidth() + 3 * f.view->trackWidth() - 3, y), w.line);
    }
    // Between the markers the cells show where the sequence and the loop lie.
    auto cell = [&](int step) { return pixel(image, f.cellRect(1, step).right() - 4, f.cellRect(1, step).center().y()); };
    QCOMPARE(cell(1), rgb(theme.greenTintBrush.color()));
    QCOMPARE(cell(2), rgb(theme.blueTintBrush.color()));
    QCOMPARE(cell(3), rgb(theme.blueTintBrush.color()));
    QCOMPARE(cell(4), rgb(theme.paleCellBrush.color()));
    QCOMPARE(cell(5), rgb(theme.paleCellBrush.color()));
    QCOMPARE(cell(6), rgb(theme.greenTintBrush.color()));
}

void TestSequencerViewDrawing::sequenceMarkerLiesOverLoop()
{
    Fixture f;
    Position &p = f.position();
    const qint64 perStep = p.cursor.samplesPerStep();
    p.sequenceBegin.sample = 3 * perStep;
    p.loopBegin.sample = 3 * perStep;
    p.sequenceEnd.sample = 9 * perStep;
    const QImage image = f.view->grab().toImage();
    const int y = 4 * f.view->rowHeight() - 1;
    QCOMPARE(pixel(image, f.view->gutterWidth() + 2, y), rgb(f.song->theme->greenMarkBrush.color()));
}

void TestSequencerViewDrawing::autoPauseDotAndMenu()
{
    Fixture f;
    const std::shared_ptr<Processor> processor = f.beta->processor();
    processor->autoPaused = true;
    processor->peakMs = 12.34;
    const int right = f.view->gutterWidth() + 2 * f.view->trackWidth() - 1;
    QImage image = f.view->grab().toImage();
    QCOMPARE(pixel(image, right - 6, 6), 0xFF0000u);
    QVERIFY(pixel(image, right - 6 - f.view->trackWidth(), 6) != 0xFF0000u);

    auto unpauseEntry = [&]() -> QAction * {
        QTest::mouseClick(f.view, Qt::RightButton, Qt::NoModifier, f.cellCentre(0, 4));
        if (!QTest::qWaitFor([&] { return f.view->contextMenu->isVisible(); }))
            return nullptr;
        QAction *found = nullptr;
        for (QAction *a : f.view->contextMenu->actions())
            if (a->text().startsWith(QLatin1String("&Unpause")))
                found = a;
        f.view->contextMenu->hide();
        return found;
    };
    f.moveTo(0, 0);
    QVERIFY(!unpauseEntry());
    f.moveTo(1, 0);
    QAction *unpause = unpauseEntry();
    QVERIFY(unpause);
    QCOMPARE(unpause->text(), QStringLiteral("&Unpause Beta"));
    QCOMPARE(unpause->toolTip(), QStringLiteral("Node was auto-paused (peak: 12.3 ms)"));
    unpause->trigger();
    QVERIFY(!processor->autoPaused);
    QCOMPARE(processor->peakMs, 0.0);
    image = f.view->grab().toImage();
    QVERIFY(pixel(image, right - 6, 6) != 0xFF0000u);
}

void TestSequencerViewDrawing::playLineFollowsPlayer()
{
    Fixture f;
    KeltPlayer player;
    startPlaying(f, player);
    const int x = f.view->gutterWidth() + 40;
    // Play until the line has left the heading.
    for (int i = 0; i < 40; ++i)
        player.renderBlock();
    PaintCounter counter;
    f.view->installEventFilter(&counter);
    int lastRow = firstRedRow(f.view->grab().toImage(), x);
    QVERIFY(lastRow >= f.view->rowHeight() - 1);
    QSignalSpy moved(&player, &KeltPlayer::positionChanged);
    for (int round = 0; round < 3; ++round) {
        const int before = counter.paints;
        const qsizetype crossings = moved.size();
        while (moved.size() < crossings + 3)
            player.renderBlock();
        QTRY_VERIFY(counter.paints > before);
        const int row = firstRedRow(f.view->grab().toImage(), x);
        QVERIFY2(row > lastRow, qPrintable(QStringLiteral("%1 after %2").arg(row).arg(lastRow)));
        // Three ticks of a step of 16 move the line by three sixteenths of a row.
        QVERIFY(row - lastRow <= f.view->rowHeight());
        lastRow = row;
    }
}

// While playing, a position report repaints thin strips, and the window then shows what a
// whole repaint would: the line where it is now, none where it was, the headings' pause dots.
void TestSequencerViewDrawing::playingRepaintsWhatMoved()
{
    Fixture f;
    KeltPlayer player;
    Position &p = startPlaying(f, player);
    RepaintWatch watch(f.view);
    f.view->repaint();
    QCOMPARE(watch.onScreen(), watch.rendered());
    const std::shared_ptr<Processor> beta = f.beta->processor();
    QSignalSpy moved(&player, &KeltPlayer::positionChanged);
    // The line runs down, jumps ahead and back (as the user moves it or a loop wraps), and
    // the pause dot comes and goes meanwhile.
    for (int round = 0; round < 14; ++round) {
        if (round == 4 || round == 8)
            beta->autoPaused = round == 4;
        if (round == 6 || round == 10)
            p.playPos = Point((round == 6 ? 12 : 1) * p.playPos.samplesPerStep(), &p);
        watch.regions.clear();
        const qsizetype crossings = moved.size();
        while (moved.size() < crossings + 3)
            player.renderBlock();
        QTRY_VERIFY(!watch.regions.isEmpty());
        QCoreApplication::processEvents();
        // The strips' own rows, not the span between them (a jump repaints two strips far apart).
        for (const QRegion &region : std::as_const(watch.regions)) {
            QSet<int> covered;
            for (const QRect &rect : region)
                for (int y = rect.top(); y <= rect.bottom(); ++y)
                    covered.insert(y);
            const int rows = int(covered.size());
            QVERIFY2(rows < f.view->height() / 2,
                     qPrintable(QStringLiteral("round %1: %2 rows repainted").arg(round).arg(rows)));
        }
        QCOMPARE(watch.onScreen(), watch.rendered());
    }
    // A resize still repaints everything.
    watch.regions.clear();
    f.view->resize(f.view->size() - QSize(0, 10));
    QTRY_VERIFY(!watch.regions.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(watch.onScreen(), watch.rendered());
}

void TestSequencerViewDrawing::noSongPaintsNothing()
{
    Fixture f;
    f.view->setSong(nullptr);
    QVERIFY(!f.view->sequencer);
    QVERIFY(!f.view->position);
    const QImage image = f.view->grab().toImage();
    const QRgb corner = pixel(image, 5, 5);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            QCOMPARE(pixel(image, x, y), corner);
    // Mouse and wheel do nothing without a song.
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    QCOMPARE(f.position().cursor.step(), 0);
}

VANTOR_TEST_MAIN(TestSequencerViewDrawing)
#include "tst_sequencerview_drawing.moc"
