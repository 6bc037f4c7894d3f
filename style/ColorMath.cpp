/*
 * Converts between sRGB QColors and CIE Lab, computes relative luminance and contrast ratios, and
 * repairs foreground colours that fall short of a contrast target. ensureContrast keeps a colour's
 * Lab a and b, bisects its lightness upward and downward through searchLightness, prefers the
 * nearer result and falls back to black or white. fixPaletteContrast applies this to each text
 * role of one palette group against that role's background, compositing a translucent Base over
 * the window first.
 */
#include "style/ColorMath.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float whiteX = 0.95047f;
constexpr float whiteZ = 1.08883f;
constexpr float epsilon = 0.008856452f; // 216 / 24389
constexpr float kappa = 903.2963f;      // 24389 / 27

float linearise(float c)
{
    // Undoes the sRGB transfer curve: values up to 0.04045 are scaled linearly, and 0.5 becomes
    // about 0.214.
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float encode(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

int toByte(float v)
{
    return std::clamp(int(std::round(v * 255.0f)), 0, 255);
}

float labF(float t)
{
    // Below epsilon a linear segment replaces the cube root; both branches meet at t = epsilon,
    // where each gives 6/29.
    return t > epsilon ? std::cbrt(t) : (kappa * t + 16.0f) / 116.0f;
}

float labInverse(float f)
{
    const float cube = f * f * f;
    return cube > epsilon ? cube : (116.0f * f - 16.0f) / kappa;
}

QColor withLightness(const LabColor &lab, float lightness, int alpha)
{
    return fromLab(LabColor{lightness, lab.a, lab.b}, alpha);
}

} // namespace

QColor hslColor(float h, float s, float l)
{
    return QColor::fromHslF(std::clamp(h, 0.0f, 1.0f), std::clamp(s, 0.0f, 1.0f), std::clamp(l, 0.0f, 1.0f), 1.0f)
        .toRgb();
}

LabColor toLab(const QColor &color)
{
    const float r = linearise(color.redF());
    const float g = linearise(color.greenF());
    const float b = linearise(color.blueF());
    const float x = (0.4124564f * r + 0.3575761f * g + 0.1804375f * b) / whiteX;
    const float y = 0.2126729f * r + 0.7151522f * g + 0.072175f * b;
    const float z = (0.0193339f * r + 0.119192f * g + 0.9503041f * b) / whiteZ;
    const float fx = labF(x);
    const float fy = labF(y);
    const float fz = labF(z);
    // L runs from 0 for black to 100 for white; greys come out with a and b near zero, since x, y
    // and z are then about equal after the white division.
    return LabColor{116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

QColor fromLab(const LabColor &lab, int alpha)
{
    const float fy = (lab.L + 16.0f) / 116.0f;
    const float fx = fy + lab.a / 500.0f;
    const float fz = fy - lab.b / 200.0f;
    const float xr = labInverse(fx);
    const float yr = lab.L > 8.000001f ? fy * fy * fy : lab.L / kappa;
    const float zr = labInverse(fz);
    const float x = whiteX * xr;
    const float y = yr;
    const float z = whiteZ * zr;
    const float r = 3.2404542f * x - 1.5371385f * y - 0.4985314f * z;
    const float g = -0.969266f * x + 1.8760108f * y + 0.041556f * z;
    const float b = 0.0556434f * x - 0.2040259f * y + 1.0572252f * z;
    // Linear RGB outside 0..1 is clamped by encode and toByte, so colours beyond sRGB are cut
    // rather than rejected; alpha is clamped to 0..255.
    return QColor(toByte(encode(r)), toByte(encode(g)), toByte(encode(b)), std::clamp(alpha, 0, 255));
}

float relativeLuminance(const QColor &color)
{
    return 0.2126f * linearise(color.redF()) + 0.7152f * linearise(color.greenF())
           + 0.0722f * linearise(color.blueF());
}

float contrastRatio(const QColor &first, const QColor &second)
{
    const float l1 = relativeLuminance(first);
    const float l2 = relativeLuminance(second);
    // Ranges from 1 for equal luminance to 21 for black against white: (1 + 0.05) / (0 + 0.05).
    return (std::max(l1, l2) + 0.05f) / (std::min(l1, l2) + 0.05f);
}

std::pair<bool, QColor> searchLightness(const LabColor &lab, int alpha, const QColor &background,
                                        float target, float startLightness, float endLightness)
{
    // If even the end lightness misses the target, the search gives up without bisecting.
    if (contrastRatio(withLightness(lab, endLightness, alpha), background) < target)
        return {false, QColor()};
    float meets = endLightness;
    float fails = startLightness;
    // 24 halvings narrow a 100-unit range to about 6e-6; meets always holds a passing lightness
    // and fails a failing one.
    for (int i = 0; i < 24; ++i) {
        const float middle = (meets + fails) / 2.0f;
        if (contrastRatio(withLightness(lab, middle, alpha), background) >= target)
            meets = middle;
        else
            fails = middle;
    }
    const QColor found = withLightness(lab, meets, alpha);
    // Rounding to 8-bit channels can lose the margin, so the found colour is checked again.
    return {contrastRatio(found, background) >= target, found};
}

QColor ensureContrast(const QColor &background, const QColor &foreground, float target)
{
    if (contrastRatio(foreground, background) >= target)
        return foreground;
    const LabColor lab = toLab(foreground);
    const int alpha = foreground.alpha();
    const auto up = searchLightness(lab, alpha, background, target, lab.L, 100.0f);
    const auto down = searchLightness(lab, alpha, background, target, lab.L, 0.0f);
    if (up.first && down.first) {
        const float upDistance = std::abs(toLab(up.second).L - lab.L);
        const float downDistance = std::abs(toLab(down.second).L - lab.L);
        return downDistance < upDistance ? down.second : up.second;
    }
    if (up.first)
        return up.second;
    if (down.first)
        return down.second;
    const QColor white(255, 255, 255);
    const QColor black(0, 0, 0);
    // Neither direction reaches the target: the better of white and black, white on a tie.
    return contrastRatio(white, background) >= contrastRatio(black, background) ? white : black;
}

QColor effectiveBase(const QColor &base, const QColor &window)
{
    if (base.alpha() == 255)
        return base;
    // A translucent Base is composited over the window: black at alpha 64 over a 0.2 grey window
    // gives about 0.15.
    const float alpha = base.alphaF();
    auto mix = [alpha](float over, float under) { return over * alpha + under * (1.0f - alpha); };
    return QColor::fromRgbF(mix(base.redF(), window.redF()), mix(base.greenF(), window.greenF()),
                            mix(base.blueF(), window.blueF()), 1.0f);
}

void fixPaletteContrast(QPalette &palette, QPalette::ColorGroup group, const QColor &window,
                        float textTarget, float secondaryTarget)
{
    const QColor base = effectiveBase(palette.color(group, QPalette::Base), window);
    const QColor button = palette.color(group, QPalette::Button);
    const QColor highlight = palette.color(group, QPalette::Highlight);
    const QColor toolTipBase = palette.color(group, QPalette::ToolTipBase);
    // Each text role is paired with the background it is drawn on; BrightText and PlaceholderText
    // use the looser target.
    const struct {
        QPalette::ColorRole role;
        QColor background;
        float target;
    } rows[] = {
        {QPalette::WindowText, window, textTarget},
        {QPalette::Text, base, textTarget},
        {QPalette::ButtonText, button, textTarget},
        {QPalette::HighlightedText, highlight, textTarget},
        {QPalette::ToolTipText, toolTipBase, textTarget},
        {QPalette::BrightText, window, secondaryTarget},
        {QPalette::Link, base, textTarget},
        {QPalette::PlaceholderText, base, secondaryTarget},
    };
    for (const auto &row : rows) {
        const QColor foreground = palette.color(group, row.role);
        // Roles already meeting their target keep their brush, and a repair that changes nothing
        // is not written back.
        if (contrastRatio(foreground, row.background) >= row.target)
            continue;
        const QColor fixed = ensureContrast(row.background, foreground, row.target);
        if (fixed != foreground)
            palette.setBrush(group, row.role, QBrush(fixed));
    }
}
