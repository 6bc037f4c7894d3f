// What the node graph editor paints, read back from grab(): box colours by processor
// character, the connection light, labels, the x-ray square and the lasso.
#include "NodeViewTestSupport.h"
#include "common/TestMain.h"
#include "tracker/editors/CableSet.h"
#include "tracker/editors/NodeView.h"
#include "tracker/engine/song/Connection.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/ViewTheme.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

using namespace nodeviewtest;

namespace {

// Pixels of the line between (241, y) and (559, y), rows y - 1 and y, exactly of colour.
int lineCount(const QImage &image, int y, const QColor &colour)
{
    // Scans x from 241 to 559 on the two rows y - 1 and y, so at most 319 × 2 = 638 pixels can
    // match. In the tests that call it, this span is exactly the gap between a box whose right
    // edge is at 240 and one whose left edge is at 560, so only the cable between them can fall
    // inside it.
    int n = 0;
    for (int x = 241; x < 560; ++x)
        for (int row = y - 1; row <= y; ++row)
            n += image.pixelColor(x, row).rgb() == colour.rgb();
    return n;
}

// Pixels of exactly colour inside area.
int pixelCount(const QImage &image, const QRect &area, const QColor &colour)
{
    // Both bounds are inclusive, the same as QRect's top, bottom, left and right, so a 12 × 12
    // rect tests 12 × 12 = 144 pixels. Colours are compared through rgb(), so only an exact match
    // counts and antialiased edge pixels are left out.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y).rgb() == colour.rgb();
    return n;
}

} // namespace

// Each test slot builds its own song and view, so no state is shared between slots apart from
// whatever the registration calls in initTestCase set up for the whole run.
class TestNodeViewPaint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void boxFillPerCharacter_data();
    void boxFillPerCharacter();
    void connectionLightWhenBothEndsSelected();
    void renameChangesTheLabel();
    void muteAndSoloBadges_data();
    void muteAndSoloBadges();
    void xraySquareAndToggleBack();
    void lassoShadowWhileDragging();
    void brokenConnectionsAreSkipped();
};

void TestNodeViewPaint::initTestCase()
{
    registerTestTypes();
    registerNodeGraphShortcuts();
}

void TestNodeViewPaint::boxFillPerCharacter_data()
{
    // Expected colours come from a freshly made default theme. Each row pairs a processor type,
    // selected or not, with the fill and outline the view should use for a box of that character.
    const ViewTheme t = ViewTheme::makeDefault();
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("outline");
    QTest::newRow("source") << "Saw" << false << t.slateColor << t.slateDark;
    QTest::newRow("source selected") << "Saw" << true << t.slateLight << t.slateDarkLight;
    QTest::newRow("output") << "Output" << false << t.sandColor << t.sandDark;
    QTest::newRow("output selected") << "Output" << true << t.sandLight << t.sandDarkLight;
    QTest::newRow("effect") << "Amp" << false << t.roseColor << t.roseDark;
    QTest::newRow("effect selected") << "Amp" << true << t.roseLight << t.roseDarkLight;
    QTest::newRow("scope") << "Scope" << false << t.sageColor << t.sageDark;
    QTest::newRow("scope selected") << "Scope" << true << t.sageLight << t.sageDarkLight;
    QTest::newRow("without processor") << "Unknown" << false << t.redColor << t.redDark;
    QTest::newRow("without processor selected") << "Unknown" << true << t.redLight << t.redDarkLight;
    // "Lone" keeps the sand pair in both of its rows: for this type the test expects selection to
    // leave the colours unchanged, while every other type switches to its lighter pair.
    QTest::newRow("neither side") << "Lone" << false << t.sandColor << t.sandDark;
    QTest::newRow("neither side selected") << "Lone" << true << t.sandColor << t.sandDark;
}

void TestNodeViewPaint::boxFillPerCharacter()
{
    QFETCH(QString, type);
    QFETCH(bool, selected);
    QFETCH(QColor, fill);
    QFETCH(QColor, outline);
    auto song = emptySong();
    addNode(song, type, QPointF(200, 300), "N");
    auto view = showView(song);
    QVERIFY(view);
    if (selected) // a press selects the node
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(200, 300));
    // The grab comes after any press, so when the row is selected the picture shows the selected
    // colours.
    const QImage image = view->grab().toImage();
    // Box 160..240 x 278..322: inside the outline, away from the label.
    QCOMPARE(image.pixelColor(164, 282).rgb(), fill.rgb());
    QCOMPARE(image.pixelColor(236, 318).rgb(), fill.rgb());
    // The one-pixel outline, drawn on the box edge, darkens or lightens the edge pixels
    // towards its colour.
    const QColor edge = image.pixelColor(200, 278);
    // The expected edge is the channel-wise mean of fill and outline, with 2 levels of tolerance.
    // For example, a fill channel of 100 and an outline channel of 50 give 75, so an edge pixel of
    // 73 to 77 passes. Only red and blue are checked.
    const QColor half((fill.red() + outline.red()) / 2, (fill.green() + outline.green()) / 2,
                      (fill.blue() + outline.blue()) / 2);
    // When fill and outline are the same colour, as in the "Lone" selected row, the edge pixel
    // cannot be told apart from the fill, so this check is skipped.
    if (fill != outline) {
        QVERIFY2(std::abs(edge.red() - half.red()) <= 2 && std::abs(edge.blue() - half.blue()) <= 2,
                 qPrintable(edge.name() + " " + half.name()));
    }
    // Outside the box: the background.
    QCOMPARE(image.pixelColor(150, 300).rgb(), song->theme->nodeBackground.rgb());
}

void TestNodeViewPaint::connectionLightWhenBothEndsSelected()
{
    auto song = emptySong();
    // The two centres are 400 apart on y = 300. The saw's box ends at x = 240 and the output's box
    // starts at 560, which is exactly the span lineCount scans.
    const NodePtr saw = addNode(song, "Saw", QPointF(200, 300));
    const NodePtr output = addNode(song, "Output", QPointF(600, 300));
    song->graph()->connect(saw, output);
    auto view = showView(song);
    QVERIFY(view);
    const QColor light = song->theme->lightDotPen.color();
    const QColor dark = song->theme->darkDotPen.color();

    // With nothing selected, the cable must be drawn only with the dark pen, covering more than 50
    // of the 638 scanned pixels.
    QImage image = view->grab().toImage();
    QCOMPARE(lineCount(image, 300, light), 0);
    QVERIFY(lineCount(image, 300, dark) > 50);

    // Both ends selected by a lasso: the light pen.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(100, 200));
    QTest::mouseMove(view.get(), QPoint(700, 400));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(700, 400));
    QCOMPARE(view->selection.size(), 2);
    image = view->grab().toImage();
    QVERIFY(lineCount(image, 300, light) > 50);
    QCOMPARE(lineCount(image, 300, dark), 0);

    // One end selected: dark again.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(750, 50));
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(200, 300));
    // The picture is taken while the button is still held down, when the saw is the only selected
    // end of the cable.
    image = view->grab().toImage();
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(200, 300));
    QCOMPARE(lineCount(image, 300, light), 0);
    QVERIFY(lineCount(image, 300, dark) > 50);
}

void TestNodeViewPaint::renameChangesTheLabel()
{
    auto song = emptySong();
    const NodePtr node = addNode(song, "Saw", QPointF(200, 300), "Bass");
    auto view = showView(song);
    QVERIFY(view);
    // The node's 80 × 44 box around its centre: 200 - 40 = 160 and 300 - 22 = 278.
    const QRect box(160, 278, 80, 44);
    const QImage before = view->grab(box).toImage();
    // After the first paint, node->image holds a rendered picture. setName must empty it so that
    // the next paint renders the new label instead of reusing the old one.
    QVERIFY(!node->image.isNull());
    node->setName("Lead line");
    QVERIFY(node->image.isNull());
    const QImage after = view->grab(box).toImage();
    QVERIFY(after != before);

    // The same picture as a node that had the name from the start.
    auto other = emptySong();
    addNode(other, "Saw", QPointF(200, 300), "Lead line");
    auto otherView = showView(other);
    QVERIFY(otherView);
    QCOMPARE(otherView->grab(box).toImage(), after);
}

void TestNodeViewPaint::muteAndSoloBadges_data()
{
    QTest::addColumn<bool>("mute");
    QTest::addColumn<bool>("solo");
    QTest::newRow("neither") << false << false;
    QTest::newRow("muted") << true << false;
    QTest::newRow("soloed") << false << true;
    QTest::newRow("both") << true << true;
}

// Muting or soloing a node from its menu puts its M or S badge (black on white) into the box's
// top-left corner; switching them off again gives back the plain box.
void TestNodeViewPaint::muteAndSoloBadges()
{
    QFETCH(bool, mute);
    QFETCH(bool, solo);
    auto song = emptySong();
    const NodePtr node = addNode(song, "Amp", QPointF(200, 300), "N");
    auto view = showView(song);
    QVERIFY(view);
    // Grabbed before any menu is used. Once both badges are switched off again, the box must match
    // this picture.
    const QRect box(160, 278, 80, 44);
    const QImage plain = view->grab(box).toImage();
    // Right-presses the node's centre to open its menu, waits until the menu is visible, triggers
    // the named entry, then hides the menu and releases. Each call therefore flips one flag.
    const auto flip = [&](const char *entry) {
        QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(200, 300));
        QTRY_VERIFY(view->nodeMenu->isVisible());
        QAction *action = findAction(view->nodeMenu, entry);
        QVERIFY(action);
        action->trigger();
        view->nodeMenu->hide();
        QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(200, 300));
    };
    if (mute)
        flip("&Muted");
    if (solo)
        flip("&Solo");
    QCOMPARE(node->mute, mute);
    QCOMPARE(node->solo, solo);
    const QImage image = view->grab().toImage();
    // The 12 x 12 badges, 2 in from the box's corner and 2 apart.
    const QRect mSlot(162, 280, 12, 12);
    const QRect sSlot(176, 280, 12, 12);
    const QColor fill = song->theme->roseColor;
    // Each slot is checked against its own flag. In "muted", the M slot must show a badge while
    // the S slot stays plain rose; in "both", both slots must show one.
    for (const auto &[slot, on] : {std::pair{mSlot, mute}, std::pair{sSlot, solo}}) {
        const int white = pixelCount(image, slot, Qt::white);
        const int dark = pixelCount(image, slot, Qt::black);
        if (on) {
            // A white square with a black letter filling it.
            QVERIFY2(white >= 20 && dark >= 20, qPrintable(QStringLiteral("%1 white, %2 black").arg(white).arg(dark)));
            QCOMPARE(pixelCount(image, slot, fill), 0);
        } else {
            // A slot without a badge must be pure box fill: all 144 pixels rose, so neither the
            // label nor the other badge reaches into it.
            QCOMPARE(pixelCount(image, slot, fill), slot.width() * slot.height());
        }
    }
    // With neither badge on, the whole box must also equal the earlier grab pixel for pixel.
    if (!mute && !solo)
        QCOMPARE(view->grab(box).toImage(), plain);
    // Triggering the same entries a second time turns the flags back off.
    if (mute)
        flip("&Muted");
    if (solo)
        flip("&Solo");
    QVERIFY(!node->mute && !node->solo);
    QCOMPARE(view->grab(box).toImage(), plain);
}

void TestNodeViewPaint::xraySquareAndToggleBack()
{
    auto song = emptySong();
    const NodePtr node = addNode(song, "Amp", QPointF(200, 300));
    // A colour outside the theme's palette, so the x-ray square can be told apart from the rose
    // box fill.
    node->color = QColor(10, 200, 30);
    auto view = showView(song);
    QVERIFY(view);
    const QImage original = view->grab().toImage();
    // (235, 317) lies near the box's bottom-right corner, where the square will later appear.
    // Before x-ray mode it shows the plain fill.
    QCOMPARE(original.pixelColor(235, 317).rgb(), song->theme->roseColor.rgb());

    QTest::keyClick(view.get(), Qt::Key_X);
    QVERIFY(view->xray);
    // The square covers x 220..239 and y 302..321. (217, 317) lies to its left and (235, 299) lies
    // above it, so both must stay rose.
    const QImage xray = view->grab().toImage();
    // The square's corner is the box's bottom-right corner: 20 x 20 from (220, 302).
    QCOMPARE(xray.pixelColor(235, 317).rgb(), node->color.rgb());
    QCOMPARE(xray.pixelColor(222, 304).rgb(), node->color.rgb());
    QCOMPARE(xray.pixelColor(217, 317).rgb(), song->theme->roseColor.rgb());
    QCOMPARE(xray.pixelColor(235, 299).rgb(), song->theme->roseColor.rgb());

    QTest::keyClick(view.get(), Qt::Key_X);
    QVERIFY(!view->xray);
    // The second X must bring back the exact first picture, so x-ray mode leaves no trace once it
    // is off.
    QCOMPARE(view->grab().toImage(), original);
}

void TestNodeViewPaint::lassoShadowWhileDragging()
{
    auto song = emptySong();
    addNode(song, "Amp", QPointF(600, 400));
    auto view = showView(song);
    QVERIFY(view);
    // The node sits at (600, 400), well clear of the lasso, so only the lasso's shadow can change
    // the pixels checked here.
    const QRgb background = song->theme->nodeBackground.rgb();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(view.get(), QPoint(300, 250));
    // Grabbed while the button is still down. The lasso spans (100, 100) to (300, 250), so (200,
    // 170) lies inside it and (350, 170) lies outside.
    QImage image = view->grab().toImage();
    const QColor inside = image.pixelColor(200, 170);
    QVERIFY(inside.rgb() != background);
    // The shadow must darken the background, not just change it.
    QVERIFY(inside.lightness() < song->theme->nodeBackground.lightness());
    QCOMPARE(image.pixelColor(350, 170).rgb(), background);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(300, 250));
    image = view->grab().toImage();
    // Once the button is released, the shadow must be gone.
    QCOMPARE(image.pixelColor(200, 170).rgb(), background);
}

// Entries the graph's own edits never make: painting and the cable rebuild skip them.
void TestNodeViewPaint::brokenConnectionsAreSkipped()
{
    auto song = emptySong();
    const NodePtr saw = addNode(song, "Saw", QPointF(200, 300));
    const NodePtr output = addNode(song, "Output", QPointF(600, 300));
    song->graph()->connect(saw, output);
    // The one real connection is kept so the test can later check that it still gets a cable and
    // is the one found under the cursor.
    const auto good = song->graph()->connections.first();
    // A null entry goes in front and two connections with a null end go behind, so the real
    // connection sits between broken entries.
    song->graph()->connections.prepend(nullptr);
    song->graph()->connections.append(std::make_shared<Connection>(saw, nullptr));
    song->graph()->connections.append(std::make_shared<Connection>(nullptr, output));
    auto view = showView(song);
    QVERIFY(view);
    // Only the real connection gets a cable; the broken entries get none.
    QCOMPARE(view->cables->cables.size(), 1);
    QVERIFY(good->cable);
    // Each of the three broken entries is expected to produce one of these warnings during the
    // grab. QTest fails the test if an ignored message is never emitted.
    QTest::ignoreMessage(QtWarningMsg, "No connection");
    QTest::ignoreMessage(QtWarningMsg, "No connection->to");
    QTest::ignoreMessage(QtWarningMsg, "No connection->from");
    const QImage image = view->grab().toImage();
    // The real cable is still painted, and the saw's box fill at (204, 304) is intact.
    QVERIFY(lineCount(image, 300, song->theme->darkDotPen.color()) > 50);
    QCOMPARE(image.pixelColor(204, 304).rgb(), song->theme->slateColor.rgb());
    // The connection search passes them over too.
    QVERIFY(view->connectionAt(QPointF(400, 300)) == good);
}

VANTOR_TEST_MAIN(TestNodeViewPaint)
#include "tst_nodeview_paint.moc"
