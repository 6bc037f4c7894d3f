/*
 * Checks how the installed style draws single elements by painting hand-built style options into
 * images filled with a known ground colour and then reading pixels back. initTestCase applies an
 * AppStyle through StyleManager and keeps the resulting application style as a TarnStyle, and
 * every test depends on that cast succeeding. init clears the global pixmap cache before each
 * test, so the cache lookups in the caching tests only see entries made by that test's own
 * drawing. The styletest helpers used here, such as filledImage, boundingBox and rowWidths, turn
 * the painted pixels into shapes and colours that the tests can measure and compare.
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

// Departures of the style's drawing from Fusion, drawn straight into images.

using namespace styletest;

class TestTarnStyleDrawing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void titleBarShadeArrows_data();
    void titleBarShadeArrows();
    void tabStrip();
    void menuBarItem();
    void headerArrow_data();
    void headerArrow();
    void toolBarOnlyInMainWindow_data();
    void toolBarOnlyInMainWindow();
    void tabWidgetFrameTranslucent();
    void busyBarWithoutWidget();
    void sliderHighlightedGroove_data();
    void sliderHighlightedGroove();
    void wrongOptionDrawsNothing_data();
    void wrongOptionDrawsNothing();
    void scaledPainterBypassesCache();
    void comboBoxCacheKeys();

private:
    // Set once in initTestCase and shared by every test. It is taken from QApplication::style()
    // and is never deleted here.
    TarnStyle *style = nullptr;
    // Allocated once for the whole run and never deleted by the test object.
    AppStyle *look = nullptr;
};

void TestTarnStyleDrawing::initTestCase()
{
    look = new AppStyle;
    StyleManager().applyStyle(*look);
    style = qobject_cast<TarnStyle *>(QApplication::style());
    QVERIFY(style);
}

void TestTarnStyleDrawing::init()
{
    // Empties QPixmapCache so that scaledPainterBypassesCache and comboBoxCacheKeys can tell their
    // own cache entries from entries left by earlier drawing.
    QPixmapCache::clear();
}

void TestTarnStyleDrawing::titleBarShadeArrows_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("minimised");
    QTest::newRow("active, shade") << true << false;
    QTest::newRow("inactive, shade") << false << false;
    QTest::newRow("active, unshade") << true << true;
}

void TestTarnStyleDrawing::titleBarShadeArrows()
{
    QFETCH(bool, active);
    QFETCH(bool, minimised);
    QStyleOptionTitleBar option;
    option.rect = QRect(0, 0, 300, 32);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled;
    option.titleBarFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowShadeButtonHint;
    // The state holds both the active flag and the minimised bit. The test expects the unshade
    // button when the window is minimised and the shade button otherwise, as chosen below.
    option.titleBarState = (active ? int(QStyle::State_Active) : 0) | (minimised ? int(Qt::WindowMinimized) : 0);
    option.subControls = QStyle::SC_TitleBarShadeButton | QStyle::SC_TitleBarUnshadeButton;
    option.text = QString();
    const QStyle::SubControl button = minimised ? QStyle::SC_TitleBarUnshadeButton : QStyle::SC_TitleBarShadeButton;
    const QRect rect = style->subControlRect(QStyle::CC_TitleBar, &option, button);
    QVERIFY(rect.isValid());
    // Paints the bar over an opaque green ground with only the given subcontrols. Pixels owned by
    // the button therefore differ between the render with the button and the render without it.
    auto draw = [&](QStyle::SubControls controls) {
        QStyleOptionTitleBar copy = option;
        copy.subControls = controls;
        QImage image = filledImage(option.rect.size(), QColor(0, 160, 0));
        QPainter painter(&image);
        style->drawComplexControl(QStyle::CC_TitleBar, &copy, &painter);
        return image;
    };
    // Inside the button's frame only the arrow differs from a bar without the button.
    const QRect inside = rect.adjusted(5, 7, -5, -7);
    const QImage with = draw(option.subControls).copy(inside);
    const QImage without = draw(QStyle::SC_None).copy(inside);
    // Collects only the pixels that differ between the two renders, keeping their colour from the
    // render with the button. On this transparent canvas, alpha > 0 therefore marks arrow pixels
    // only.
    QImage arrowOnly = filledImage(inside.size(), Qt::transparent);
    for (int y = 0; y < inside.height(); ++y)
        for (int x = 0; x < inside.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                arrowOnly.setPixelColor(x, y, with.pixelColor(x, y));
    auto drawn = [](const QColor &c) { return c.alpha() > 0; };
    const QRect arrow = boundingBox(arrowOnly, drawn);
    // The arrow must span the inset width to within 2 pixels. For example, an inset 14 wide needs
    // an arrow at least 12 wide.
    QVERIFY2(arrow.width() >= inside.width() - 2, qPrintable(QString::number(arrow.width())));
    // Opaque white on an active bar, black on an inactive one.
    int strongest = active ? 0 : 255;
    // Tracks the lightest grey on active bars, starting from 0, and the darkest grey on inactive
    // bars, starting from 255. A single strong pixel is enough to pass.
    for (int y = 0; y < inside.height(); ++y)
        for (int x = 0; x < inside.width(); ++x)
            if (drawn(arrowOnly.pixelColor(x, y)))
                strongest = active ? std::max(strongest, qGray(arrowOnly.pixel(x, y)))
                                   : std::min(strongest, qGray(arrowOnly.pixel(x, y)));
    QVERIFY2(active ? strongest > 200 : strongest < 40, qPrintable(QString::number(strongest)));
    // Up for shade, turned down for unshade.
    const QList<int> widths = rowWidths(arrowOnly, arrow, drawn);
    QVERIFY(!widths.isEmpty());
    if (minimised)
        QVERIFY(widths.first() > widths.last());
    else
        QVERIFY(widths.first() < widths.last());
}

void TestTarnStyleDrawing::tabStrip()
{
    QStyleOptionTab option;
    option.rect = QRect(0, 0, 100, 30);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled | QStyle::State_Selected;
    option.shape = QTabBar::RoundedNorth;
    option.position = QStyleOptionTab::OnlyOneTab;
    option.features = QStyleOptionTab::HasFrame;
    // Draws a selected lone tab over pure blue, so any part painted translucently shows extra
    // blue.
    auto draw = [&](const QStyleOptionTab &tab) {
        QImage image = filledImage(tab.rect.size(), QColor(0, 0, 255));
        QPainter painter(&image);
        style->drawControl(QStyle::CE_TabBarTabShape, &tab, &painter);
        return image;
    };
    const QImage framed = draw(option);
    // The strip along the lower edge lets the ground through.
    const QColor strip = framed.pixelColor(50, option.rect.bottom());
    const QColor frame = tabFrameColor(option.palette);
    // The bottom row must be more than 40 bluer than the opaque frame colour, yet not the pure
    // blue of the ground. Both bounds together show that the strip is partly transparent.
    QVERIFY2(strip.blue() > frame.blue() + 40, qPrintable(describe(strip)));
    QVERIFY2(strip.blue() < 255, qPrintable(describe(strip)));
    // A document-mode tab is filled from the same tab frame colour.
    option.features = QStyleOptionTab::None;
    QCOMPARE(draw(option).pixelColor(50, 15), framed.pixelColor(50, 15));
}

void TestTarnStyleDrawing::menuBarItem()
{
    QStyleOptionMenuItem option;
    option.rect = QRect(0, 0, 60, 28);
    option.palette = QApplication::palette();
    // Selected together with sunken is the open state, drawn as a highlight box.
    option.state = QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_Sunken;
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.text = QStringLiteral("File");
    option.fontMetrics = QFontMetrics(QApplication::font());
    QImage open = filledImage(option.rect.size(), Qt::black);
    QPainter painter(&open);
    style->drawControl(QStyle::CE_MenuBarItem, &option, &painter);
    painter.end();
    const QColor window = option.palette.window().color();
    // The expected bottom edge is the highlight darkened by a factor of 125, which divides its
    // value by 1.25. For example, a value of 200 becomes 160.
    const QColor edge = option.palette.highlight().color().darker(125);
    // Rounded above, square below.
    QCOMPARE(open.pixelColor(0, 0).rgb(), window.rgb());
    QCOMPARE(open.pixelColor(option.rect.right() - 1, 0).rgb(), window.rgb());
    QCOMPARE(open.pixelColor(0, option.rect.bottom() - 1).rgb(), edge.rgb());
    QCOMPARE(open.pixelColor(option.rect.right() - 1, option.rect.bottom() - 1).rgb(), edge.rgb());
    // At x = 3 and mid-height, the inside of the open box is plain highlight.
    QCOMPARE(open.pixelColor(3, option.rect.center().y()).rgb(), option.palette.highlight().color().rgb());

    // Hovered but closed: no box, only the line along the bottom.
    option.state = QStyle::State_Enabled | QStyle::State_Selected;
    QImage hovered = filledImage(option.rect.size(), Qt::black);
    painter.begin(&hovered);
    style->drawControl(QStyle::CE_MenuBarItem, &option, &painter);
    painter.end();
    QCOMPARE(hovered.pixelColor(3, option.rect.center().y()).rgb(), window.rgb());
    // The expected underline is rebuilt from the window colour darkened by 120 and the outline
    // colour lightened by 140, merged with factor 60.
    const QColor line = mergedColors(window.darker(120), outlineColor(option.palette).lighter(140), 60);
    // The bottom row at x = 30 must carry exactly that underline colour.
    QCOMPARE(hovered.pixelColor(30, option.rect.bottom()).rgb(), line.rgb());
}

void TestTarnStyleDrawing::headerArrow_data()
{
    QTest::addColumn<int>("sort");
    QTest::addColumn<bool>("pointsUp");
    QTest::newRow("ascending") << int(QStyleOptionHeader::SortUp) << true;
    QTest::newRow("descending") << int(QStyleOptionHeader::SortDown) << false;
}

void TestTarnStyleDrawing::headerArrow()
{
    QFETCH(int, sort);
    QFETCH(bool, pointsUp);
    QStyleOptionHeader option;
    option.rect = QRect(0, 0, 30, 30);
    option.sortIndicator = QStyleOptionHeader::SortIndicator(sort);
    // Only WindowText is set, to white, and the ground is transparent, so the arrow is found by
    // its alpha alone.
    option.palette.setColor(QPalette::WindowText, Qt::white);
    QImage image = filledImage(option.rect.size(), Qt::transparent);
    QPainter painter(&image);
    style->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &option, &painter);
    painter.end();
    // Treating alpha of 40 or less as undrawn ignores the faint antialiasing fringe around the
    // arrow.
    auto drawn = [](const QColor &c) { return c.alpha() > 40; };
    const QRect box = boundingBox(image, drawn);
    // Half the image's pixel size.
    QVERIFY2(box.width() <= 7 && box.height() <= 4 && box.width() >= 5,
             qPrintable(QStringLiteral("%1 x %2").arg(box.width()).arg(box.height())));
    const QList<int> widths = rowWidths(image, box, drawn);
    // An ascending arrow is narrower in its top row than in its bottom row. A descending arrow is
    // the reverse.
    QCOMPARE(widths.first() < widths.last(), pointsUp);
}

void TestTarnStyleDrawing::toolBarOnlyInMainWindow_data()
{
    QTest::addColumn<int>("owner"); // 0 none, 1 main window, 2 plain widget
    QTest::addColumn<bool>("drawn");
    // With no widget and inside a main window the bar is drawn. A bar parented to a plain widget
    // is left blank.
    QTest::newRow("no widget") << 0 << true;
    QTest::newRow("in a main window") << 1 << true;
    QTest::newRow("in a plain widget") << 2 << false;
}

void TestTarnStyleDrawing::toolBarOnlyInMainWindow()
{
    QFETCH(int, owner);
    QFETCH(bool, drawn);
    // Both owners live on the stack. A bar added to the main window or parented to plain is
    // deleted along with its owner, so no cleanup is needed.
    QMainWindow mainWindow;
    QWidget plain;
    QToolBar *bar = nullptr;
    if (owner == 1) {
        bar = new QToolBar;
        mainWindow.addToolBar(bar);
    } else if (owner == 2) {
        bar = new QToolBar(&plain);
    }
    QStyleOptionToolBar option;
    option.rect = QRect(0, 0, 200, 30);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    option.toolBarArea = Qt::TopToolBarArea;
    option.positionOfLine = QStyleOptionToolBar::OnlyOne;
    QImage image = filledImage(option.rect.size(), QColor(0, 0, 255));
    QPainter painter(&image);
    // An unusual pen set before drawing must come back unchanged, which shows that the style
    // restores the painter's state after drawing.
    const QPen pen(QColor(1, 2, 3), 3);
    painter.setPen(pen);
    style->drawControl(QStyle::CE_ToolBar, &option, &painter, bar);
    QCOMPARE(painter.pen(), pen);
    painter.end();
    // The centre pixel differs from the blue ground exactly when the style drew the bar.
    QCOMPARE(image.pixelColor(100, 15) != QColor(0, 0, 255), drawn);
}

void TestTarnStyleDrawing::tabWidgetFrameTranslucent()
{
    QStyleOptionTabWidgetFrame option;
    option.rect = QRect(0, 0, 100, 60);
    option.palette = QApplication::palette();
    option.shape = QTabBar::RoundedNorth;
    QImage image = filledImage(option.rect.size(), QColor(0, 0, 255));
    QPainter painter(&image);
    style->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter);
    painter.end();
    // The centre of the frame, away from its edges, shows only the fill.
    const QColor inside = image.pixelColor(50, 30);
    const QColor frame = tabFrameColor(option.palette);
    // Alpha 100 of the frame colour over blue.
    const int expectedBlue = (frame.blue() * 100 + 255 * 155) / 255;
    // Allows 2 for rounding. For example, a frame blue of 200 gives (20000 + 39525) / 255 = 233.
    QVERIFY2(std::abs(inside.blue() - expectedBlue) <= 2, qPrintable(describe(inside)));
}

void TestTarnStyleDrawing::busyBarWithoutWidget()
{
    QStyleOptionProgressBar option;
    option.rect = QRect(0, 0, 200, 20);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    option.minimum = 0;
    // Minimum and maximum are both 0, which makes an indeterminate busy bar that the style
    // animates.
    option.maximum = 0;
    // Gives access to the private animation table, which is keyed by widget.
    TarnStylePrivate *d = style->privatePart();
    QImage image = filledImage(option.rect.size(), Qt::black);
    QPainter painter(&image);
    style->drawControl(QStyle::CE_ProgressBarContents, &option, &painter, nullptr);
    // Registered under the null key, and found there by the next paint.
    TarnStyleAnimation *animation = d->animation(nullptr);
    QVERIFY(animation);
    style->drawControl(QStyle::CE_ProgressBarContents, &option, &painter, nullptr);
    QCOMPARE(d->animation(nullptr), animation);
    // A complete bar stops it: no edge lines, and the animation leaves the table.
    option.maximum = 100;
    option.progress = 100;
    style->drawControl(QStyle::CE_ProgressBarContents, &option, &painter, nullptr);
    painter.end();
    QVERIFY(!d->animation(nullptr));
    // QPointer clears once the stopped animation object is destroyed. The test waits up to 30 s
    // for that deletion.
    QPointer<QAbstractAnimation> stopped = animation;
    QTRY_VERIFY_WITH_TIMEOUT(!stopped, 30000);
}

void TestTarnStyleDrawing::sliderHighlightedGroove_data()
{
    QTest::addColumn<bool>("upsideDown");
    QTest::newRow("from the start") << false;
    QTest::newRow("upside down, to the end") << true;
}

void TestTarnStyleDrawing::sliderHighlightedGroove()
{
    QFETCH(bool, upsideDown);
    QStyleOptionSlider option;
    option.rect = QRect(0, 0, 400, 60);
    option.palette = QApplication::palette();
    option.orientation = Qt::Horizontal;
    option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    option.minimum = 0;
    option.maximum = 100;
    // The handle sits at the midpoint, so there is groove on both sides of it to sample.
    option.sliderPosition = 50;
    option.upsideDown = upsideDown;
    option.subControls = QStyle::SC_SliderGroove;
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove);
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle);
    QImage image = filledImage(option.rect.size(), Qt::black);
    QPainter painter(&image);
    style->drawComplexControl(QStyle::CC_Slider, &option, &painter);
    painter.end();
    const int y = groove.center().y();
    // The filled part of the groove is recognised by red exceeding green by more than 80.
    auto reddish = [](const QColor &c) { return c.red() > c.green() + 80; };
    const bool beforeHandle = reddish(image.pixelColor(handle.left() - 20, y));
    const bool afterHandle = reddish(image.pixelColor(handle.right() + 20, y));
    // Normally the filled part lies before the handle. upsideDown moves it after the handle.
    QCOMPARE(beforeHandle, !upsideDown);
    QCOMPARE(afterHandle, upsideDown);
}

void TestTarnStyleDrawing::wrongOptionDrawsNothing_data()
{
    QTest::addColumn<int>("kind"); // 0 complex control, 1 control element
    QTest::addColumn<int>("element");
    QTest::newRow("spin box") << 0 << int(QStyle::CC_SpinBox);
    QTest::newRow("combo box") << 0 << int(QStyle::CC_ComboBox);
    QTest::newRow("scroll bar") << 0 << int(QStyle::CC_ScrollBar);
    QTest::newRow("slider") << 0 << int(QStyle::CC_Slider);
    QTest::newRow("dial") << 0 << int(QStyle::CC_Dial);
    QTest::newRow("title bar") << 0 << int(QStyle::CC_TitleBar);
    QTest::newRow("group box") << 0 << int(QStyle::CC_GroupBox);
    QTest::newRow("push button label") << 1 << int(QStyle::CE_PushButtonLabel);
    QTest::newRow("tab shape") << 1 << int(QStyle::CE_TabBarTabShape);
    QTest::newRow("progress contents") << 1 << int(QStyle::CE_ProgressBarContents);
    QTest::newRow("menu item") << 1 << int(QStyle::CE_MenuItem);
    QTest::newRow("menu bar item") << 1 << int(QStyle::CE_MenuBarItem);
    QTest::newRow("header section") << 1 << int(QStyle::CE_HeaderSection);
    QTest::newRow("dock title") << 1 << int(QStyle::CE_DockWidgetTitle);
    QTest::newRow("tool bar") << 1 << int(QStyle::CE_ToolBar);
}

void TestTarnStyleDrawing::wrongOptionDrawsNothing()
{
    QFETCH(int, kind);
    QFETCH(int, element);
    // A bare QStyleOptionComplex is the wrong option type for every listed element. Each element
    // must therefore draw nothing and leave the painter exactly as it found it.
    QStyleOptionComplex option;
    option.rect = QRect(0, 0, 120, 40);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled;
    option.subControls = QStyle::SC_All;
    QImage image = filledImage(option.rect.size(), QColor(0, 0, 255));
    QPainter painter(&image);
    const QPen pen(QColor(9, 8, 7), 2);
    const QBrush brush(QColor(7, 8, 9));
    painter.setPen(pen);
    painter.setBrush(brush);
    // A fractional translation makes any changed or unrestored transform show up in the comparison
    // below.
    painter.translate(0.25, 0);
    const QTransform transform = painter.transform();
    if (kind == 0)
        style->drawComplexControl(QStyle::ComplexControl(element), &option, &painter);
    else
        style->drawControl(QStyle::ControlElement(element), &option, &painter);
    QCOMPARE(painter.pen(), pen);
    QCOMPARE(painter.brush(), brush);
    QCOMPARE(painter.transform(), transform);
    painter.end();
    // The image must still equal a fresh blue fill, pixel for pixel.
    QCOMPARE(image, filledImage(option.rect.size(), QColor(0, 0, 255)));
}

void TestTarnStyleDrawing::scaledPainterBypassesCache()
{
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 100, 30);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled;
    // This is the key under which a 100 x 30 push-button panel would be cached, built by
    // styleCacheKey from the same option and size.
    const QString key = styleCacheKey(QStringLiteral("pushbutton-0"), &option, option.rect.size());
    QImage image = filledImage(QSize(250, 80), Qt::black);
    QPainter painter(&image);
    // While the painter is scaled 2x, nothing may be stored under that key.
    painter.scale(2, 2);
    style->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter);
    QPixmap cached;
    QVERIFY(!QPixmapCache::find(key, &cached));
    // With only a translation, the panel is cached at its unscaled 100 x 30 size.
    painter.resetTransform();
    painter.translate(10, 10);
    style->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter);
    painter.end();
    QVERIFY(QPixmapCache::find(key, &cached));
    QCOMPARE(cached.size(), option.rect.size());
}

void TestTarnStyleDrawing::comboBoxCacheKeys()
{
    QStyleOptionComboBox option;
    option.rect = QRect(0, 0, 120, 30);
    option.palette = QApplication::palette();
    // State_On marks the combo box as sunken. Together with editable and enabled, the key is
    // expected to carry all three suffixes in that order.
    option.state = QStyle::State_Enabled | QStyle::State_On;
    option.editable = true;
    option.subControls = QStyle::SC_All;
    QImage image = filledImage(option.rect.size(), Qt::black);
    QPainter painter(&image);
    style->drawComplexControl(QStyle::CC_ComboBox, &option, &painter);
    painter.end();
    QPixmap cached;
    const QString base = styleCacheKey(QStringLiteral("combobox"), &option, option.rect.size());
    QVERIFY(QPixmapCache::find(base + QStringLiteral("-sunken-editable-enabled"), &cached));
    // The key without the sunken part must not exist, which shows that the sunken state is part of
    // the key.
    QVERIFY(!QPixmapCache::find(base + QStringLiteral("-editable-enabled"), &cached));
}

VANTOR_TEST_MAIN(TestTarnStyleDrawing)
#include "tst_tarnstyle_drawing.moc"
