/*
 * Builds a ToneSet from one hue. Each colour starts as an HSL colour of that hue, with a lightness
 * chosen by dark or light mode, and is then passed through ensureContrast against the window, the
 * surface or the subdued tone. The surface is built first because onSurface, edge and subdued are
 * all derived from it.
 */
#include "style/ToneSet.h"

#include "style/ColorMath.h"

#include <algorithm>

ToneSet makeToneSet(const QColor &window, const QColor &text, bool dark, float hueDegrees,
                    float saturation)
{
    // For example, 180 degrees becomes 0.5, and any value outside 0..360 is pinned to the nearer
    // end.
    const float h = std::clamp(hueDegrees / 360.0f, 0.0f, 1.0f);
    const float l0 = dark ? 0.18f : 0.92f;
    ToneSet tones;
    tones.surface = hslColor(h, 0.5f * saturation, l0);
    if (contrastRatio(tones.surface, window) < 3.0f)
        tones.surface = ensureContrast(window, tones.surface, 3.0f);
    tones.onSurface = ensureContrast(tones.surface, text, 4.5f);
    tones.solid = ensureContrast(window, hslColor(h, 0.7f * saturation, dark ? 0.45f : 0.55f), 3.0f);
    tones.surfaceShifted = hslColor(h, 0.5f * saturation, dark ? l0 + 0.03f : l0 - 0.03f);
    // A shifted surface that loses contrast against the window is not corrected; it falls back to
    // the plain surface.
    if (contrastRatio(tones.surfaceShifted, window) < 3.0f)
        tones.surfaceShifted = tones.surface;
    tones.edge = ensureContrast(
        tones.surface, hslColor(h, std::max(0.3f, std::min(1.0f, saturation)), dark ? 0.6f : 0.4f), 3.0f);
    const QColor surfaceHsl = tones.surface.toHsl();
    // Qt returns a hue of -1 for an achromatic colour, so the hue is clamped to 0 here.
    tones.subdued = hslColor(std::max(0.0f, surfaceHsl.hslHueF()), 0.18f * surfaceHsl.hslSaturationF(),
                        0.45f * surfaceHsl.lightnessF() + 0.231f);
    tones.onSubdued = ensureContrast(tones.subdued, text, 3.0f);
    return tones;
}
