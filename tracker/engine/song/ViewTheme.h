#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPen>
#include <QString>

// Colours, pens, fonts and insets with which the tracker paints its editors.
// Editors copy the whole record; a theme is never changed in place. Fonts need a
// QGuiApplication.
class ViewTheme {
public:
    // The base colours the theme is built from.
    struct BaseColors {
        QColor shadow;     // black, alpha 20
        QColor pale;       // #dad6c9
        QColor dark;       // #9f9373
        QColor mid;        // #bdb59f
        QColor green;      // #44ff44
        QColor blue;       // #4444ff
        QColor red;        // #ff4444
        QColor mark;       // #333333
        QColor grid;       // white, alpha 20
        QColor darkDot;    // #222222
        QColor lightDot;   // #ffffff
        QColor white;
        QColor black;
        QColor rose;       // #c7ada9
        QColor pureRed;    // #ff0000
        QColor sand;       // #c6beaa
        QColor sage;       // #a9c7af
        QColor slate;      // #a9aec7
        QColor nodeBackground;
        QColor text;       // #010101
        QColor background;
        QColor line;       // #333333
        QColor paleText;   // #dad6c9
    };
    struct BlendFactors {
        float brushLight = 0.5f;  // fields 4, 6, 8
        float cellLight = 0.75f;  // fields 10, 12, 14, 16, 18
        float greenTint = 0.0625f;
        float blueTint = 0.0625f;
        float lightShade = 0.5f;  // light shades of the node colours
        float darkShade = 0.5f;   // dark shades of the node colours
    };

    ViewTheme(int renderHints, const BaseColors &colors, const QFont &displayFont,
              const QFont &textFont, const QFont &textFont2, const QMargins &insetSmall,
              const QMargins &insetLarge, const QMargins &insetLarge2, const BlendFactors &factors);

    static BaseColors defaultColors();
    // The theme a new song gets.
    static ViewTheme makeDefault();
    // Registers the font file (once per process) and returns its first family at 12 points, or
    // a default font with a warning when the file is missing or holds no font.
    static QFont loadFont(const QString &path);

    int renderHints = 0;
    QBrush shadowBrush;
    QBrush paleBrush;
    QBrush paleBrushLight;
    QBrush darkBrush;
    QBrush darkBrushLight;
    QBrush midBrush;
    QBrush midBrushLight;
    QBrush paleCellBrush;
    QBrush paleCellBrushLight;
    QBrush darkCellBrush;
    QBrush darkCellBrushLight;
    QBrush midCellBrush;
    QBrush midCellBrushLight;
    QBrush greenTintBrush;
    QBrush greenTintBrushLight;
    QBrush blueTintBrush;
    QBrush blueTintBrushLight;
    QBrush greenMarkBrush;
    QBrush greenMarkBrush2;
    QBrush blueMarkBrush;
    QBrush redMarkBrush;
    QPen gridPen;
    QPen darkDotPen;
    QPen lightDotPen;
    QPen markPen;
    QPen markPen2;
    QPen markDotPen;
    QPen linePen;
    QColor roseColor;
    QColor redColor;
    QColor sandColor;
    QColor roseLight;
    QColor redLight;
    QColor sandLight;
    QColor sageLight;
    QColor slateLight;
    QColor sageColor;
    QColor slateColor;
    QColor nodeBackground;
    QColor roseDark;
    QColor redDark;
    QColor sandDark;
    QColor sageDark;
    QColor slateDark;
    QColor roseDarkLight;
    QColor redDarkLight;
    QColor sandDarkLight;
    QColor sageDarkLight;
    QColor slateDarkLight;
    QColor paleColor;
    QColor textColor;
    QColor background;
    QColor darkColor;
    QColor midColor;
    QColor lineColor;
    QFont displayFont;
    QFont textFont;
    QFont textFont2;
    QMargins insetSmall;
    QMargins insetLarge;
    QMargins insetLarge2;
};
