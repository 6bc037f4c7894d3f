/*
 * Checks the colour maths the style relies on: sRGB to Lab and back, with alpha and out-of-gamut
 * clamping, the contrast ratio, the lightness search and ensureContrast, palette repair for a
 * single colour group, tone sets derived from a window and text colour, and the semantic palette
 * built from a QPalette and an accent and published by accent. Most checks assert properties, such
 * as a target met, a valid colour or a hue sign kept, rather than exact colours. Exact values
 * appear only where the code pins them, such as the fixed danger surface or a tie between search
 * directions. publication depends on published state that lasts for the whole process, so the
 * order of its publish calls matters.
 */
#include "style/ColorMath.h"
#include "style/SemanticPalette.h"
#include "style/ToneSet.h"

#include "common/TestMain.h"

#include <QtTest>

Q_DECLARE_METATYPE(QPalette::ColorRole)

class TestColorMath : public QObject {
    Q_OBJECT
private slots:
    void lab_data();
    void lab();
    void labRoundTrip();
    void contrast_data();
    void contrast();
    void ensureContrastCases_data();
    void ensureContrastCases();
    void searchEndsNearStart();
    void paletteContrastBase_data();
    void paletteContrastBase();
    void paletteContrastRows();
    void toneSetHues();
    void onBaseColors_data();
    void onBaseColors();
    void publication();
};

// Each row gives an sRGB colour and its Lab values to two decimals; the white, black and grey rows
// expect a and b of exactly zero, so neutral colours must land on the achromatic axis.
void TestColorMath::lab_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<float>("L");
    QTest::addColumn<float>("a");
    QTest::addColumn<float>("b");
    QTest::newRow("white") << QColor(255, 255, 255) << 100.0f << 0.0f << 0.0f;
    QTest::newRow("black") << QColor(0, 0, 0) << 0.0f << 0.0f << 0.0f;
    QTest::newRow("red") << QColor(0xff, 0, 0) << 53.24f << 80.09f << 67.20f;
    QTest::newRow("green") << QColor(0, 0xff, 0) << 87.73f << -86.18f << 83.18f;
    QTest::newRow("blue") << QColor(0, 0, 0xff) << 32.30f << 79.19f << -107.86f;
    QTest::newRow("mid grey") << QColor(119, 119, 119) << 50.03f << 0.0f << 0.0f;
}

void TestColorMath::lab()
{
    QFETCH(QColor, color);
    QFETCH(float, L);
    QFETCH(float, a);
    QFETCH(float, b);
    const LabColor lab = toLab(color);
    // Two decimals are what the reference values carry.
    QVERIFY2(std::abs(lab.L - L) < 0.02f, qPrintable(QString::number(lab.L)));
    QVERIFY2(std::abs(lab.a - a) < 0.02f, qPrintable(QString::number(lab.a)));
    QVERIFY2(std::abs(lab.b - b) < 0.02f, qPrintable(QString::number(lab.b)));
}

// Samples the RGB cube in steps of 15 (0, 15, ..., 255: 18 values per channel, 5832 colours) and
// converts each sample to Lab and back with alpha 77. It keeps the largest channel error and the
// colour that caused it, so a failure names the worst sample.
void TestColorMath::labRoundTrip()
{
    int worst = 0;
    QColor worstColor;
    for (int r = 0; r <= 255; r += 15) {
        for (int g = 0; g <= 255; g += 15) {
            for (int b = 0; b <= 255; b += 15) {
                const QColor c(r, g, b);
                const QColor back = fromLab(toLab(c), 77);
                const int error = std::max({std::abs(back.red() - r), std::abs(back.green() - g),
                                            std::abs(back.blue() - b)});
                // The alpha given to fromLab passes through unchanged, whatever the colour.
                QCOMPARE(back.alpha(), 77);
                if (error > worst) {
                    worst = error;
                    worstColor = c;
                }
            }
        }
    }
    QVERIFY2(worst <= 1, qPrintable(worstColor.name()));
    // Alpha is clamped into 0..255: 400 becomes 255 and -3 becomes 0.
    QCOMPARE(fromLab(LabColor{50, 0, 0}, 400).alpha(), 255);
    QCOMPARE(fromLab(LabColor{50, 0, 0}, -3).alpha(), 0);
    // Out-of-gamut values clamp instead of wrapping.
    const QColor clamped = fromLab(LabColor{100, 200, -200}, 255);
    // Only validity is asserted here; the channel values of the clamped colour are not checked.
    QVERIFY(clamped.isValid());
}

void TestColorMath::contrast_data()
{
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    QTest::addColumn<float>("ratio");
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0f;
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0f;
    QTest::newRow("same colour") << QColor(90, 20, 200) << QColor(90, 20, 200) << 1.0f;
    // #777777 has luminance 0.184: (1.05) / (0.234).
    QTest::newRow("grey on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48f;
}

void TestColorMath::contrast()
{
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(float, ratio);
    QVERIFY2(std::abs(contrastRatio(first, second) - ratio) < 0.01f,
             qPrintable(QString::number(contrastRatio(first, second))));
    // Swapping the arguments must give the same value, so the ratio does not depend on which
    // colour is the foreground.
    QCOMPARE(contrastRatio(first, second), contrastRatio(second, first));
}

// An invalid expected colour means any result that meets the target passes, and that result is
// then checked for alpha and hue. In the last two rows the result is opaque pure black or pure
// white, whichever contrasts more with the grey, even though the foreground in the second of them
// is translucent.
void TestColorMath::ensureContrastCases_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<float>("target");
    QTest::addColumn<QColor>("expected"); // invalid: any colour that meets the target
    QTest::newRow("already readable keeps alpha")
        << QColor(0, 0, 0) << QColor(200, 210, 220, 120) << 4.5f << QColor(200, 210, 220, 120);
    QTest::newRow("dark on dark goes lighter") << QColor(48, 54, 54) << QColor(60, 70, 90, 128) << 4.5f
                                               << QColor();
    QTest::newRow("light on light goes darker") << QColor(235, 235, 235) << QColor(200, 180, 170, 200)
                                                << 4.5f << QColor();
    QTest::newRow("mid grey, black contrasts more")
        << QColor(0x76, 0x76, 0x76) << QColor(0x80, 0x60, 0x60) << 7.0f << QColor(0, 0, 0);
    QTest::newRow("mid grey, white contrasts more")
        << QColor(0x70, 0x70, 0x70) << QColor(0x80, 0x60, 0x60, 90) << 7.0f << QColor(255, 255, 255);
}

void TestColorMath::ensureContrastCases()
{
    QFETCH(QColor, background);
    QFETCH(QColor, foreground);
    QFETCH(float, target);
    QFETCH(QColor, expected);
    const QColor result = ensureContrast(background, foreground, target);
    if (expected.isValid()) {
        QCOMPARE(result, expected);
        return;
    }
    // The ratio is measured against the opaque background, and the result must keep the
    // foreground's own alpha.
    QVERIFY(contrastRatio(result, background) >= target);
    QCOMPARE(result.alpha(), foreground.alpha());
    // The hue survives: only the lightness moved, so a and b keep their signs.
    const LabColor before = toLab(foreground);
    const LabColor after = toLab(result);
    // A product of zero or more means no sign flip; a component that is zero on either side
    // passes.
    QVERIFY(before.a * after.a >= 0.0f);
    QVERIFY(before.b * after.b >= 0.0f);
}

void TestColorMath::searchEndsNearStart()
{
    const QColor background(48, 54, 54);
    const LabColor lab = toLab(QColor(60, 70, 90));
    // Searches from the colour's own lightness up to 100 and returns a found flag together with
    // the colour it found.
    const auto found = searchLightness(lab, 255, background, 4.5f, lab.L, 100.0f);
    QVERIFY(found.first);
    QVERIFY(contrastRatio(found.second, background) >= 4.5f);
    // One step of lightness less would miss the target: the result is the nearest one.
    const LabColor resultLab = toLab(found.second);
    // Same a and b, with exactly one unit less lightness than the result.
    const QColor darker = fromLab(LabColor{resultLab.L - 1.0f, lab.a, lab.b}, 255);
    QVERIFY(contrastRatio(darker, background) < 4.5f);
    // An unreachable end gives nothing.
    const auto none = searchLightness(lab, 255, QColor(Qt::white), 4.5f, lab.L, 100.0f);
    QVERIFY(!none.first);
    QVERIFY(!none.second.isValid());

    // Both directions at the same distance: the lighter one wins. This 16-bit grey lies
    // exactly halfway, in float lightness, between the two results on grey 114.
    const QColor tieBackground(114, 114, 114);
    const QColor tieForeground = QColor::fromRgba64(29264, 29264, 29264);
    const LabColor tieLab = toLab(tieForeground);
    // The same target is searched upward to 100 and downward to 0 from the identical start.
    const auto up = searchLightness(tieLab, 255, tieBackground, 1.2f, tieLab.L, 100.0f);
    const auto down = searchLightness(tieLab, 255, tieBackground, 1.2f, tieLab.L, 0.0f);
    QVERIFY(up.first && down.first);
    // Equal lightness distances on both sides: this is the tie that the next line resolves.
    QCOMPARE(toLab(up.second).L - tieLab.L, tieLab.L - toLab(down.second).L);
    // On the tie, ensureContrast must return the upward result.
    QCOMPARE(ensureContrast(tieBackground, tieForeground, 1.2f), up.second);
    QCOMPARE(up.second, QColor(0x7f, 0x7f, 0x7f));
}

void TestColorMath::paletteContrastBase_data()
{
    QTest::addColumn<QColor>("base");
    QTest::addColumn<bool>("textChanges");
    // Black text on a light grey window: readable over the composited translucent black
    // (about grey 150), unreadable on opaque black.
    QTest::newRow("translucent base is composited") << QColor(0, 0, 0, 64) << false;
    QTest::newRow("opaque base is used as it is") << QColor(0, 0, 0) << true;
}

// fixPaletteContrast repairs only the group it is given. Text is judged against effectiveBase, the
// base composited over the window, so a translucent base is judged by the colour that actually
// shows.
void TestColorMath::paletteContrastBase()
{
    QFETCH(QColor, base);
    QFETCH(bool, textChanges);
    QPalette palette;
    const QColor window(200, 200, 200);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, Qt::black);
    // 4.5 is the target for primary text and 3.0 the target for secondary roles.
    fixPaletteContrast(palette, QPalette::Active, window, 4.5f, 3.0f);
    QCOMPARE(palette.color(QPalette::Active, QPalette::Text) != QColor(Qt::black), textChanges);
    const QColor composited = effectiveBase(base, window);
    QVERIFY(contrastRatio(palette.color(QPalette::Active, QPalette::Text), composited) >= 4.5f);
    // Other groups stay as they were.
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Text), QColor(Qt::black));
}

// Every role starts at grey 45, only 5 levels above the window, so every text role needs repair.
// Button is set light, so ButtonText must be judged against the button, not the window. Base,
// Highlight and ToolTipBase stay at grey 45, which is why Text, Link, PlaceholderText,
// HighlightedText and ToolTipText are judged on that grey.
void TestColorMath::paletteContrastRows()
{
    QPalette palette;
    const QColor window(40, 40, 40);
    const QColor same(45, 45, 45);
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::Highlight,
                      QPalette::ToolTipBase, QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                      QPalette::HighlightedText, QPalette::ToolTipText, QPalette::BrightText,
                      QPalette::Link, QPalette::PlaceholderText})
        palette.setColor(role, same);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Button, QColor(220, 220, 220));
    // Only the Disabled group is repaired here, yet the primary targets are still 4.5 because they
    // are passed in.
    fixPaletteContrast(palette, QPalette::Disabled, window, 4.5f, 3.0f);
    const struct {
        QPalette::ColorRole role;
        QColor background;
        float target;
    } rows[] = {{QPalette::WindowText, window, 4.5f},      {QPalette::Text, same, 4.5f},
                {QPalette::ButtonText, QColor(220, 220, 220), 4.5f},
                {QPalette::HighlightedText, same, 4.5f}, {QPalette::ToolTipText, same, 4.5f},
                {QPalette::BrightText, window, 3.0f},    {QPalette::Link, same, 4.5f},
                {QPalette::PlaceholderText, same, 3.0f}};
    for (const auto &row : rows) {
        const QColor c = palette.color(QPalette::Disabled, row.role);
        // A failure reports the numeric role.
        QVERIFY2(contrastRatio(c, row.background) >= row.target, qPrintable(QString::number(row.role)));
        // The secondary rows stop at their own lower target.
        if (row.target < 4.5f)
            QVERIFY2(contrastRatio(c, row.background) < 4.5f, qPrintable(QString::number(row.role)));
    }
}

// Hue offsets of 0, 360 and -360 must give identical surface, edge and subdued colours, so the hue
// wraps by a full turn in both directions.
void TestColorMath::toneSetHues()
{
    const QColor window(48, 54, 54);
    const QColor text(236, 248, 248);
    const ToneSet zero = makeToneSet(window, text, true, 0.0f, 0.8f);
    const ToneSet full = makeToneSet(window, text, true, 360.0f, 0.8f);
    const ToneSet negative = makeToneSet(window, text, true, -360.0f, 0.8f);
    for (const ToneSet *t : {&full, &negative}) {
        QCOMPARE(t->surface, zero.surface);
        QCOMPARE(t->edge, zero.edge);
        QCOMPARE(t->subdued, zero.subdued);
    }
    // The same relations must hold for a dark and a light window at hue 210. Surface and solid
    // need 3.0 against the window, onSurface needs 4.5 on the surface, edge needs 3.0 on the
    // surface and onSubdued needs 3.0 on subdued. surfaceShifted is only required to be valid.
    for (bool dark : {true, false}) {
        const QColor w = dark ? window : QColor(232, 236, 236);
        const QColor t = dark ? text : QColor(10, 20, 20);
        const ToneSet tones = makeToneSet(w, t, dark, 210.0f, 0.7f);
        QVERIFY(contrastRatio(tones.surface, w) >= 3.0f);
        QVERIFY(contrastRatio(tones.onSurface, tones.surface) >= 4.5f);
        QVERIFY(contrastRatio(tones.solid, w) >= 3.0f);
        QVERIFY(contrastRatio(tones.edge, tones.surface) >= 3.0f);
        QVERIFY(contrastRatio(tones.onSubdued, tones.subdued) >= 3.0f);
        for (const QColor &c : {tones.surface, tones.onSurface, tones.solid, tones.surfaceShifted,
                                tones.edge, tones.subdued, tones.onSubdued})
            QVERIFY(c.isValid());
    }
}

void TestColorMath::onBaseColors_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("accent");
    QTest::newRow("dark, red accent") << true << QColor(232, 54, 54);
    QTest::newRow("light, red accent") << false << QColor(232, 54, 54);
    // A grey accent has no meaningful hue, which tests the hue-free path.
    QTest::newRow("dark, grey accent") << true << QColor(128, 128, 128);
    QTest::newRow("light, blue accent") << false << QColor(40, 90, 230);
}

void TestColorMath::onBaseColors()
{
    QFETCH(bool, dark);
    QFETCH(QColor, accent);
    QPalette palette;
    const QColor window = dark ? QColor(48, 54, 54) : QColor(232, 236, 236);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, dark ? QColor(236, 248, 248) : QColor(10, 20, 20));
    palette.setColor(QPalette::Base, dark ? QColor(0, 0, 0, 64) : QColor(255, 255, 255, 230));
    palette.setColor(QPalette::Highlight, accent);
    // fromPalette returns a shared pointer whose dark flag, window and accent must equal the
    // inputs unchanged.
    const auto semantic = SemanticPalette::fromPalette(palette, accent, dark);
    QCOMPARE(semantic->dark, dark);
    QCOMPARE(semantic->window, window);
    QCOMPARE(semantic->accent, accent);
    // The on-base colours are measured against the base as composited over the window, not against
    // the raw translucent base.
    const QColor base = effectiveBase(palette.color(QPalette::Base), window);
    for (const QColor &c : semantic->onBaseColors) {
        QVERIFY(c.isValid());
        QVERIFY2(contrastRatio(c, base) >= 4.5f, qPrintable(c.name()));
    }
    for (const ToneSet &tones : semantic->toneSets)
        for (const QColor &c : {tones.surface, tones.onSurface, tones.solid, tones.surfaceShifted,
                                tones.edge, tones.subdued, tones.onSubdued})
            QVERIFY(c.isValid());
    // The danger set always has its own fixed surface.
    QCOMPARE(semantic->toneSets[8].surface,
             QColor::fromHslF(0.0f, 0.92f, dark ? 0.18f : 0.30f, 1.0f).toRgb());
    // Tone set 7 also has a fixed surface, checked only in dark mode.
    if (dark)
        QCOMPARE(semantic->toneSets[7].surface, QColor::fromHslF(240.0f / 360.0f, 0.1f, 0.15f, 1.0f).toRgb());
}

// publish keys palettes by the accent's RGB and ignores alpha. Publishing a translucent copy of
// the accent replaces the first entry instead of adding one, and the replacement becomes current.
// Publishing another accent moves current to it and keeps the earlier entry reachable through
// forAccent. An accent that was never published gives a null pointer. The count of 2 holds only if
// nothing else in this process published before.
void TestColorMath::publication()
{
    QPalette palette;
    const QColor accent(10, 200, 30);
    const auto first = SemanticPalette::fromPalette(palette, accent, true);
    const auto second = SemanticPalette::fromPalette(palette, accent, false);
    SemanticPalette::publish(accent, first);
    SemanticPalette::publish(QColor(10, 200, 30, 40), second);
    QCOMPARE(SemanticPalette::publishedAccents().count(QColor(10, 200, 30).rgb()), 1);
    QCOMPARE(SemanticPalette::forAccent(accent), second);
    QCOMPARE(SemanticPalette::current(), second);
    const auto other = SemanticPalette::fromPalette(palette, QColor(1, 2, 3), true);
    SemanticPalette::publish(QColor(1, 2, 3), other);
    QCOMPARE(SemanticPalette::current(), other);
    QCOMPARE(SemanticPalette::forAccent(accent), second);
    QCOMPARE(SemanticPalette::publishedAccents().size(), 2);
    QVERIFY(!SemanticPalette::forAccent(QColor(4, 5, 6)));
}

VANTOR_TEST_GUILESS_MAIN(TestColorMath)
#include "tst_colormath.moc"
