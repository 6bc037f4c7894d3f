#pragma once

#include <QColor>
#include <QPalette>
#include <utility>

// Colour arithmetic of the product style, in 32-bit floats: sRGB <-> CIELAB (D65), WCAG 2
// relative luminance and contrast, and moves along the lightness axis to reach a contrast.

struct LabColor {
    float L = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
};

LabColor toLab(const QColor &color);
// QColor::fromHslF(h, s, l, 1) as RGB, each component clamped to 0..1 first.
QColor hslColor(float h, float s, float l);
// Integer RGB colour; alpha is clamped to 0..255.
QColor fromLab(const LabColor &lab, int alpha);
float relativeLuminance(const QColor &color);
// (Lmax + 0.05) / (Lmin + 0.05): 1..21, symmetric.
float contrastRatio(const QColor &first, const QColor &second);
// Bisects L between start and end (a, b and alpha kept) for the value nearest the start that
// still reaches the target against the background. The flag says whether one was found.
std::pair<bool, QColor> searchLightness(const LabColor &lab, int alpha, const QColor &background,
                                        float target, float startLightness, float endLightness);
// The foreground itself when it reaches the target, else the nearest lightness that does,
// else opaque white or black, whichever contrasts more.
QColor ensureContrast(const QColor &background, const QColor &foreground, float target);
// Base composited over the window when Base is translucent.
QColor effectiveBase(const QColor &base, const QColor &window);
// Makes the text roles of one colour group readable on their backgrounds.
void fixPaletteContrast(QPalette &palette, QPalette::ColorGroup group, const QColor &window,
                        float textTarget, float secondaryTarget);
