/*
 * Qt Test suite for the application style. It renders widgets, or calls the style directly into
 * QImages, and checks pixel colours, bounding boxes, pixel metrics and style hints. It also covers
 * what polish and unpolish change on widgets, the scroller gesture on scroll areas and the
 * animation for a busy progress bar. initTestCase applies an AppStyle once and keeps the resulting
 * application style as a TarnStyle for every test. init empties the pixmap cache so no test reuses
 * pixmaps drawn by an earlier one. Tests that need live widgets with focus or input go through
 * showWindow, which owns one top-level window that cleanup destroys.
 */
#include "StyleTestTools.h"
#include "common/TestMain.h"
#include "style/AppStyle.h"
#include "style/StyleDrawing.h"
#include "style/StyleManager.h"
#include "style/TarnStyle.h"
#include "style/TarnStyleAnimation.h"
#include "style/TarnStylePrivate.h"

#include <QtTest>
#include <QtWidgets>

using namespace styletest;

namespace {

QColor pixel(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

// Every pixel starts fully transparent, so any pixel with alpha above zero was painted by the
// style; the bounding-box checks rely on this.
QImage transparentImage(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Counts paint events of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class TestTarnStyle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void roles();
    void pushButtonFocusFrame();
    void lineEditFrame();
    void checkBoxKeyboardOutline();
    void heldButton();
    void disabledButton();
    void spinBoxArrowsAtLimits_data();
    void spinBoxArrowsAtLimits();
    void arrows_data();
    void arrows();
    void scrollBar();
    void sliderGeometry();
    void sliderTicksEnd_data();
    void sliderTicksEnd();
    void menu();
    void grips_data();
    void grips();
    void verticalDockTitle();
    void metricsAndHints_data();
    void metricsAndHints();
    void polishRows_data();
    void polishRows();
    void lineEditHints_data();
    void lineEditHints();
    void clickSelectsUnderScroller();
    void dragScrolls();
    void busyBar();
    void colourHelpers();

private:
    // Builds a new top-level window around content and waits for it to become active. It returns
    // nullptr on timeout, so callers wrap it in QVERIFY.
    QWidget *showWindow(QWidget *content);
    // Not owned. This is the application style cast once in initTestCase and used to call drawing,
    // metric and polish methods directly.
    TarnStyle *style = nullptr;
    AppStyle *look = nullptr;
    // Owns the window built by showWindow and, through it, every content widget added to its
    // layout. Resetting it in cleanup deletes them all between tests.
    std::unique_ptr<QWidget> window;
};

// QVERIFY here fails the whole run if applying the look does not install a TarnStyle as the
// application style, since every test dereferences style.
void TestTarnStyle::initTestCase()
{
    look = new AppStyle;
    StyleManager().applyStyle(*look);
    style = qobject_cast<TarnStyle *>(QApplication::style());
    QVERIFY(style);
}

void TestTarnStyle::init()
{
    QPixmapCache::clear();
}

void TestTarnStyle::cleanup()
{
    window.reset();
}

QWidget *TestTarnStyle::showWindow(QWidget *content)
{
    // Assigning a new window destroys any window still held from before. The content widget is
    // reparented into it by the layout.
    window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    layout->addWidget(content);
    window->resize(420, 320);
    window->show();
    // Activation, not just exposure, is waited for because several tests depend on keyboard focus
    // and focus frames. The 30 s limit leaves room for slow platforms.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get(), 30000))
        return nullptr;
    return window.get();
}

// Checks three palette roles as painted: the bare window background, the translucent Base fill of
// a line edit and the Highlight fill of a selected list row.
void TestTarnStyle::roles()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *edit = new QLineEdit;
    auto *list = new QListWidget;
    list->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    layout->addWidget(edit);
    layout->addWidget(list);
    layout->addStretch();
    QVERIFY(showWindow(content));
    list->setCurrentRow(1);
    const QPalette palette = QApplication::palette();
    const QColor windowColour = palette.color(QPalette::Window);

    const QImage whole = window->grab().toImage();
    // A pixel 3 px inside the bottom-right corner lies below the stretch, where nothing but the
    // window background is drawn.
    QVERIFY2(sameColour(pixel(whole, whole.width() - 3, whole.height() - 3), windowColour, 0),
             qPrintable(describe(pixel(whole, whole.width() - 3, whole.height() - 3))));

    // The line edit is tinted with the translucent base over the window: once by the common
    // style's panel fill and once by the frame's own Base fill.
    const QImage editImage = edit->grab().toImage();
    const QColor base = palette.color(QPalette::Base);
    const float a = base.alphaF();
    // Source-over blend of the translucent base onto an opaque colour, per channel: base times
    // alpha plus under times (1 - alpha). For example, with alpha 0.5, a base red of 1.0 over a
    // window red of 0.2 gives 0.6, and a second layer gives 0.8.
    auto over = [&base, a](const QColor &under) {
        return QColor::fromRgbF(base.redF() * a + under.redF() * (1 - a), base.greenF() * a + under.greenF() * (1 - a),
                                base.blueF() * a + under.blueF() * (1 - a));
    };
    const QColor composite = over(over(windowColour));
    // Sampled 10 px from the right edge at mid-height: inside the frame and away from the cursor
    // and text at the left.
    const QColor inside = pixel(editImage, editImage.width() - 10, editImage.height() / 2);
    QVERIFY2(sameColour(inside, composite), qPrintable(describe(inside) + describe(composite)));

    // A selected item is painted in Highlight.
    const QRect item = list->visualItemRect(list->item(1));
    // visualItemRect is in viewport coordinates, so the viewport, not the list, is grabbed. The
    // sample sits 5 px left of the item's right end, clear of the item text.
    const QImage listImage = list->viewport()->grab().toImage();
    const QColor selected = pixel(listImage, item.right() - 5, item.center().y());
    QVERIFY2(sameColour(selected, palette.color(QPalette::Highlight), 0), qPrintable(describe(selected)));
}

// Compares one button grabbed without focus against the same button after a mouse click gives it
// focus. The pixels near every edge must differ, which shows the focus frame runs all around.
void TestTarnStyle::pushButtonFocusFrame()
{
    auto *content = new QWidget;
    auto *layout = new QHBoxLayout(content);
    auto *button = new QPushButton(QStringLiteral("Go"));
    button->setMinimumSize(120, 40);
    auto *other = new QPushButton(QStringLiteral("Other"));
    layout->addWidget(button);
    layout->addWidget(other);
    QVERIFY(showWindow(content));
    // Focus goes to the other button first, so the "unfocused" grab is taken while the tested
    // button has no focus at all.
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    const QImage unfocused = button->grab().toImage();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->hasFocus());
    const QImage focused = button->grab().toImage();
    const int w = focused.width();
    const int h = focused.height();
    // Points just inside each edge, away from the label: only the focus frame changes them.
    const QPoint edges[] = {{4, h / 2}, {w - 5, h / 2}, {w / 2, 4}, {w / 2, h - 5}, {8, 5}, {w - 9, h - 6}};
    for (const QPoint &p : edges)
        QVERIFY2(pixel(focused, p.x(), p.y()) != pixel(unfocused, p.x(), p.y()),
                 qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    // A button that never had focus shows no frame: its left and right interiors match.
    QCOMPARE(pixel(unfocused, 4, h / 2), pixel(unfocused, w - 5, h / 2));
}

// The leftmost column at mid-height is the frame. Unfocused, it must be the highlighted outline
// colour darkened by darker(160), which divides its value by 1.6. Focused, it must be the
// highlighted outline itself.
void TestTarnStyle::lineEditFrame()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *edit = new QLineEdit;
    auto *other = new QPushButton(QStringLiteral("Other"));
    layout->addWidget(edit);
    layout->addWidget(other);
    QVERIFY(showWindow(content));
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    const QColor highlighted = highlightedOutlineColor(QApplication::palette());
    const QImage unfocused = edit->grab().toImage();
    const QColor frame = pixel(unfocused, 0, unfocused.height() / 2);
    QVERIFY2(sameColour(frame, highlighted.darker(160)), qPrintable(describe(frame)));
    edit->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(edit->hasFocus());
    const QImage focused = edit->grab().toImage();
    const QColor focusedFrame = pixel(focused, 0, focused.height() / 2);
    QVERIFY2(sameColour(focusedFrame, highlighted), qPrintable(describe(focusedFrame)));
}

// The highlighted outline on the indicator's left border must appear only for keyboard focus. A
// mouse click focuses the box without it, and tabbing into the box shows it.
void TestTarnStyle::checkBoxKeyboardOutline()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *first = new QPushButton(QStringLiteral("First"));
    auto *check = new QCheckBox(QStringLiteral("Check"));
    layout->addWidget(first);
    layout->addWidget(check);
    QVERIFY(showWindow(content));
    const QColor highlighted = highlightedOutlineColor(QApplication::palette());
    QStyleOptionButton option;
    option.initFrom(check);
    const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
    // The probe point is the left edge of the indicator rectangle at its vertical centre, in the
    // check box's own coordinates.
    const QPoint border(indicator.left(), indicator.center().y());

    // The click lands 10 px right of the indicator, on the label area, so the box gains focus by
    // mouse.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(indicator.right() + 10, indicator.center().y()));
    QTRY_VERIFY(check->hasFocus());
    QImage image = check->grab().toImage();
    QVERIFY2(!sameColour(pixel(image, border.x(), border.y()), highlighted, 8),
             qPrintable(describe(pixel(image, border.x(), border.y()))));

    // First gets focus by mouse reason so the following Tab is the only keyboard action that moves
    // focus onto the check box.
    first->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(first->hasFocus());
    QTest::keyClick(window.get(), Qt::Key_Tab);
    QTRY_VERIFY(check->hasFocus());
    image = check->grab().toImage();
    QVERIFY2(sameColour(pixel(image, border.x(), border.y()), highlighted),
             qPrintable(describe(pixel(image, border.x(), border.y()))));
}

// The button has no focus, so no focus frame changes its pixels. The grab is taken while the mouse
// is still pressed, and a pixel 8 px from the left edge must show the button colour darkened by
// darker(110).
void TestTarnStyle::heldButton()
{
    auto *button = new QPushButton(QStringLiteral("Hold"));
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumSize(140, 40);
    QVERIFY(showWindow(button));
    QTest::mousePress(button, Qt::LeftButton);
    QTRY_VERIFY(button->isDown());
    const QImage image = button->grab().toImage();
    // Released only after the grab, so the image shows the held state and the button is not left
    // down.
    QTest::mouseRelease(button, Qt::LeftButton);
    const QColor expected = buttonColor(button->palette()).darker(110);
    const QColor beside = pixel(image, 8, image.height() / 2);
    QVERIFY2(sameColour(beside, expected), qPrintable(describe(beside) + describe(expected)));
}

// The 40 pt letter has stems thick enough to contain fully covered pixels, which carry the exact
// disabled text colour rather than an antialiased mix.
void TestTarnStyle::disabledButton()
{
    auto *button = new QPushButton(QStringLiteral("H"));
    QFont big = button->font();
    big.setPointSize(40);
    button->setFont(big);
    button->setEnabled(false);
    button->setMinimumSize(140, 90);
    QVERIFY(showWindow(button));
    const QImage image = button->grab().toImage();
    const QPalette palette = button->palette();
    // The disabled frame at the left edge is expected in the outline colour lightened by
    // lighter(115).
    const QColor outline = outlineColor(palette).lighter(115);
    const QColor edge = pixel(image, 0, image.height() / 2);
    QVERIFY2(sameColour(edge, outline), qPrintable(describe(edge) + describe(outline)));
    // The stems of the big letter carry the disabled text colour itself.
    const QColor text = palette.color(QPalette::Disabled, QPalette::ButtonText);
    int exact = 0;
    // Columns within 10 px of each side are skipped so the frame does not add matches to the
    // count.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 10; x < image.width() - 10; ++x)
            exact += sameColour(pixel(image, x, y), text) ? 1 : 0;
    QVERIFY2(exact > 20, qPrintable(QString::number(exact)));
}

// upShare is the expected ratio of up-arrow to down-arrow peak brightness. At the maximum the up
// arrow is drawn at half the brightness of the down arrow (0.5). At the minimum the down arrow is
// the dimmer one (2.0). In range both match (1.0).
void TestTarnStyle::spinBoxArrowsAtLimits_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("upShare"); // brightness of the up arrow against the down arrow
    QTest::newRow("at maximum") << 10 << 0.5;
    QTest::newRow("in range") << 5 << 1.0;
    QTest::newRow("at minimum") << 0 << 2.0;
}

void TestTarnStyle::spinBoxArrowsAtLimits()
{
    QFETCH(int, value);
    QFETCH(double, upShare);
    // Black buttons and white arrows: each arrow pixel is its colour times its coverage.
    QPalette palette = QApplication::palette();
    for (auto role : {QPalette::Button, QPalette::Window, QPalette::Base})
        palette.setColor(role, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    QStyleOptionSpinBox option;
    option.rect = QRect(0, 0, 80, 30);
    option.palette = palette;
    option.state = QStyle::State_Enabled;
    option.frame = true;
    option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    // The step flags follow value on a range of 0 to 10. Value 10 enables only stepping down, 0
    // only stepping up, and 5 both.
    option.stepEnabled = QAbstractSpinBox::StepNone;
    if (value < 10)
        option.stepEnabled |= QAbstractSpinBox::StepUpEnabled;
    if (value > 0)
        option.stepEnabled |= QAbstractSpinBox::StepDownEnabled;
    option.subControls = QStyle::SC_All;
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    // A black background adds 0 to every grey level, so the brightest pixel in each button
    // reflects only the white arrow and its coverage.
    image.fill(Qt::black);
    QPainter painter(&image);
    style->drawComplexControl(QStyle::CC_SpinBox, &option, &painter);
    painter.end();
    const QRect up = style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp);
    const QRect down = style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown);
    // Returns the highest qGray inside a subcontrol rectangle, inset 2 px at the top, left and
    // right and 1 px at the bottom, which keeps the button borders out of the search.
    auto brightest = [&image](const QRect &area) {
        int best = 0;
        for (int y = area.top() + 2; y <= area.bottom() - 1; ++y)
            for (int x = area.left() + 2; x <= area.right() - 2; ++x)
                best = std::max(best, qGray(image.pixel(x, y)));
        return best;
    };
    const int upBright = brightest(up);
    const int downBright = brightest(down);
    // Both arrows must be clearly visible; this also keeps the division below away from zero.
    QVERIFY(upBright > 20 && downBright > 20);
    // One grey level of rounding on each side.
    const double share = double(upBright) / double(downBright);
    // A one-level rounding error in each brightness moves the ratio by about 1/up + 1/down of
    // itself, plus 0.02 of slack. For example, up 100 and down 200 give a share of 0.5 and a
    // tolerance of 0.5 * (0.01 + 0.005) + 0.02 = 0.0275.
    const double tolerance = upShare * (1.0 / upBright + 1.0 / downBright) + 0.02;
    QVERIFY2(std::abs(share - upShare) <= tolerance,
             qPrintable(QStringLiteral("%1 / %2").arg(upBright).arg(downBright)));
}

// drawn is the expected size of the painted bounding box. An invalid QSize means nothing may be
// painted, which is the case when the option rectangle is only one pixel thick.
void TestTarnStyle::arrows_data()
{
    QTest::addColumn<int>("element");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("drawn");
    QTest::newRow("up") << int(QStyle::PE_IndicatorArrowUp) << QSize(40, 40) << QSize(9, 5);
    QTest::newRow("down") << int(QStyle::PE_IndicatorArrowDown) << QSize(40, 40) << QSize(9, 5);
    QTest::newRow("left") << int(QStyle::PE_IndicatorArrowLeft) << QSize(40, 40) << QSize(5, 9);
    QTest::newRow("right") << int(QStyle::PE_IndicatorArrowRight) << QSize(40, 40) << QSize(5, 9);
    QTest::newRow("one pixel wide") << int(QStyle::PE_IndicatorArrowUp) << QSize(1, 40) << QSize();
    QTest::newRow("one pixel high") << int(QStyle::PE_IndicatorArrowDown) << QSize(40, 1) << QSize();
}

void TestTarnStyle::arrows()
{
    QFETCH(int, element);
    QFETCH(QSize, area);
    QFETCH(QSize, drawn);
    QStyleOption option;
    option.rect = QRect(QPoint(0, 0), area);
    option.palette.setColor(QPalette::WindowText, Qt::white);
    // The image is always 40 x 40 even when the option rectangle is smaller, so anything drawn
    // outside that rectangle would still be caught.
    QImage image = transparentImage(QSize(40, 40));
    QPainter painter(&image);
    style->drawPrimitive(QStyle::PrimitiveElement(element), &option, &painter);
    painter.end();
    int highest = 0;
    // Besides marking painted pixels, the predicate records the largest alpha among the pixels it
    // is given.
    const QRect box = boundingBox(image, [&highest](const QColor &c) {
        highest = std::max(highest, c.alpha());
        return c.alpha() > 0;
    });
    if (!drawn.isValid()) {
        QVERIFY(box.isEmpty());
        return;
    }
    QCOMPARE(box.size(), drawn);
    // The arrow's peak alpha must lie between 121 and 185, so it is drawn translucent rather than
    // at full opacity.
    QVERIFY(highest <= 185);
    QVERIFY(highest > 120);
}

void TestTarnStyle::scrollBar()
{
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100);
    // Both the metric and a real scroll bar's size hint must give a 48 px thickness.
    QCOMPARE(style->pixelMetric(QStyle::PM_ScrollBarExtent), 48);
    QCOMPARE(bar.sizeHint().width(), 48);
    QCOMPARE(style->pixelMetric(QStyle::PM_ScrollBarSliderMin), 36);
    // Arrows tinted blue on grey buttons: the blue pixels are the arrows.
    QStyleOptionSlider option;
    option.rect = QRect(0, 0, 48, 300);
    option.orientation = Qt::Vertical;
    option.state = QStyle::State_Enabled;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = 10;
    option.subControls = QStyle::SC_All;
    option.palette = QApplication::palette();
    // Grey buttons and a black background have equal red and blue channels. Only the blue-tinted
    // arrow pixels have blue clearly above red, which the 24-level threshold below detects.
    option.palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    option.palette.setColor(QPalette::Button, QColor(128, 128, 128));
    option.palette.setColor(QPalette::Window, QColor(128, 128, 128));
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    style->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter);
    painter.end();
    for (auto control : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine}) {
        const QRect button = style->subControlRect(QStyle::CC_ScrollBar, &option, control);
        // The button rectangle is grown by 3 px on every side so an arrow reaching slightly past
        // it is still measured whole.
        const QImage part = image.copy(button.adjusted(-3, -3, 3, 3));
        const QRect arrow = boundingBox(part, [](const QColor &c) { return c.blue() - c.red() > 24; });
        // Each line arrow must be 5 to 7 px wide and 3 to 4 px high.
        QVERIFY2(arrow.width() <= 7 && arrow.height() <= 4 && arrow.width() >= 5 && arrow.height() >= 3,
                 qPrintable(QStringLiteral("%1 x %2").arg(arrow.width()).arg(arrow.height())));
    }
}

// In a 70 px high horizontal slider, the handle is 48 x 48 and vertically centred, and the groove
// is 7 px high and within 1 px of the centre. Ticks above shift the handle down by 4 px.
void TestTarnStyle::sliderGeometry()
{
    QStyleOptionSlider option;
    option.rect = QRect(0, 0, 300, 70);
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = 100;
    option.sliderPosition = 30;
    option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle);
    QCOMPARE(handle.size(), QSize(48, 48));
    QCOMPARE(handle.center().y(), option.rect.center().y());
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove);
    QCOMPARE(groove.height(), 7);
    QVERIFY(std::abs(groove.center().y() - option.rect.center().y()) <= 1);
    option.tickPosition = QSlider::TicksAbove;
    QCOMPARE(style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle).center().y(),
             option.rect.center().y() + 4);
    QSlider slider(Qt::Horizontal);
    QVERIFY(slider.sizeHint().height() >= 48);
}

// Two rows end at INT_MAX, where one more interval past the last tick leaves int. For example,
// from INT_MAX - 20 in steps of 7 the ticks fall at INT_MAX - 20, - 13 and - 6, and the next step
// would be INT_MAX + 1. The other rows cover the full int range with interval 0 and a range with
// no width.
void TestTarnStyle::sliderTicksEnd_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("interval");
    QTest::newRow("up to the largest int") << INT_MAX - 20 << INT_MAX << 7;
    QTest::newRow("step of one at the largest int") << INT_MAX - 5 << INT_MAX << 1;
    QTest::newRow("whole range") << INT_MIN << INT_MAX << 0;
    QTest::newRow("empty range") << 5 << 5 << 1;
}

void TestTarnStyle::sliderTicksEnd()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, interval);
    QStyleOptionSlider option;
    option.rect = QRect(0, 0, 300, 70);
    option.orientation = Qt::Horizontal;
    option.minimum = minimum;
    option.maximum = maximum;
    // The slider sits at the maximum for every row; the test paints only the tick marks.
    option.sliderPosition = maximum;
    option.tickInterval = interval;
    option.singleStep = 1;
    // Page step is a quarter of the range, computed in 64 bits because maximum - minimum overflows
    // int for the whole range (2^32 - 1, a quarter of which is 1073741823). It is clamped to
    // INT_MAX and to at least 1, so the empty range gets 1 instead of 0.
    option.pageStep = std::max(1, int(std::min<qint64>(INT_MAX, (qint64(maximum) - minimum) / 4)));
    option.tickPosition = QSlider::TicksBothSides;
    option.subControls = QStyle::SC_SliderTickmarks;
    option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    option.palette = QApplication::palette();
    QImage image = transparentImage(option.rect.size());
    QPainter painter(&image);
    style->drawComplexControl(QStyle::CC_Slider, &option, &painter);
    painter.end();
    // The walk ends, and both ends of the scale carry a tick.
    const QRect ticks = boundingBox(image, [](const QColor &c) { return c.alpha() > 0; });
    QVERIFY(!ticks.isEmpty());
    // With ticks on both sides, the marks must reach within 4 px of the top and of the bottom of
    // the 70 px rectangle.
    QVERIFY(ticks.top() <= 4 && ticks.bottom() >= option.rect.bottom() - 4);
}

// Pops up a real menu and checks that its top and left border pixels are exactly (32, 32, 32). The
// separator row must contain at least one Highlight pixel in its middle column.
void TestTarnStyle::menu()
{
    QMenu menu;
    menu.addAction(QStringLiteral("First"));
    QAction *separator = menu.addSeparator();
    menu.addAction(QStringLiteral("Second"));
    menu.popup(QPoint(20, 20));
    QVERIFY(QTest::qWaitForWindowExposed(&menu, 30000));
    const QImage image = menu.grab().toImage();
    QVERIFY2(sameColour(pixel(image, image.width() / 2, 0), QColor(32, 32, 32), 0),
             qPrintable(describe(pixel(image, image.width() / 2, 0))));
    QVERIFY(sameColour(pixel(image, 0, image.height() / 2), QColor(32, 32, 32), 0));
    const QRect line = menu.actionGeometry(separator);
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    bool found = false;
    for (int y = line.top(); y <= line.bottom(); ++y)
        found = found || sameColour(pixel(image, line.center().x(), y), highlight, 0);
    QVERIFY(found);
    menu.close();
}

void TestTarnStyle::grips_data()
{
    QTest::addColumn<int>("kind"); // 0 splitter, 1 tool bar handle, 2 size grip
    QTest::addColumn<int>("dots");
    QTest::newRow("splitter") << 0 << 6;
    QTest::newRow("tool bar handle") << 1 << 12;
    // The dots below the diagonal of the 6 x 6 grid: 21 of 36.
    QTest::newRow("size grip") << 2 << 21;
}

// Each grip is drawn onto black and its pixels are counted. Exactly three light pixels per
// expected dot are required, and no other pixel may be brighter than that level.
void TestTarnStyle::grips()
{
    QFETCH(int, kind);
    QFETCH(int, dots);
    QStyleOption option;
    option.rect = QRect(0, 0, 40, 40);
    option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    if (kind == 0)
        style->drawControl(QStyle::CE_Splitter, &option, &painter);
    else if (kind == 1)
        style->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &option, &painter);
    else
        style->drawControl(QStyle::CE_SizeGrip, &option, &painter);
    painter.end();
    // Grey (102) at alpha 90 over black; each dot shows three such pixels beside its dark corner.
    const int light = 102 * 90 / 255;
    int lightPixels = 0;
    int other = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = pixel(image, x, y);
            if (sameColour(c, QColor(light, light, light)))
                ++lightPixels;
            else if (c != QColor(Qt::black) && c.red() > light + 1)
                ++other;
        }
    }
    QCOMPARE(lightPixels, 3 * dots);
    QCOMPARE(other, 0);
}

// Draws a vertical dock title into a 40 x 200 image. The text's bounding box, counting pixels with
// alpha above 60, must come out wider than it is tall.
void TestTarnStyle::verticalDockTitle()
{
    QStyleOptionDockWidget option;
    option.rect = QRect(0, 0, 40, 200);
    option.title = QStringLiteral("Mixer");
    option.verticalTitleBar = true;
    option.state = QStyle::State_Enabled;
    option.palette.setColor(QPalette::WindowText, Qt::white);
    QFont font = QApplication::font();
    font.setPointSize(12);
    QImage image = transparentImage(option.rect.size());
    QPainter painter(&image);
    painter.setFont(font);
    // The style measures the title with the option's font metrics, so they are taken from the
    // painter after the 12 pt font is set.
    option.fontMetrics = painter.fontMetrics();
    style->drawControl(QStyle::CE_DockWidgetTitle, &option, &painter);
    painter.end();
    const QRect text = boundingBox(image, [](const QColor &c) { return c.alpha() > 60; });
    QVERIFY(!text.isEmpty());
    QVERIFY2(text.width() > text.height(), qPrintable(QStringLiteral("%1 x %2").arg(text.width()).arg(text.height())));
}

void TestTarnStyle::metricsAndHints_data()
{
    QTest::addColumn<int>("metric");
    QTest::addColumn<int>("value");
    QTest::newRow("text cursor") << int(QStyle::PM_TextCursorWidth) << 3;
    QTest::newRow("slider thickness") << int(QStyle::PM_SliderThickness) << 48;
    QTest::newRow("slider length") << int(QStyle::PM_SliderLength) << 48;
    QTest::newRow("title bar") << int(QStyle::PM_TitleBarHeight) << 32;
    QTest::newRow("indicator") << int(QStyle::PM_IndicatorWidth) << 14;
    QTest::newRow("sub-menu overlap") << int(QStyle::PM_SubMenuOverlap) << -1;
    QTest::newRow("menu margin") << int(QStyle::PM_MenuHMargin) << 0;
    QTest::newRow("spin box frame") << int(QStyle::PM_SpinBoxFrameWidth) << 3;
}

// Each row checks one pixel metric against its fixed value. The same function also checks metrics
// and hints that do not depend on the row.
void TestTarnStyle::metricsAndHints()
{
    QFETCH(int, metric);
    QFETCH(int, value);
    QCOMPARE(style->pixelMetric(QStyle::PixelMetric(metric)), value);
    // Metrics left to the common style answer as a plain common style does.
    QCommonStyle common;
    QCOMPARE(style->pixelMetric(QStyle::PM_DialogButtonsSeparator), common.pixelMetric(QStyle::PM_DialogButtonsSeparator));
    QCOMPARE(style->styleHint(QStyle::SH_Menu_SubMenuPopupDelay), 225);
    QCOMPARE(style->styleHint(QStyle::SH_WizardStyle), int(QWizard::ClassicStyle));
    QStyleOption option;
    option.palette = QApplication::palette();
    // Given an option, the grid line colour is the palette's Window colour darkened by
    // darker(120). Without an option the hint is 0.
    QCOMPARE(QRgb(style->styleHint(QStyle::SH_Table_GridLineColor, &option)),
             option.palette.window().color().darker(120).rgb());
    QCOMPARE(style->styleHint(QStyle::SH_Table_GridLineColor), 0);
    // A push button's focus rectangle is the whole button; others lose a pixel top and bottom.
    QPushButton button(QStringLiteral("x"));
    QStyleOptionButton buttonOption;
    buttonOption.rect = QRect(0, 0, 100, 30);
    QCOMPARE(style->subElementRect(QStyle::SE_PushButtonFocusRect, &buttonOption, &button), buttonOption.rect);
    // The common rectangle is inset by the frame width (1) plus 1 on every side.
    QCOMPARE(style->subElementRect(QStyle::SE_PushButtonFocusRect, &buttonOption, nullptr), QRect(2, 3, 96, 24));
}

void TestTarnStyle::polishRows_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("hover");
    QTest::newRow("push button") << QStringLiteral("button") << true;
    QTest::newRow("combo box") << QStringLiteral("combo") << true;
    QTest::newRow("progress bar") << QStringLiteral("progress") << true;
    QTest::newRow("slider") << QStringLiteral("slider") << true;
    QTest::newRow("spin box") << QStringLiteral("spin") << true;
    QTest::newRow("label") << QStringLiteral("label") << false;
    QTest::newRow("list view") << QStringLiteral("list") << false;
    QTest::newRow("text view") << QStringLiteral("text") << false;
    QTest::newRow("tab widget") << QStringLiteral("tabs") << false;
}

// Polishes one widget of each kind and checks the hover attribute. For scroll areas it also checks
// that the viewport and a child widget lose background autofill and that the viewport has a
// scroller gesture. For a tab widget it checks that the internal stack loses autofill. Each widget
// is then unpolished and the original state must come back.
void TestTarnStyle::polishRows()
{
    QFETCH(QString, kind);
    QFETCH(bool, hover);
    std::unique_ptr<QWidget> widget;
    if (kind == QLatin1String("button"))
        widget = std::make_unique<QPushButton>();
    else if (kind == QLatin1String("combo"))
        widget = std::make_unique<QComboBox>();
    else if (kind == QLatin1String("progress"))
        widget = std::make_unique<QProgressBar>();
    else if (kind == QLatin1String("slider"))
        widget = std::make_unique<QSlider>();
    else if (kind == QLatin1String("spin"))
        widget = std::make_unique<QSpinBox>();
    else if (kind == QLatin1String("label"))
        widget = std::make_unique<QLabel>();
    else if (kind == QLatin1String("list"))
        widget = std::make_unique<QListWidget>();
    else if (kind == QLatin1String("text"))
        widget = std::make_unique<QPlainTextEdit>();
    else
        widget = std::make_unique<QTabWidget>();
    widget->ensurePolished();
    QCOMPARE(widget->testAttribute(Qt::WA_Hover), hover);
    auto *area = qobject_cast<QAbstractScrollArea *>(widget.get());
    QWidget *child = nullptr;
    if (area) {
        // The child is created after the scroll area was polished and polished on its own, so its
        // autofill is turned off by its own polish.
        child = new QWidget(area->viewport());
        child->setAutoFillBackground(true);
        child->ensurePolished();
        QVERIFY(!area->viewport()->autoFillBackground());
        QVERIFY(!child->autoFillBackground());
        QVERIFY(QScroller::grabbedGesture(area->viewport()) != Qt::GestureType(0));
    }
    auto *tabs = qobject_cast<QTabWidget *>(widget.get());
    // Found by the object name QTabWidget gives its internal stacked widget.
    QWidget *stack = tabs ? tabs->findChild<QStackedWidget *>(QStringLiteral("qt_tabwidget_stackedwidget")) : nullptr;
    if (tabs) {
        QVERIFY(stack);
        QVERIFY(!stack->autoFillBackground());
    }
    style->unpolish(widget.get());
    QVERIFY(!widget->testAttribute(Qt::WA_Hover));
    if (area) {
        // The viewport, the child and the stack are each unpolished separately, and each must have
        // autofill back on.
        style->unpolish(area->viewport());
        style->unpolish(child);
        QVERIFY(area->viewport()->autoFillBackground());
        QVERIFY(child->autoFillBackground());
    }
    if (stack) {
        style->unpolish(stack);
        QVERIFY(stack->autoFillBackground());
    }
}

// Polish adds ImhNoPredictiveText only when no hints are set, and unpolish takes it away again.
// Hints that were already set, including a NoPredictiveText set by the widget's owner, pass
// through both unchanged.
void TestTarnStyle::lineEditHints_data()
{
    QTest::addColumn<int>("hints");
    QTest::addColumn<int>("polished");
    QTest::addColumn<int>("unpolished");
    QTest::newRow("none") << int(Qt::ImhNone) << int(Qt::ImhNoPredictiveText) << int(Qt::ImhNone);
    QTest::newRow("digits") << int(Qt::ImhDigitsOnly) << int(Qt::ImhDigitsOnly) << int(Qt::ImhDigitsOnly);
    QTest::newRow("digits without prediction") << int(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText)
                                               << int(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText)
                                               << int(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
}

void TestTarnStyle::lineEditHints()
{
    QFETCH(int, hints);
    QFETCH(int, polished);
    QFETCH(int, unpolished);
    QLineEdit edit;
    edit.setInputMethodHints(Qt::InputMethodHints(hints));
    style->polish(&edit);
    QCOMPARE(int(edit.inputMethodHints()), polished);
    style->unpolish(&edit);
    QCOMPARE(int(edit.inputMethodHints()), unpolished);
}

// Even with a scroller grabbing gestures on the viewport, a plain click on an item must still make
// it current and selected. Forty items make the list scrollable.
void TestTarnStyle::clickSelectsUnderScroller()
{
    auto *list = new QListWidget;
    for (int i = 0; i < 40; ++i)
        list->addItem(QStringLiteral("Item %1").arg(i));
    QVERIFY(showWindow(list));
    QVERIFY(QScroller::grabbedGesture(list->viewport()) != Qt::GestureType(0));
    const QRect item = list->visualItemRect(list->item(3));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QTRY_COMPARE_WITH_TIMEOUT(list->currentRow(), 3, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(list->item(3)->isSelected(), 30000);
}

void TestTarnStyle::dragScrolls()
{
    auto *list = new QListWidget;
    // Two hundred items make the content much taller than the 320 px window, so an upward drag has
    // room to scroll.
    for (int i = 0; i < 200; ++i)
        list->addItem(QStringLiteral("Item %1").arg(i));
    QVERIFY(showWindow(list));
    QWidget *viewport = list->viewport();
    QScroller *scroller = QScroller::scroller(viewport);
    // Through the window, as the platform delivers them: the gesture machinery sees only those.
    QWindow *handle = window->windowHandle();
    // Presses 20 px above the viewport's bottom, moves up twelve times by 15 px (180 px in all)
    // with a 10 ms delay per step, then releases.
    auto drag = [viewport, handle, this] {
        QPoint at = viewport->mapTo(window.get(), QPoint(viewport->width() / 2, viewport->height() - 20));
        QTest::mousePress(handle, Qt::LeftButton, {}, at);
        for (int i = 0; i < 12; ++i) {
            at.ry() -= 15;
            QTest::mouseMove(handle, at, 10);
        }
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at, 10);
    };
    // Records every scroller state change. At least one must be Dragging to show the scroller took
    // over the drag.
    QSignalSpy states(scroller, &QScroller::stateChanged);
    drag();
    // The scroller takes the drag over. (How far it moves the content depends on the screen's
    // physical size, which the offscreen platform does not give.)
    bool dragged = false;
    for (const auto &arguments : states)
        dragged = dragged || arguments.at(0).value<QScroller::State>() == QScroller::Dragging;
    QVERIFY(dragged);

    // Unpolished, the view gets the drag itself: the scroller never leaves its rest.
    QTRY_COMPARE_WITH_TIMEOUT(scroller->state(), QScroller::Inactive, 30000);
    style->unpolish(list);
    states.clear();
    drag();
    QCoreApplication::processEvents();
    QVERIFY(states.isEmpty());
    // Re-polishing gives the list its scroller again before cleanup deletes the window.
    style->polish(list);
}

// A 0 to 0 range makes the bar busy. The test follows the style's per-widget animation entry
// through showing, hiding, switching to a real range, reaching progress and deletion.
void TestTarnStyle::busyBar()
{
    auto *bar = new QProgressBar;
    bar->setRange(0, 0);
    PaintCounter counter;
    bar->installEventFilter(&counter);
    QVERIFY(showWindow(bar));
    TarnStylePrivate *d = style->privatePart();
    // The animation entry appears only once the shown bar has been painted, so this waits rather
    // than checking once.
    QTRY_VERIFY_WITH_TIMEOUT(d->animation(bar), 30000);
    // It keeps repainting while shown.
    const int painted = counter.paints;
    // Five further paint events after the first check show the animation keeps driving repaints.
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints >= painted + 5, 30000);

    // Hidden: the animation stops itself and leaves the table.
    bar->hide();
    QTRY_VERIFY_WITH_TIMEOUT(!d->animation(bar), 30000);

    // Busy again, then at the minimum of a real range: it runs on.
    bar->show();
    QTRY_VERIFY_WITH_TIMEOUT(d->animation(bar), 30000);
    bar->setRange(0, 100);
    bar->setValue(0);
    // repaint() paints at once, so the style sees the new range and value before the checks that
    // follow without waiting.
    bar->repaint();
    QVERIFY(d->animation(bar));
    QCOMPARE(d->animation(bar)->state(), QAbstractAnimation::Running);

    // Showing progress stops it.
    bar->setValue(50);
    bar->repaint();
    QTRY_VERIFY_WITH_TIMEOUT(!d->animation(bar), 30000);

    // A destroyed bar takes its animation with it.
    bar->setRange(0, 0);
    bar->repaint();
    QVERIFY(d->animation(bar));
    // A QPointer becomes null when the animation object is destroyed, which shows deleting the bar
    // also deletes its animation.
    QPointer<QAbstractAnimation> animation = d->animation(bar);
    delete bar;
    QVERIFY(!animation);
    QVERIFY(!d->animation(bar));
}

void TestTarnStyle::colourHelpers()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(100, 100, 100));
    palette.setColor(QPalette::Button, QColor(100, 100, 100));
    palette.setColor(QPalette::Highlight, QColor(232, 54, 54));
    // With a plain Window colour, the outline is that colour darkened by darker(140). The textured
    // case below shows what a pixmap Window brush gives instead.
    QCOMPARE(outlineColor(palette).rgba(), QColor(100, 100, 100).darker(140).rgba());
    // Highlight darker(125) is (185, 43, 43): value 185 is above 160, so lightness becomes 160.
    const QColor highlighted = highlightedOutlineColor(palette);
    QCOMPARE(highlighted.lightness(), 160);
    QCOMPARE(highlighted.hue(), QColor(185, 43, 43).hue());
    // grey 100: lighter(100 + 80 / 6 = 113), saturation stays 0.
    QCOMPARE(buttonColor(palette).rgba(), QColor(100, 100, 100).lighter(113).rgba());
    // With 25 as the weight, each channel is 25% of the first colour plus 75% of the second: red
    // 200 * 0.25 + 0 = 50, green 100, blue 0 + 200 * 0.75 = 150. The alpha of 77 comes from the
    // first colour.
    QCOMPARE(mergedColors(QColor(200, 100, 0, 77), QColor(0, 100, 200), 25).rgba(), QColor(50, 100, 150, 77).rgba());
    QPalette textured = palette;
    textured.setBrush(QPalette::Window, QBrush(QPixmap(4, 4)));
    QCOMPARE(outlineColor(textured).rgba(), QColor(0, 0, 0, 160).rgba());
    // Cache keys follow the state, the size and the palette.
    QStyleOption option;
    option.palette = palette;
    // The key must change when only the size changes by one pixel, and when only the state gains
    // Sunken.
    const QString key = styleCacheKey(QStringLiteral("k"), &option, QSize(10, 20));
    QVERIFY(key != styleCacheKey(QStringLiteral("k"), &option, QSize(10, 21)));
    option.state |= QStyle::State_Sunken;
    QVERIFY(key != styleCacheKey(QStringLiteral("k"), &option, QSize(10, 20)));
    // The tinted arrow: blue shape becomes the colour, alpha scaled by the colour's alpha.
    const QPixmap arrow = colorizedImage(QStringLiteral(":/icons/arrow.png"), QColor(0, 255, 0, 128));
    QCOMPARE(arrow.size(), QSize(15, 9));
    const QImage image = arrow.toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor core = image.pixelColor(7, 7);
    // The arrow's centre must be nearly pure green. Its alpha must be above 80 and no more than
    // 185 scaled by 128/255 (92, plus 1 for rounding).
    QVERIFY(core.alpha() > 80 && core.alpha() <= 185 * 128 / 255 + 1);
    QVERIFY(core.green() > 240 && core.red() < 10 && core.blue() < 10);
    // With a third argument of 90 the result has the transposed size, 9 x 15. A resource that does
    // not exist gives a null pixmap.
    QCOMPARE(colorizedImage(QStringLiteral(":/icons/arrow.png"), Qt::red, 90).size(), QSize(9, 15));
    QVERIFY(colorizedImage(QStringLiteral(":/icons/none.png"), Qt::red).isNull());
}

VANTOR_TEST_MAIN(TestTarnStyle)
#include "tst_tarnstyle.moc"
