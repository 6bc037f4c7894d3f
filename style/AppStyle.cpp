/*
 * Holds the application's look, building its palette at construction from mode and accent, loading
 * the shared resource bundles on request and picking the window icon by kind. buildPalette derives
 * every colour from the accent's hue and the mode, then has fixPaletteContrast raise text roles to
 * contrast targets against their backgrounds.
 */
#include "style/AppStyle.h"

#include "appkit/Constants.h"
#include "appkit/ThisPointerGuard.h"
#include "style/ColorMath.h"
#include "style/TarnStyle.h"

#include <QDebug>
#include <QResource>
#include <algorithm>

// Resource initialisers live outside any namespace.
static void initialiseSharedBundles()
{
    Q_INIT_RESOURCE(vantor_icons);
    Q_INIT_RESOURCE(vantor_fonts);
    Q_INIT_RESOURCE(vantor_images);
}

AppStyle::AppStyle()
    : style(new TarnStyle)
    , accent(accentColor)
    , fonts{QStringLiteral(":/fonts/Dosis/VantorDosis-VF.ttf"), QStringLiteral(":/fonts/Dosis/VantorDosis-Bold.ttf"),
            QStringLiteral(":/fonts/Digital-7/digital-7 (mono).ttf")}
    , fontFamily(QStringLiteral("Vantor Dosis"))
{
    ThisPointerGuard guard(this);
    palette = buildPalette(mode, accent);
}

AppStyle::~AppStyle()
{
    ThisPointerGuard guard(this);
}

void AppStyle::registerResources()
{
    ThisPointerGuard guard(this);
    initialiseSharedBundles();
    resourcesLoaded = true;
}

QIcon AppStyle::windowIcon() const
{
    ThisPointerGuard guard(this);
    if (!resourcesLoaded)
        qWarning() << "Potentially loading icon from resources before they are loaded";
    // The last entry of windowIconKindNames serves for any kind out of range, negative kinds
    // included.
    const size_t unknown = windowIconKindNames.size() - 1;
    const size_t kind = iconKind >= 0 && size_t(iconKind) < unknown ? size_t(iconKind) : unknown;
    return QIcon(QStringLiteral(":/icons/app/window/%1.svg").arg(windowIconKindNames[kind].toLower()));
}

QPalette AppStyle::buildPalette(int mode, const QColor &accent)
{
    // Any mode other than 1 builds the dark palette.
    const bool light = mode == 1;
    // An achromatic accent has hue -1: it counts as hue 0.
    float h = std::max(0.0f, accent.hslHueF()) - 0.5f;
    // h is the hue opposite the accent, kept in (0, 1]: accent hue 0.7 gives 0.2, 0.2 gives 0.7,
    // and 0.5 gives 0, raised to 1.
    if (h <= 0.0f)
        h += 1.0f;
    const QColor window = hslColor(h, 0.06f, light ? 0.92f : 0.2f);
    const QColor windowText = hslColor(h, 0.48f, light ? 0.05f : 0.95f);
    QPalette p;
    p.setBrush(QPalette::Window, window);
    p.setBrush(QPalette::WindowText, windowText);
    p.setBrush(QPalette::Base, light ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 64));
    p.setBrush(QPalette::AlternateBase, light ? QColor(0, 0, 0, 15) : QColor(0, 0, 0, 25));
    p.setBrush(QPalette::ToolTipBase, window);
    p.setBrush(QPalette::ToolTipText, windowText);
    p.setBrush(QPalette::Text, windowText);
    p.setBrush(QPalette::Button, light ? hslColor(h, 0.06f, 0.87f) : window);
    p.setBrush(QPalette::ButtonText, windowText);
    // Saturation is doubled, then clamped by hslColor, and the accent's HSV value serves as
    // lightness.
    p.setBrush(QPalette::BrightText, hslColor(h, 2.0f * accent.hslSaturationF(), accent.valueF()));
    p.setBrush(QPalette::Highlight, accent);
    // In dark mode the highlighted text starts nearly black in the tint's hue; ensureContrast then
    // moves it to 4.5:1 against the accent.
    p.setBrush(QPalette::HighlightedText,
               ensureContrast(accent, light ? windowText : hslColor(h, 0.48f, 0.0125f), 4.5f));
    p.setBrush(QPalette::PlaceholderText, hslColor(h, 0.06f, 0.5f));
    p.setBrush(QPalette::Disabled, QPalette::Text, QColor(Qt::darkGray));
    p.setBrush(QPalette::Disabled, QPalette::ButtonText, QColor(Qt::darkGray));
    p.setBrush(QPalette::Link, QColor(42, 130, 218));
    // The contrast passes run last so they see every role set above; the disabled group needs only
    // 3:1 for text.
    const QColor w = p.color(QPalette::Active, QPalette::Window);
    fixPaletteContrast(p, QPalette::Active, w, 4.5f, 3.0f);
    fixPaletteContrast(p, QPalette::Inactive, w, 4.5f, 3.0f);
    fixPaletteContrast(p, QPalette::Disabled, w, 3.0f, 3.0f);
    return p;
}
