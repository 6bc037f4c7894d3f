/*
 * Qt Test cases for the appkit helpers: note names, the golden-ratio hue sequence, colour
 * blending, random ids, trademark stripping and the brand constants, the pointer guard's warning,
 * and toggle glyph pixmaps. Each data-driven case pairs a _data function, which fills named
 * columns row by row, with a test function that QFETCHes one row per run.
 */
#include "common/TestMain.h"
#include "appkit/Constants.h"
#include "appkit/ThisPointerGuard.h"
#include "appkit/ToggleGlyph.h"
#include "appkit/Utilities.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QtTest>

class TestUtilities : public QObject {
    Q_OBJECT
private slots:
    void noteNames_data();
    void noteNames();
    void goldenRatioColors();
    void blending_data();
    void blending();
    void randomIds();
    void trademark();
    void pointerGuard();
    void toggleGlyph();
};

// The rows expect a name per value, with 254 as the note-off marker and negatives as LOW: value /
// 12 gives the octave and value % 12 the semitone. For example 52 is 4*12+4, so E-4; 61 is 5*12+1,
// so C#5; 255 is 21*12+3, so D#21.
void TestUtilities::noteNames_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("note off") << 254 << "OFF";
    QTest::newRow("negative") << -1 << "LOW";
    QTest::newRow("lowest") << 0 << "C-0";
    QTest::newRow("end of octave") << 11 << "B-0";
    QTest::newRow("next octave") << 12 << "C-1";
    QTest::newRow("E-4") << 52 << "E-4";
    QTest::newRow("sharp") << 61 << "C#5";
    QTest::newRow("top byte") << 255 << "D#21";
}

void TestUtilities::noteNames()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(noteName(value), text);
}

// The expected hues for indices 0 to 5 step by about 222 degrees modulo 360 (0, 222, 84, 307, 169,
// 32), always at full saturation, value and alpha; index 0 must be pure red.
void TestUtilities::goldenRatioColors()
{
    const int hues[] = {0, 222, 84, 307, 169, 32};
    for (int i = 0; i < 6; ++i) {
        const QColor c = goldenRatioColor(quint64(i));
        QCOMPARE(c.hsvHue(), hues[i]);
        QCOMPARE(c.hsvSaturation(), 255);
        QCOMPARE(c.value(), 255);
        QCOMPARE(c.alpha(), 255);
    }
    QCOMPARE(goldenRatioColor(0).rgba(), QColor(255, 0, 0).rgba());
}

// The rows expect t to be clamped to 0..1, so -0.5 gives the start colour and 2.0 the end colour,
// and alpha to be blended along with the RGB channels.
void TestUtilities::blending_data()
{
    QTest::addColumn<float>("t");
    QTest::addColumn<QColor>("expected");
    const QColor a(0, 0, 0, 0);
    const QColor b(255, 255, 255, 255);
    QTest::newRow("below range") << -0.5f << a;
    QTest::newRow("start") << 0.0f << a;
    QTest::newRow("end") << 1.0f << b;
    QTest::newRow("above range") << 2.0f << b;
    QTest::newRow("half, alpha too") << 0.5f << QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f);
}

void TestUtilities::blending()
{
    QFETCH(float, t);
    QFETCH(QColor, expected);
    const QColor c = blendColors(QColor(0, 0, 0, 0), QColor(255, 255, 255, 255), t);
    QCOMPARE(c.rgba(), expected.rgba());
}

// Each of 200 ids must be exactly 20 ASCII letters or digits, and the set must end with 200
// entries, so no id repeats.
void TestUtilities::randomIds()
{
    static const QRegularExpression shape(QStringLiteral("^[a-zA-Z0-9]{20}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = randomId();
        QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 200);
}

void TestUtilities::trademark()
{
    QCOMPARE(stripTrademark(QStringLiteral("Vantor\u2122 ")), QStringLiteral("Vantor"));
    QCOMPARE(stripTrademark(QStringLiteral("  plain ")), QStringLiteral("plain"));
    QCOMPARE(organizationName, QStringLiteral("Vantor"));
    QCOMPARE(applicationBaseName, QStringLiteral("Vantor"));
    QVERIFY(!organizationDomain.contains(QChar(0x2122)));
    QCOMPARE(accentColor, QColor(0xe8, 0x36, 0x36));
    QCOMPARE(windowTitleSuffix(nullptr), QString());
    QCOMPARE(logoPath(), QStringLiteral(":/vector/logo.svg"));
}

// The null guard must log exactly the expected warning, which ignoreMessage consumes.
// failOnWarning then turns any later warning into a failure, so the last guard, built on a valid
// pointer, must log nothing.
void TestUtilities::pointerGuard()
{
    QTest::ignoreMessage(QtWarningMsg,
                         "ERROR: parent-this < 851968 , which likely means dangling pointer or nullptr access");
    ThisPointerGuard nullGuard(nullptr);
    int object = 0;
    ThisPointerGuard fine(&object); // logs nothing: an unexpected message would fail the test
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    ThisPointerGuard again(&object);
}

// A fractional size of 16.6 by 12.2 must give 17 by 12 pixmaps for both looks. The plain pixmap's
// corner shows the last colour passed, and the bold one must hold at least one pixel that is not
// its black background.
void TestUtilities::toggleGlyph()
{
    ToggleGlyph glyph(QSizeF(16.6, 12.2), QStringLiteral("M"), Qt::white, Qt::black, Qt::gray, Qt::blue);
    QCOMPARE(glyph.bold.size(), QSize(17, 12));
    QCOMPARE(glyph.plain.size(), QSize(17, 12));
    const QImage plain = glyph.plain.toImage();
    QCOMPARE(plain.pixelColor(0, 0), QColor(Qt::blue));
    // The text is drawn: some pixel differs from the background.
    const QImage bold = glyph.bold.toImage();
    bool drawn = false;
    for (int y = 0; y < bold.height() && !drawn; ++y)
        for (int x = 0; x < bold.width() && !drawn; ++x)
            drawn = bold.pixelColor(x, y) != QColor(Qt::black);
    QVERIFY(drawn);
}

VANTOR_TEST_MAIN(TestUtilities)
#include "tst_utilities.moc"
