/*
 * Builds the tracker's painting theme from a base palette and blend factors. The constructor
 * derives every brush, pen and shaded colour by blending a base colour toward white, black or a
 * tint. makeDefault registers the font bundle once, loads its fonts through loadFont and combines
 * them with defaultColors, fixed insets and default BlendFactors. loadFont keeps one mutex-guarded
 * table of registered font files for the whole process, so each later theme reuses the family
 * found the first time instead of registering the file again.
 */
#include "tracker/engine/song/ViewTheme.h"

#include "appkit/Utilities.h"

#include <QDebug>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>

// The editors' fonts come with the shared font bundle; registering it again does nothing.
static void initialiseFontBundle()
{
    // Q_INIT_RESOURCE has to be expanded outside any namespace, which is why this sits at file
    // scope and not in the anonymous namespace below.
    Q_INIT_RESOURCE(vantor_fonts);
}

namespace {
QPen makePen(const QColor &color, qreal width, Qt::PenStyle style)
{
    // Every pen in the theme gets square caps and bevel joins; only colour, width and style vary.
    QPen pen(QBrush(color), width, style, Qt::SquareCap, Qt::BevelJoin);
    return pen;
}
} // namespace

ViewTheme::ViewTheme(int renderHints, const BaseColors &c, const QFont &displayFont,
                     const QFont &textFont, const QFont &textFont2, const QMargins &insetSmall,
                     const QMargins &insetLarge, const QMargins &insetLarge2,
                     const BlendFactors &f)
    : renderHints(renderHints), displayFont(displayFont), textFont(textFont),
      textFont2(textFont2), insetSmall(insetSmall), insetLarge(insetLarge),
      insetLarge2(insetLarge2)
{
    shadowBrush = QBrush(c.shadow);
    paleBrush = QBrush(c.pale);
    paleBrushLight = QBrush(blendColors(c.pale, c.white, f.brushLight));
    darkBrush = QBrush(c.dark);
    darkBrushLight = QBrush(blendColors(c.dark, c.white, f.brushLight));
    midBrush = QBrush(c.mid);
    midBrushLight = QBrush(blendColors(c.mid, c.white, f.brushLight));
    paleCellBrush = QBrush(c.pale);
    paleCellBrushLight = QBrush(blendColors(c.pale, c.white, f.cellLight));
    darkCellBrush = QBrush(c.dark);
    darkCellBrushLight = QBrush(blendColors(c.dark, c.white, f.cellLight));
    midCellBrush = QBrush(c.mid);
    midCellBrushLight = QBrush(blendColors(c.mid, c.white, f.cellLight));
    // Each tint is computed once and feeds both its plain and light brush, so the light variant is
    // the tint lightened, not the pale colour lightened.
    const QColor greenTint = blendColors(c.pale, c.green, f.greenTint);
    const QColor blueTint = blendColors(c.pale, c.blue, f.blueTint);
    greenTintBrush = QBrush(greenTint);
    greenTintBrushLight = QBrush(blendColors(greenTint, c.white, f.cellLight));
    blueTintBrush = QBrush(blueTint);
    blueTintBrushLight = QBrush(blendColors(blueTint, c.white, f.cellLight));
    greenMarkBrush = QBrush(blendColors(c.mark, c.green, 0.5f));
    // Built exactly like greenMarkBrush, just as markPen2 below matches markPen.
    greenMarkBrush2 = QBrush(blendColors(c.mark, c.green, 0.5f));
    blueMarkBrush = QBrush(blendColors(c.mark, c.blue, 0.5f));
    redMarkBrush = QBrush(blendColors(c.mark, c.red, 0.5f));

    gridPen = makePen(c.grid, 2.0, Qt::DashLine);
    darkDotPen = makePen(c.darkDot, 2.0, Qt::DotLine);
    lightDotPen = makePen(c.lightDot, 2.0, Qt::DotLine);
    // The mark colour blended toward white is shared by all three mark pens.
    const QColor markLine = blendColors(c.mark, c.white, 0.5f);
    markPen = makePen(markLine, 1.0, Qt::DashLine);
    markPen2 = makePen(markLine, 1.0, Qt::DashLine);
    markDotPen = makePen(markLine, 1.0, Qt::DotLine);
    linePen = makePen(c.line, 1.0, Qt::SolidLine);

    roseColor = c.rose;
    redColor = c.pureRed;
    sandColor = c.sand;
    sageColor = c.sage;
    slateColor = c.slate;
    roseLight = blendColors(c.rose, c.white, f.lightShade);
    redLight = blendColors(c.pureRed, c.white, f.lightShade);
    sandLight = blendColors(c.sand, c.white, f.lightShade);
    sageLight = blendColors(c.sage, c.white, f.lightShade);
    slateLight = blendColors(c.slate, c.white, f.lightShade);
    nodeBackground = c.nodeBackground;
    // Dark shades blend toward black with darkShade.
    roseDark = blendColors(c.rose, c.black, f.darkShade);
    redDark = blendColors(c.pureRed, c.black, f.darkShade);
    sandDark = blendColors(c.sand, c.black, f.darkShade);
    sageDark = blendColors(c.sage, c.black, f.darkShade);
    slateDark = blendColors(c.slate, c.black, f.darkShade);
    // These lighten the dark shades just computed, so they must come after them.
    roseDarkLight = blendColors(roseDark, c.white, f.lightShade);
    redDarkLight = blendColors(redDark, c.white, f.lightShade);
    sandDarkLight = blendColors(sandDark, c.white, f.lightShade);
    sageDarkLight = blendColors(sageDark, c.white, f.lightShade);
    slateDarkLight = blendColors(slateDark, c.white, f.lightShade);
    paleColor = c.paleText;
    textColor = c.text;
    background = c.background;
    darkColor = c.dark;
    midColor = c.mid;
    lineColor = c.line;
}

ViewTheme::BaseColors ViewTheme::defaultColors()
{
    BaseColors c;
    c.shadow = QColor(0, 0, 0, 20);
    c.pale = QColor(0xda, 0xd6, 0xc9);
    c.dark = QColor(0x9f, 0x93, 0x73);
    c.mid = QColor(0xbd, 0xb5, 0x9f);
    c.green = QColor(0x44, 0xff, 0x44);
    c.blue = QColor(0x44, 0x44, 0xff);
    c.red = QColor(0xff, 0x44, 0x44);
    c.mark = QColor(0x33, 0x33, 0x33);
    c.grid = QColor(255, 255, 255, 20);
    c.darkDot = QColor(0x22, 0x22, 0x22);
    c.lightDot = QColor(0xff, 0xff, 0xff);
    c.white = QColor(Qt::white);
    c.black = QColor(Qt::black);
    c.rose = QColor(0xc7, 0xad, 0xa9);
    c.pureRed = QColor(0xff, 0x00, 0x00);
    c.sand = QColor(0xc6, 0xbe, 0xaa);
    c.sage = QColor(0xa9, 0xc7, 0xaf);
    c.slate = QColor(0xa9, 0xae, 0xc7);
    c.nodeBackground = c.pale;
    c.text = QColor(0x01, 0x01, 0x01);
    c.background = c.pale;
    c.line = QColor(0x33, 0x33, 0x33);
    c.paleText = c.pale;
    return c;
}

ViewTheme ViewTheme::makeDefault()
{
    // The static lambda runs initialiseFontBundle on the first call only; C++ guarantees this
    // one-time initialisation even when several threads arrive at once.
    static const bool bundled = [] {
        initialiseFontBundle();
        return true;
    }();
    Q_UNUSED(bundled);
    const QFont display = loadFont(QStringLiteral(":/font/coolvetica.otf"));
    const QFont text = loadFont(QStringLiteral(":/font/whiterabbit.ttf"));
    // Same file as the text font; this second call is answered from loadFont's table without
    // registering the file again.
    const QFont text2 = loadFont(QStringLiteral(":/font/whiterabbit.ttf"));
    // Render hints are 0, and both large insets are 3 pixels on every side.
    return ViewTheme(0, defaultColors(), display, text, text2, QMargins(1, 1, 1, 1),
                     QMargins(3, 3, 3, 3), QMargins(3, 3, 3, 3), BlendFactors());
}

QFont ViewTheme::loadFont(const QString &path)
{
    // Every song builds a theme: a file is registered once, or each new song would add another
    // copy of its fonts to the font database.
    static QMutex mutex;
    static QHash<QString, QString> registered;
    // The lock covers the lookup, the registration and the insert together, so two callers cannot
    // both register the same path.
    const QMutexLocker locker(&mutex);
    const auto known = registered.constFind(path);
    // On a hit only a fresh 12-point QFont of the recorded family is built; the font database is
    // not touched.
    if (known != registered.cend())
        return QFont(known.value(), 12);
    const int id = QFontDatabase::addApplicationFont(path);
    // A negative id means the file could not be loaded; nothing is recorded, so a later call tries
    // the file again.
    if (id < 0) {
        qWarning() << "Could not find font" << path;
        return QFont();
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        // The registration is undone so a file without families does not stay in the database, and
        // since the path is not recorded the next call retries it.
        QFontDatabase::removeApplicationFont(id);
        qWarning() << "No font families found in" << path;
        return QFont();
    }
    // Only the first family is kept; any other families in the file remain registered but are
    // never returned.
    registered.insert(path, families.first());
    return QFont(families.first(), 12);
}
