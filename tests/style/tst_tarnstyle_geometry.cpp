/*
 * Checks the style's layout arithmetic and fixed values: subcontrol rectangles for spin boxes,
 * combo boxes and group boxes, content sizes, the standard palette and the window-frame mask. It
 * also checks drawings whose placement follows from that geometry, such as menu columns,
 * separators, slider ticks and button icons. initTestCase installs AppStyle through StyleManager
 * and keeps the application style as a TarnStyle for every test. Most expectations are hard-coded
 * rectangles and colours, so any change to a margin or palette entry in the style needs the
 * matching number changed here. Two tests watch the private animation table and the progress
 * animation's step counting.
 */
#include "StyleTestTools.h"
#include "common/TestMain.h"
#include "style/AppStyle.h"
#include "style/StyleManager.h"
#include "style/TarnProgressStyleAnimation.h"
#include "style/TarnStyle.h"
#include "style/TarnStylePrivate.h"

#include <QtTest>
#include <QtWidgets>

// The style's geometry, sizes, palette and hints, and the drawing that follows from them.

using namespace styletest;

// Registers QStyle::SubControl as a metatype so that it can be used as a QTest data column.
Q_DECLARE_METATYPE(QStyle::SubControl)

class TestTarnStyleGeometry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void spinBoxRects_data();
    void spinBoxRects();
    void comboBoxRects_data();
    void comboBoxRects();
    void groupBoxRects();
    void sizes();
    void standardPalette();
    void windowFrameMask();
    void menuItemTextStart_data();
    void menuItemTextStart();
    void exclusiveMenuDot();
    void sliderSingleTick();
    void animationStopsWhenMinimised();
    void progressSteps();
    void pushButtonIconMirrored();
    void separatorWithText_data();
    void separatorWithText();

private:
    // Set once in initTestCase and shared by every test.
    TarnStyle *style = nullptr;
};

void TestTarnStyleGeometry::initTestCase()
{
    // Allocated and never deleted by the test.
    auto *look = new AppStyle;
    StyleManager().applyStyle(*look);
    style = qobject_cast<TarnStyle *>(QApplication::style());
    QVERIFY(style);
}

void TestTarnStyleGeometry::spinBoxRects_data()
{
    QTest::addColumn<bool>("frame");
    QTest::addColumn<int>("symbols");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<QStyle::SubControl>("control");
    QTest::addColumn<QRect>("expected");
    const int arrows = QAbstractSpinBox::UpDownArrows;
    const int none = QAbstractSpinBox::NoButtons;
    // 100 x 30 with a 3-pixel frame: buttons 14 wide at 100 - 3 - 12.
    QTest::newRow("up") << true << arrows << false << QStyle::SC_SpinBoxUp << QRect(85, 3, 14, 12);
    QTest::newRow("down") << true << arrows << false << QStyle::SC_SpinBoxDown << QRect(85, 15, 14, 12);
    QTest::newRow("edit field") << true << arrows << false << QStyle::SC_SpinBoxEditField << QRect(3, 3, 80, 24);
    // Without a frame the buttons move 3 pixels right and up to the top edge, and each is 15 tall.
    QTest::newRow("no frame, up") << false << arrows << false << QStyle::SC_SpinBoxUp << QRect(88, 0, 14, 15);
    // A null expected rectangle means the control must come back empty.
    QTest::newRow("no buttons, up") << true << none << false << QStyle::SC_SpinBoxUp << QRect();
    QTest::newRow("no buttons, edit field") << true << none << false << QStyle::SC_SpinBoxEditField
                                            << QRect(3, 3, 94, 24);
    // Right to left mirrors the buttons to the left side, starting at x = 1.
    QTest::newRow("right to left, up") << true << arrows << true << QStyle::SC_SpinBoxUp << QRect(1, 3, 14, 12);
}

void TestTarnStyleGeometry::spinBoxRects()
{
    QFETCH(bool, frame);
    QFETCH(int, symbols);
    QFETCH(bool, rightToLeft);
    QFETCH(QStyle::SubControl, control);
    QFETCH(QRect, expected);
    QStyleOptionSpinBox option;
    option.rect = QRect(0, 0, 100, 30);
    option.frame = frame;
    option.buttonSymbols = QAbstractSpinBox::ButtonSymbols(symbols);
    option.direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    const QRect rect = style->subControlRect(QStyle::CC_SpinBox, &option, control);
    // QRect() is null, so those rows test for an empty result instead of equality.
    if (expected.isNull())
        QVERIFY(rect.isEmpty());
    else
        QCOMPARE(rect, expected);
}

void TestTarnStyleGeometry::comboBoxRects_data()
{
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("sunken");
    QTest::addColumn<QStyle::SubControl>("control");
    QTest::addColumn<QRect>("expected");
    // The arrow reaches 2 pixels past the top and bottom edges, making it 34 tall in a 30-high
    // box.
    QTest::newRow("arrow") << false << false << QStyle::SC_ComboBoxArrow << QRect(81, -2, 19, 34);
    QTest::newRow("editable field") << true << false << QStyle::SC_ComboBoxEditField << QRect(2, 2, 77, 26);
    // A non-editable field starts 2 pixels further in than the editable one and is 2 narrower.
    QTest::newRow("field") << false << false << QStyle::SC_ComboBoxEditField << QRect(4, 2, 75, 26);
    // Sunken shifts the field one pixel right and one pixel down, from (4, 2) to (5, 3).
    QTest::newRow("sunken field") << false << true << QStyle::SC_ComboBoxEditField << QRect(5, 3, 75, 26);
}

void TestTarnStyleGeometry::comboBoxRects()
{
    QFETCH(bool, editable);
    QFETCH(bool, sunken);
    QFETCH(QStyle::SubControl, control);
    QFETCH(QRect, expected);
    QStyleOptionComboBox option;
    option.rect = QRect(0, 0, 100, 30);
    option.editable = editable;
    // State_On is what makes the combo box sunken.
    option.state = QStyle::State_Enabled | (sunken ? QStyle::State_On : QStyle::State_None);
    QCOMPARE(style->subControlRect(QStyle::CC_ComboBox, &option, control), expected);
}

void TestTarnStyleGeometry::groupBoxRects()
{
    QStyleOptionGroupBox option;
    option.rect = QRect(0, 0, 200, 100);
    option.text = QStringLiteral("Levels");
    option.fontMetrics = QFontMetrics(QApplication::font());
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxCheckBox;
    // The title band height is the larger of 14 and the font height, plus 6. For example, a
    // 17-pixel font gives 23.
    const int top = std::max(14, option.fontMetrics.height()) + 6;
    QCOMPARE(style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents),
             QRect(3, top, 194, 100 - top - 3));
    QCOMPARE(style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame), option.rect);
    const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel);
    // The label starts after the 14-wide check box plus a gap of 5, one pixel from the top.
    QCOMPARE(label.topLeft(), QPoint(14 + 5, 1));
    // The label is the text's bounding size grown by 2 in each dimension.
    QCOMPARE(label.size(), option.fontMetrics.boundingRect(option.text).size() + QSize(2, 2));
    const QRect check = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox);
    QCOMPARE(check.size(), QSize(14, 14));
    QCOMPARE(check.left(), 1);
}

void TestTarnStyleGeometry::sizes()
{
    QStyleOptionButton button;
    button.text = QStringLiteral("x");
    button.fontMetrics = QFontMetrics(QApplication::font());
    // Any text gives a push button a minimum width of 80. Empty text drops the width below that.
    QVERIFY(style->sizeFromContents(QStyle::CT_PushButton, &button, QSize(8, 16)).width() >= 80);
    button.text.clear();
    QVERIFY(style->sizeFromContents(QStyle::CT_PushButton, &button, QSize(8, 16)).width() < 80);

    QStyleOptionComplex controls;
    controls.subControls = QStyle::SC_MdiMinButton | QStyle::SC_MdiCloseButton;
    // Two MDI buttons measure 40 x 19, while a plain option with no subcontrol list gives 60 x 19.
    // Both fit 20 pixels per button, with three buttons in the plain case.
    QCOMPARE(style->sizeFromContents(QStyle::CT_MdiControls, &controls, QSize(1, 1)), QSize(40, 19));
    QStyleOption plain;
    QCOMPARE(style->sizeFromContents(QStyle::CT_MdiControls, &plain, QSize(1, 1)), QSize(60, 19));

    QStyleOptionMenuItem item;
    item.text = QStringLiteral("A");
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.fontMetrics = QFontMetrics(QApplication::font());
    // A menu item is at least 120 wide even when its contents are only 10 wide.
    QVERIFY(style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(10, 20)).width() >= 120);
    const int plainWidth = style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(200, 20)).width();
    item.text = QStringLiteral("A\tCtrl+A");
    // 20 more for the shortcut column, on top of what the common style adds for it.
    QVERIFY(style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(200, 20)).width() >= plainWidth + 20);
    item.text = QStringLiteral("A");
    item.menuItemType = QStyleOptionMenuItem::SubMenu;
    // A submenu item is exactly 12 wider than the same plain item.
    QCOMPARE(style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(200, 20)).width(), plainWidth + 12);

    // Real widgets get their size hints through the installed style: a slider is at least 48 wide,
    // and a horizontal scroll bar is exactly 48 tall.
    QSlider slider;
    QVERIFY(slider.sizeHint().width() >= 48);
    QScrollBar bar(Qt::Horizontal);
    QCOMPARE(bar.sizeHint().height(), 48);
}

void TestTarnStyleGeometry::standardPalette()
{
    const QPalette palette = style->standardPalette();
    const QColor window(239, 235, 231);
    QCOMPARE(palette.color(QPalette::Active, QPalette::Highlight), QColor(48, 140, 198));
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Highlight), QColor(145, 141, 126));
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Text), QColor(190, 190, 190));
    // Window and Button share one colour in all three groups, and highlighted text is white in
    // each of them.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(palette.color(group, QPalette::Window), window);
        QCOMPARE(palette.color(group, QPalette::Button), window);
        QCOMPARE(palette.color(group, QPalette::HighlightedText), QColor(Qt::white));
    }
    QCOMPARE(palette.color(QPalette::Active, QPalette::Base), QColor(Qt::white));
    // In the disabled group, Base takes the window colour instead of white.
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Base), window);
    QCOMPARE(palette.color(QPalette::Active, QPalette::Dark).rgb(), window.darker(150).rgb());
    // Disabled Dark comes from a different base colour darkened by 110. Comparing with rgb()
    // ignores differences in colour spec.
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Dark).rgb(), QColor(209, 200, 191).darker(110).rgb());
}

void TestTarnStyleGeometry::windowFrameMask()
{
    QStyleOption option;
    option.rect = QRect(0, 0, 50, 40);
    QStyleHintReturnMask mask;
    // The hint returns 1 and fills mask.region for a 50 x 40 rectangle.
    QCOMPARE(style->styleHint(QStyle::SH_WindowFrame_Mask, &option, nullptr, &mask), 1);
    // Top corners cut by 5, 3, 2, 1 and 1 pixels on the first five rows.
    const int cuts[] = {5, 3, 2, 1, 1, 0};
    // In each row the first pixel kept from the left is cuts[row] and the first kept from the
    // right is 49 - cuts[row]. For example, row 0 drops x 0 to 4 and 45 to 49 but keeps x 5 and x
    // 44.
    for (int row = 0; row < 6; ++row) {
        QVERIFY(!mask.region.contains(QPoint(cuts[row] - 1, row)) || cuts[row] == 0);
        QVERIFY(mask.region.contains(QPoint(cuts[row], row)));
        QVERIFY(!mask.region.contains(QPoint(49 - cuts[row] + 1, row)) || cuts[row] == 0);
        QVERIFY(mask.region.contains(QPoint(49 - cuts[row], row)));
    }
    // The bottom corners are not cut.
    QVERIFY(mask.region.contains(QPoint(0, 39)));
}

void TestTarnStyleGeometry::menuItemTextStart_data()
{
    QTest::addColumn<bool>("inComboBox");
    QTest::addColumn<int>("firstColumn");
    // In a combo box's popup the check column is empty: text starts 7 pixels in.
    QTest::newRow("combo box popup") << true << 7;
    // In a menu the check column is at least 20 wide.
    QTest::newRow("menu") << false << 27;
}

void TestTarnStyleGeometry::menuItemTextStart()
{
    QFETCH(bool, inComboBox);
    QFETCH(int, firstColumn);
    // Passing this combo box as the widget makes the style treat the item as a popup entry.
    QComboBox combo;
    QStyleOptionMenuItem option;
    option.rect = QRect(0, 0, 200, 30);
    option.palette = QApplication::palette();
    option.palette.setColor(QPalette::Text, Qt::white);
    option.state = QStyle::State_Enabled;
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.text = QStringLiteral("HHH");
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    QImage image = filledImage(option.rect.size(), Qt::black);
    QPainter painter(&image);
    style->drawControl(QStyle::CE_MenuItem, &option, &painter, inComboBox ? &combo : nullptr);
    painter.end();
    // White text on black is found as pixels with red above 100.
    const QRect text = boundingBox(image, [](const QColor &c) { return c.red() > 100; });
    QVERIFY(!text.isEmpty());
    // Allows up to 3 pixels of side bearing past the expected first column.
    QVERIFY2(text.left() >= firstColumn && text.left() <= firstColumn + 3, qPrintable(QString::number(text.left())));
}

void TestTarnStyleGeometry::exclusiveMenuDot()
{
    QStyleOptionMenuItem option;
    option.rect = QRect(0, 0, 200, 30);
    option.palette = QApplication::palette();
    // The dot is found by its pure green colour, so the test relies on ButtonText being the colour
    // the dot is painted in.
    option.palette.setColor(QPalette::ButtonText, QColor(0, 255, 0));
    option.state = QStyle::State_Enabled;
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.checkType = QStyleOptionMenuItem::Exclusive;
    option.checked = true;
    option.text = QString();
    QImage image = filledImage(option.rect.size(), Qt::black);
    QPainter painter(&image);
    style->drawControl(QStyle::CE_MenuItem, &option, &painter);
    painter.end();
    const QRect dot = boundingBox(image, [](const QColor &c) { return c.green() > 40 && c.red() < 40; });
    // 6 x 6, centred in the 14 x 14 square at (7, centre - 6).
    QVERIFY2(dot.width() >= 6 && dot.width() <= 7 && dot.height() >= 6 && dot.height() <= 7,
             qPrintable(QStringLiteral("%1 x %2").arg(dot.width()).arg(dot.height())));
    QVERIFY(std::abs(dot.center().x() - 13) <= 1);
    QVERIFY(std::abs(dot.center().y() - 14) <= 1);
}

void TestTarnStyleGeometry::sliderSingleTick()
{
    QStyleOptionSlider option;
    option.rect = QRect(0, 0, 200, 70);
    option.palette = QApplication::palette();
    option.orientation = Qt::Horizontal;
    option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    // Minimum, maximum and position are all 5: a range of a single value, which should give only
    // one tick on each side.
    option.minimum = 5;
    option.maximum = 5;
    option.sliderPosition = 5;
    option.tickInterval = 1;
    option.tickPosition = QSlider::TicksBothSides;
    option.subControls = QStyle::SC_SliderTickmarks;
    QImage image = filledImage(option.rect.size(), Qt::transparent);
    QPainter painter(&image);
    style->drawComplexControl(QStyle::CC_Slider, &option, &painter);
    painter.end();
    // One tick on each side, from 1 pixel in (the end-of-scale length) to the tick offset.
    for (int y : {1, 68}) {
        int columns = 0;
        for (int x = 0; x < image.width(); ++x)
            columns += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
        QCOMPARE(columns, 1);
    }
    // The first 10 rows hold 4 drawn pixels, so the top tick is 1 wide and 4 long.
    int rows = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < image.width(); ++x)
            rows += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
    QCOMPARE(rows, 4);
}

void TestTarnStyleGeometry::animationStopsWhenMinimised()
{
    QWidget window;
    auto *bar = new QProgressBar(&window);
    // A range of 0 to 0 is busy mode. Once the window is exposed and painted, an animation is
    // registered under the bar.
    bar->setRange(0, 0);
    window.resize(200, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
    TarnStylePrivate *d = style->privatePart();
    QTRY_VERIFY_WITH_TIMEOUT(d->animation(bar), 30000);
    QPointer<TarnStyleAnimation> animation = d->animation(bar);
    // Minimising must stop the animation and delete it. The QPointer clearing shows that the
    // deletion happened.
    window.setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY_WITH_TIMEOUT(!animation, 30000);
    QVERIFY(!d->animation(bar));
}

void TestTarnStyleGeometry::progressSteps()
{
    // A progress animation counts steps of 1/speed seconds and pulses once per step.
    QWidget target;
    // The animation is created with the widget and then reparented to null, so the stack object is
    // not deleted a second time by target. The check below expects target() to become null along
    // with the parent.
    TarnProgressStyleAnimation animation(60, &target);
    animation.setParent(nullptr);
    QCOMPARE(animation.animationStep(), 0);
    // Before any time passes, step is -1 while animationStep() reports 0.
    QCOMPARE(animation.step, -1);
    QVERIFY(!animation.target());
    // 1000 / 60 ms per step: at 50 ms it is step 3.
    animation.setCurrentTime(50);
    QCOMPARE(animation.animationStep(), 3);
}

void TestTarnStyleGeometry::pushButtonIconMirrored()
{
    QPixmap square(16, 16);
    square.fill(QColor(0, 255, 0));
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 120, 30);
    option.palette = QApplication::palette();
    option.palette.setColor(QPalette::ButtonText, Qt::white);
    option.state = QStyle::State_Enabled;
    option.icon = QIcon(square);
    option.iconSize = QSize(16, 16);
    option.text = QStringLiteral("HHHH");
    option.fontMetrics = QFontMetrics(QApplication::font());
    auto draw = [&](Qt::LayoutDirection direction) {
        option.direction = direction;
        QImage image = filledImage(option.rect.size(), Qt::black);
        QPainter painter(&image);
        style->drawControl(QStyle::CE_PushButtonLabel, &option, &painter);
        painter.end();
        const QRect icon = boundingBox(image, [](const QColor &c) { return c.green() > 200 && c.red() < 50; });
        // The text is found as light pixels with both red and green above 120, which excludes the
        // pure green icon.
        const QRect text = boundingBox(image, [](const QColor &c) { return c.red() > 120 && c.green() > 120; });
        return std::make_pair(icon, text);
    };
    const auto [leftIcon, leftText] = draw(Qt::LeftToRight);
    const auto [rightIcon, rightText] = draw(Qt::RightToLeft);
    QCOMPARE(leftIcon.size(), QSize(16, 16));
    QCOMPARE(rightIcon.size(), QSize(16, 16));
    // Icon before the text, and the whole mirrored for right to left.
    QVERIFY(leftIcon.right() < leftText.left());
    QVERIFY(rightIcon.left() > rightText.right());
    // Mirroring check: the icon's gap from the left edge in left to right must equal its gap from
    // the right edge in right to left, to within 1.
    QVERIFY(std::abs((leftIcon.left() - 0) - (option.rect.right() - rightIcon.right())) <= 1);
}

void TestTarnStyleGeometry::separatorWithText_data()
{
    QTest::addColumn<bool>("rightToLeft");
    QTest::newRow("left to right") << false;
    QTest::newRow("right to left") << true;
}

void TestTarnStyleGeometry::separatorWithText()
{
    QFETCH(bool, rightToLeft);
    QStyleOptionMenuItem option;
    option.rect = QRect(0, 0, 200, 20);
    option.palette = QApplication::palette();
    option.palette.setColor(QPalette::Text, Qt::white);
    // The separator line is detected as pure red, so the test expects it to be painted in the
    // Highlight colour.
    option.palette.setColor(QPalette::Highlight, QColor(255, 0, 0));
    option.state = QStyle::State_Enabled;
    option.menuItemType = QStyleOptionMenuItem::Separator;
    option.text = QStringLiteral("Group");
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    option.direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    QImage image = filledImage(option.rect.size(), Qt::black);
    QPainter painter(&image);
    style->drawControl(QStyle::CE_MenuItem, &option, &painter);
    painter.end();
    const QRect line = boundingBox(image, [](const QColor &c) { return c.red() > 200 && c.green() < 30; });
    QCOMPARE(line.height(), 1);
    QCOMPARE(line.top(), option.rect.center().y());
    // The gap is the text advance plus 5. For example, text 40 wide gives 45, so a left-to-right
    // line runs from x 50 to x 194.
    const int gap = option.fontMetrics.horizontalAdvance(option.text) + 5;
    // The text sits on the starting side, so the line is shortened on the right for right to left
    // and on the left for left to right.
    if (rightToLeft) {
        QCOMPARE(line.left(), 5);
        QCOMPARE(line.right(), option.rect.right() - 5 - gap);
    } else {
        QCOMPARE(line.left(), 5 + gap);
        QCOMPARE(line.right(), option.rect.right() - 5);
    }
}

VANTOR_TEST_MAIN(TestTarnStyleGeometry)
#include "tst_tarnstyle_geometry.moc"
