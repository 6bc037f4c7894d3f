/*
 * Qt Test cases for the karaoke drawing helpers: time and pitch conversion, alpha adjustment, the
 * shared style records, text and shape painting, the frame-rate counter, widget helpers, the
 * static layer and the stacked layout. Painting tests render into QImages and inspect pixels,
 * mostly through boxOf, which finds the bounding box of the pixels that match a predicate.
 * HintWidget supplies fixed size hints so the layout's combined hints can be predicted exactly.
 * Each data-driven test pairs a _data slot, which declares typed columns and rows, with a slot
 * that reads them through QFETCH, so the column names and types must match on both sides.
 */
#include "karaoke/app/drawing/FrameRateCounter.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/drawing/Painting.h"
#include "karaoke/app/drawing/StackedLayout.h"
#include "karaoke/app/drawing/StaticLayer.h"

#include "common/LogCatcher.h"
#include "common/TestMain.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QtTest>

namespace {

// Bounding box of the pixels for which `match` holds.
template <typename Match>
QRect boxOf(const QImage &image, Match match)
{
    // The box starts inverted (left and top at the far edge, right and bottom at -1) so the first
    // match sets all four; if right is still -1 nothing matched and a null QRect is returned.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Rows are read as 32-bit QRgb words, which fits the RGB32 and ARGB32 images every caller
        // passes.
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (!match(line[x]))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // QRect built from two points is inclusive, so a box from x 5 to x 14 is 10 pixels wide, which
    // is why staticLayer can compare against QRect(5, 7, 10, 8).
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A widget with a fixed size hint and minimum size.
class HintWidget : public QWidget {
public:
    // Both sizes are returned exactly as given, so the layout tests can work out the expected
    // maxima by hand.
    HintWidget(QSize hint, QSize minimum)
        : hint(hint)
        , minimum(minimum)
    {
    }
    QSize sizeHint() const override { return hint; }
    QSize minimumSizeHint() const override { return minimum; }
    QSize hint, minimum;
};

} // namespace

class TestDrawing : public QObject {
    Q_OBJECT
private slots:
    void minutesSeconds_data();
    void minutesSeconds();
    void midi_data();
    void midi();
    void alpha_data();
    void alpha();
    void records();
    void shadowedText_data();
    void shadowedText();
    void outlinedTextIsCentred();
    void playerGradientFadesOut();
    void roundedRectLeavesCorners();
    void hairlineMatchesAntialiasedLine_data();
    void hairlineMatchesAntialiasedLine();
    void frameRate_data();
    void frameRate();
    void frameRateStartsOver();
    void widgetHelpers();
    void staticLayer();
    void stackedLayoutHints();
    void stackedLayoutItems();
};

void TestDrawing::hairlineMatchesAntialiasedLine_data()
{
    QTest::addColumn<double>("y");
    // The offsets cover a line on a pixel boundary (20.0), on a pixel centre (20.5), fractions
    // that spread over two rows, and lines on the image's first and last rows (0.5, 39.5).
    for (const double y : {20.0, 20.25, 20.5, 20.75, 20.9, 21.1, 0.5, 39.5})
        QTest::addRow("%.2f", y) << y;
}

// The filled hairline lights the rows an antialiased line lights, as brightly, also where it
// adds to what is there.
void TestDrawing::hairlineMatchesAntialiasedLine()
{
    QFETCH(double, y);
    // Both variants draw on a dark grey 0x20 background with Plus composition, so the cyan adds to
    // the existing value; cyan carries green but no red, so green measures brightness and red must
    // stay at 0x20.
    const auto draw = [y](bool filled) {
        QImage image(200, 40, QImage::Format_RGB32);
        image.fill(QColor(0x20, 0x20, 0x20));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        if (filled) {
            fillHorizontalHairline(painter, y, 0, 200, Qt::cyan);
        } else {
            painter.setPen(Qt::cyan);
            painter.drawLine(QPointF(0, y), QPointF(200, y));
        }
        return image;
    };
    const QImage line = draw(false);
    const QImage filled = draw(true);
    // Lists every row where either image left the background, as row:line/filled green values, and
    // is printed only if a check below fails.
    QString rows;
    for (int row = 0; row < 40; ++row)
        if (qGreen(line.pixel(100, row)) != 0x20 || qGreen(filled.pixel(100, row)) != 0x20)
            rows += QStringLiteral(" %1:%2/%3").arg(row).arg(qGreen(line.pixel(100, row))).arg(qGreen(filled.pixel(100, row)));
    // Away from the line's ends, where the stroke's caps differ.
    for (int row = 0; row < 40; ++row) {
        // The columns sampled are 10, 40, 70, 100, 130 and 160, and each may differ from the
        // stroked line by at most 4 in green.
        for (int x = 10; x < 190; x += 30) {
            QVERIFY2(std::abs(qGreen(filled.pixel(x, row)) - qGreen(line.pixel(x, row))) <= 4, qPrintable(rows));
            QCOMPARE(qRed(filled.pixel(x, row)), 0x20);
        }
    }
}

void TestDrawing::minutesSeconds_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // Seconds are truncated, not rounded (59999 ms gives 0:59), and minutes do not wrap at an
    // hour: 3725000 ms is 3725 s, that is 62 min 5 s.
    QTest::newRow("zero") << qint64(0) << "0:00";
    QTest::newRow("61.5 s") << qint64(61500) << "1:01";
    QTest::newRow("just below a minute") << qint64(59999) << "0:59";
    QTest::newRow("ten minutes") << qint64(600000) << "10:00";
    QTest::newRow("over an hour") << qint64(3725000) << "62:05";
}

void TestDrawing::minutesSeconds()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(formatMinutesSeconds(ms), text);
}

void TestDrawing::midi_data()
{
    QTest::addColumn<float>("hz");
    QTest::addColumn<float>("note");
    // A4 at 440 Hz is note 69 and each doubling of frequency adds 12, so 880 Hz gives 81 and 220
    // Hz gives 57.
    QTest::newRow("A4") << 440.0f << 69.0f;
    QTest::newRow("A5") << 880.0f << 81.0f;
    QTest::newRow("A3") << 220.0f << 57.0f;
    QTest::newRow("C4") << 261.6256f << 60.0f;
}

void TestDrawing::midi()
{
    QFETCH(float, hz);
    QFETCH(float, note);
    QVERIFY2(std::abs(frequencyToMidi(hz) - note) < 1e-3f, qPrintable(QString::number(frequencyToMidi(hz))));
}

void TestDrawing::alpha_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("alpha");
    // The delta is added to the alpha and clamped to 0..255: 255 - 127 = 128, 100 - 127 clamps to
    // 0, 255 + 127 clamps to 255.
    QTest::newRow("opaque lowered") << QColor(255, 128, 64, 255) << -127 << 128;
    QTest::newRow("never negative") << QColor(10, 20, 30, 100) << -127 << 0;
    QTest::newRow("never above 255") << QColor(10, 20, 30, 255) << 127 << 255;
    QTest::newRow("raised") << QColor(10, 20, 30, 0) << 60 << 60;
}

void TestDrawing::alpha()
{
    QFETCH(QColor, colour);
    QFETCH(int, delta);
    QFETCH(int, alpha);
    const QColor result = adjustAlpha(colour, delta);
    QCOMPARE(result.alpha(), alpha);
    // Only alpha changes; the RGB part of the colour must stay as it was.
    QCOMPARE(result.rgb(), colour.rgb());
}

void TestDrawing::records()
{
    // Values derived while the records are built.
    QCOMPARE(playerPalette.colour1, QColor(255, 128, 64, 128));
    QCOMPARE(playerPalette.colour4, QColor(255, 255, 128, 128));
    for (const QColor *dark : {&playerPalette.darkColour1, &playerPalette.darkColour2,
                               &playerPalette.darkColour3, &playerPalette.darkColour4})
        QCOMPARE(dark->alpha(), 128);
    // Dark colours keep the base colour darkened by a factor of 220 and carry alpha 128.
    QCOMPARE(playerPalette.darkColour2.rgb(), QColor(64, 128, 255).darker(220).rgb());
    QCOMPARE(playerPalette.brushes.size(), 4);
    // The brush lists hold pointers to the named brush members, so the comparison is by address.
    QCOMPARE(playerPalette.brushes.at(2), &playerPalette.brush3);
    QCOMPARE(playerPalette.darkBrushes.at(3), &playerPalette.darkBrush4);
    QCOMPARE(playerPalette.brush1.gradient()->type(), QGradient::RadialGradient);

    QCOMPARE(notesStyle.normalPen.color(), QColor(120, 230, 120).darker(330));
    QCOMPARE(notesStyle.goldenPen.width(), 2);
    QCOMPARE(notesStyle.freestylePen.style(), Qt::NoPen);
    QCOMPARE(notesStyle.freestyleTextBrush.color(), QColor(Qt::white));
    QCOMPARE(notesStyle.goldenFont.italic(), true);
    QCOMPARE(notesStyle.goldenFont.weight(), 50);
    QCOMPARE(notesStyle.normalFont.family(), QStringLiteral("Arial"));
    QCOMPARE(notesStyle.freestyleRadius, 0.0);
    QCOMPARE(notesGridStyle.octavePen.widthF(), 3.0);
    QCOMPARE(notesGridStyle.minorPen.color(), QColor(32, 32, 32, 50));
    // Only checks that the grid font's metrics give a positive width for a note label.
    QVERIFY(notesGridStyle.fontMetrics().horizontalAdvance(QStringLiteral("C#4")) > 0);

    QCOMPARE(progressStyle.songOutlineColour, QColor(0xBF, 0xBC, 0xBB).darker(330));
    QCOMPARE(badgeStyle.playerColourList.size(), 4);
    QCOMPARE(*badgeStyle.playerColourList.at(1), playerColours[1]);
    QCOMPARE(trackListStyle.titleFont.weight(), 700);
    QCOMPARE(lyricsFont.pointSize(), 30);
    QCOMPARE(letterboxTint.color(), QColor(64, 32, 16, 127));
}

void TestDrawing::shadowedText_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<int>("shift");
    // Each pixel size is paired with the shadow offset expected for it, from 0 at 14 px up to 3 at
    // 45 px.
    QTest::newRow("20 px") << 20 << 1;
    QTest::newRow("14 px") << 14 << 0;
    QTest::newRow("30 px") << 30 << 2;
    QTest::newRow("45 px") << 45 << 3;
}

void TestDrawing::shadowedText()
{
    QFETCH(int, pixelSize);
    QFETCH(int, shift);
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QRect rect(20, 20, 160, 60);
    {
        QPainter painter(&image);
        // Antialiasing is turned off so pixels are pure red text or pure blue shadow, which keeps
        // the two boxOf predicates from overlapping.
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        QFont font = painter.font();
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        drawShadowedText(painter, rect, QStringLiteral("HX"), pixelSize, QColor(255, 0, 0),
                         QColor(0, 0, 255), Qt::AlignCenter);
        // The requested pixel size is left set on the painter after the call.
        QCOMPARE(painter.font().pixelSize(), pixelSize);
    }
    // The rectangle is passed by reference and comes back moved up and left by the shift, with its
    // size unchanged.
    QCOMPARE(rect, QRect(20 - shift, 20 - shift, 160, 60));
    // The text box takes red pixels only, while the combined box takes red or blue, that is text
    // and shadow together.
    const QRect text = boxOf(image, [](QRgb p) { return qRed(p) > 128 && qBlue(p) < 128; });
    const QRect all = boxOf(image, [](QRgb p) { return qRed(p) > 128 || qBlue(p) > 128; });
    QVERIFY(!text.isNull());
    // The shadow shows below and right of the text, by the shift.
    QCOMPARE(all.topLeft(), text.topLeft());
    QCOMPARE(all.bottomRight() - text.bottomRight(), QPoint(shift, shift));
}

void TestDrawing::outlinedTextIsCentred()
{
    QImage image(300, 120, QImage::Format_ARGB32);
    image.fill(Qt::black);
    const QRectF rect(40, 10, 200, 100);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(40);
    painter.setFont(font);
    // The arguments are fill colour, outline colour, opacity and outline width; the painter keeps
    // that brush and pen afterwards.
    drawOutlinedText(painter, rect, QStringLiteral("Sing"), Qt::yellow, Qt::blue, 1.0f, 2.0);
    QCOMPARE(painter.brush().color(), QColor(Qt::yellow));
    QCOMPARE(painter.pen().color(), QColor(Qt::blue));
    QCOMPARE(painter.pen().widthF(), 2.0);
    painter.end();
    // Any non-black pixel counts, so the box includes the outline as well as the fill.
    const QRect box = boxOf(image, [](QRgb p) { return (p & 0xFFFFFF) != 0; });
    QVERIFY(!box.isNull());
    // Centred within the width of the outline and a pixel of rounding.
    QVERIFY2(std::abs(QRectF(box).center().x() - rect.center().x()) <= 2.5, qPrintable(QString::number(box.center().x())));
    QVERIFY2(std::abs(QRectF(box).center().y() - rect.center().y()) <= 2.5, qPrintable(QString::number(box.center().y())));

    // Half opacity halves the alpha of both colours.
    QImage faint(300, 120, QImage::Format_ARGB32);
    faint.fill(Qt::transparent);
    QPainter second(&faint);
    second.setFont(font);
    drawOutlinedText(second, rect, QStringLiteral("Sing"), Qt::yellow, Qt::blue, 0.5f, 2.0);
    // Opacity 0.5 times 255 is 127.5, which is stored as 127.
    QCOMPARE(second.brush().color().alpha(), 127);
    QCOMPARE(second.pen().color().alpha(), 127);
}

void TestDrawing::playerGradientFadesOut()
{
    QImage image(101, 101, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // A 101-pixel square puts the centre exactly on pixel (50, 50), where the gradient must be
    // opaque and keep the given red.
    painter.fillRect(image.rect(), QBrush(makePlayerGradient(QColor(255, 128, 64))));
    painter.end();
    const QColor centre = image.pixelColor(50, 50);
    QCOMPARE(centre.alpha(), 255);
    QCOMPARE(centre.red(), 255);
    QVERIFY(image.pixelColor(60, 50).alpha() > 250); // inside the solid core (0.2 of the radius)
    // Far from the centre the gradient is close to transparent, and alpha falls between 62 and 75
    // pixels along the row.
    QVERIFY(image.pixelColor(0, 0).alpha() < 5);
    QVERIFY(image.pixelColor(50, 0).alpha() < 20);
    QVERIFY(image.pixelColor(75, 50).alpha() < image.pixelColor(62, 50).alpha());
}

void TestDrawing::roundedRectLeavesCorners()
{
    QImage image(100, 60, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // With a radius of 20, pixels (1, 1) and (98, 58) lie outside the corner arcs and stay black,
    // while (50, 1) lies on the straight top edge and is filled.
    paintRoundedRect(painter, QRectF(0, 0, 100, 60), 20, 20);
    painter.end();
    QCOMPARE(image.pixelColor(1, 1), QColor(Qt::black));
    QCOMPARE(image.pixelColor(98, 58), QColor(Qt::black));
    QCOMPARE(image.pixelColor(50, 30), QColor(Qt::white));
    QCOMPARE(image.pixelColor(50, 1), QColor(Qt::white));
}

void TestDrawing::frameRate_data()
{
    QTest::addColumn<int>("calls");
    QTest::addColumn<qint64>("lastMs");
    QTest::addColumn<QString>("report");
    // A report comes only after more than 5000 ms: FPS is frames * 1000 / elapsed and frame ms is
    // elapsed / frames, both truncated, so 300 frames in 5001 ms give 59 and 16, and 361 frames in
    // 6000 ms give 60 and 16.
    QTest::newRow("exactly 5 s: nothing") << 300 << qint64(5000) << QString();
    QTest::newRow("5001 ms reports") << 300 << qint64(5001) << "FPS: 59, frame ms 16";
    QTest::newRow("one frame after a long pause") << 1 << qint64(8000) << "FPS: 0, frame ms 8000";
    QTest::newRow("60 Hz for 6 s") << 361 << qint64(6000) << "FPS: 60, frame ms 16";
}

void TestDrawing::frameRate()
{
    QFETCH(int, calls);
    QFETCH(qint64, lastMs);
    QFETCH(QString, report);
    const qint64 start = 1'000'000;
    FrameRateCounter counter(start);
    QCOMPARE(counter.frames, 0);
    // Captures log output while it lives, so the report can be counted by its text.
    vantor::test::LogCatcher log;
    // All calls but the last land before the 5 s mark; the last at lastMs.
    for (int i = 1; i < calls; ++i)
        logFrameRate(counter, start + qint64(i) * std::min<qint64>(lastMs, 5000) / calls);
    QCOMPARE(log.count(QStringLiteral("FPS:")), 0);
    logFrameRate(counter, start + lastMs);
    if (report.isEmpty()) {
        QCOMPARE(log.count(QStringLiteral("FPS:")), 0);
        // With no report, every call is counted and the reference time stays at the start.
        QCOMPARE(counter.frames, calls);
        QCOMPARE(counter.lastReportMs, start);
    } else {
        QCOMPARE(log.count(report), 1);
        // A report resets the frame count to zero and moves the reference time to the reporting
        // call.
        QCOMPARE(counter.frames, 0);
        QCOMPARE(counter.lastReportMs, start + lastMs);
    }
}

void TestDrawing::frameRateStartsOver()
{
    FrameRateCounter counter(0);
    vantor::test::LogCatcher log;
    // Frames come 60 ms apart; 83 * 60 = 4980 is not past 5000 but 84 * 60 = 5040 is, giving 84 *
    // 1000 / 5040 = 16 FPS and 5040 / 84 = 60 ms, and frames 85 to 100 make the remaining count
    // 16.
    for (int i = 1; i <= 100; ++i)
        logFrameRate(counter, i * 60);
    // 6000 ms: the report came at the 84th frame (5040 ms), the count started over after it.
    QCOMPARE(log.count(QStringLiteral("FPS:")), 1);
    QCOMPARE(log.count(QStringLiteral("FPS: 16, frame ms 60")), 1);
    QCOMPARE(counter.lastReportMs, qint64(84 * 60));
    QCOMPARE(counter.frames, 16);
    // The wall-clock form starts at the current time.
    FrameRateCounter now;
    // The default constructor takes the current time, checked loosely within a minute.
    QVERIFY(std::abs(now.lastReportMs - QDateTime::currentMSecsSinceEpoch()) < 60'000);
    // The form without a time argument counts a frame against the wall clock.
    logFrameRate(now);
    QCOMPARE(now.frames, 1);
}

void TestDrawing::widgetHelpers()
{
    // Null widgets are accepted and ignored.
    retainSizeWhenHidden(nullptr);
    colourProgressBar(nullptr, Qt::red);

    QLabel label;
    QVERIFY(!label.sizePolicy().retainSizeWhenHidden());
    retainSizeWhenHidden(&label);
    QVERIFY(label.sizePolicy().retainSizeWhenHidden());

    QProgressBar bar;
    colourProgressBar(&bar, playerColours[1]);
    // The colour goes both into the chunk's style sheet as #rrggbb and into the Highlight role of
    // the active, inactive and disabled groups, and all four are checked.
    QCOMPARE(bar.styleSheet(), QStringLiteral("QProgressBar::chunk {background: #4080ff;}"));
    QCOMPARE(bar.palette().color(QPalette::Active, QPalette::Highlight), playerColours[1]);
    QCOMPARE(bar.palette().color(QPalette::Inactive, QPalette::Highlight), playerColours[1]);
    QCOMPARE(bar.palette().color(QPalette::Disabled, QPalette::Highlight), playerColours[1]);
}

void TestDrawing::staticLayer()
{
    QImage source(10, 8, QImage::Format_ARGB32);
    source.fill(Qt::red);
    StaticLayer layer(source);
    // The layer's rectangle sits at the origin with the source image's size, and a pixmap is made
    // from the image.
    QCOMPARE(layer.rect, QRect(0, 0, 10, 8));
    QVERIFY(!layer.pixmap.isNull());

    QImage target(40, 40, QImage::Format_ARGB32);
    target.fill(Qt::black);
    {
        QPainter painter(&target);
        // Drawing places the layer's top-left at the given point, so the red box lands at (5, 7)
        // with size 10 x 8.
        layer.draw(painter, 5, 7);
    }
    QCOMPARE(boxOf(target, [](QRgb p) { return qRed(p) > 128; }), QRect(5, 7, 10, 8));

    // After clearing, the pixmap is null and drawing still runs but paints nothing.
    layer.clear();
    QVERIFY(layer.pixmap.isNull());
    target.fill(Qt::black);
    {
        QPainter painter(&target);
        layer.draw(painter, 0, 0);
    }
    QVERIFY(boxOf(target, [](QRgb p) { return (p & 0xFFFFFF) != 0; }).isNull());
}

void TestDrawing::stackedLayoutHints()
{
    QWidget host;
    auto *layout = new StackedLayout(&host);
    // An empty layout reports a zero size hint and a zero minimum size.
    QCOMPARE(layout->sizeHint(), QSize(0, 0));
    QCOMPARE(layout->minimumSize(), QSize(0, 0));
    layout->addWidget(new HintWidget(QSize(100, 20), QSize(30, 5)));
    layout->addWidget(new HintWidget(QSize(40, 80), QSize(10, 50)));
    // Hints are the largest in each dimension across items: max(100, 40) = 100 wide and max(20,
    // 80) = 80 high, and likewise the minimum is max(30, 10) by max(5, 50).
    QCOMPARE(layout->sizeHint(), QSize(100, 80));
    QCOMPARE(layout->minimumSize(), QSize(30, 50));
}

void TestDrawing::stackedLayoutItems()
{
    QWidget host;
    auto *layout = new StackedLayout(&host);
    // Non-zero margins and spacing are set to show that the geometry below ignores them.
    layout->setContentsMargins(9, 9, 9, 9);
    layout->setSpacing(7);
    auto *below = new QWidget;
    auto *above = new QWidget;
    layout->addWidget(below);
    layout->addWidget(above);
    QCOMPARE(layout->count(), 2);
    QCOMPARE(layout->itemAt(0)->widget(), below);
    QCOMPARE(layout->itemAt(1)->widget(), above);
    // Indexes outside 0..count-1 give a null item rather than failing.
    QVERIFY(!layout->itemAt(2));
    QVERIFY(!layout->itemAt(-1));

    // Every item gets the whole area, margins not applied.
    host.resize(320, 200);
    host.show();
    // QTRY_COMPARE waits, since the layout only sets the geometry once the shown widget's events
    // have been processed.
    QTRY_COMPARE(below->geometry(), QRect(0, 0, 320, 200));
    QCOMPARE(above->geometry(), QRect(0, 0, 320, 200));

    QVERIFY(!layout->takeAt(-1));
    QVERIFY(!layout->takeAt(layout->count()));
    QCOMPARE(layout->count(), 2);
    // takeAt removes the item and hands it to the caller, which deletes it below; the widget
    // itself stays a child of the host.
    QLayoutItem *taken = layout->takeAt(0);
    QVERIFY(taken);
    QCOMPARE(taken->widget(), below);
    QCOMPARE(layout->count(), 1);
    QCOMPARE(layout->itemAt(0)->widget(), above);
    delete taken;
}

VANTOR_TEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
