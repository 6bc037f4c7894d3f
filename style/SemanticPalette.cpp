/*
 * Builds a SemanticPalette from an application palette and an accent, and keeps the published ones
 * in a process-wide map guarded by one read-write lock. fromPalette fills nine tone sets from a
 * hue table and overrides two of them. It then pushes twelve source colours to 4.5:1 contrast
 * against the text-entry background. publish writes the map entry and the current pointer under
 * the write lock. Readers copy a shared pointer under the read lock, so a palette they hold
 * outlives its replacement.
 */
#include "style/SemanticPalette.h"

#include "appkit/Utilities.h"
#include "style/ColorMath.h"

#include <QMap>
#include <QReadWriteLock>
#include <algorithm>

namespace {

// Guards both paletteRegistry and currentPalette; every access in this file takes it, writers
// exclusively.
QReadWriteLock paletteRegistryLock;
// Keyed by QColor::rgb(), which drops alpha, so accents that differ only in alpha share one entry.
QMap<QRgb, std::shared_ptr<SemanticPalette>> paletteRegistry;
std::shared_ptr<SemanticPalette> currentPalette;

} // namespace

std::shared_ptr<SemanticPalette> SemanticPalette::fromPalette(const QPalette &palette,
                                                              const QColor &accent, bool dark)
{
    auto result = std::make_shared<SemanticPalette>();
    result->window = palette.color(QPalette::Window);
    result->accent = accent;
    result->dark = dark;
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = result->window;
    // Degrees for the hue table; hslColor below takes the hue as a fraction of a turn, hence
    // 240.0f / 360.0f there.
    const float accentHue = accent.hslHueF() * 360.0f;
    const float accentSaturation = accent.hslSaturationF();

    // Index 4 follows the accent and index 6 is the accent at a fifth of its saturation; the other
    // entries are fixed hues.
    const struct {
        float hue;
        float saturation;
    } hues[9] = {{0.0f, 0.8f},   {35.0f, 0.8f},     {120.0f, 0.7f},
                 {210.0f, 0.7f}, {accentHue, accentSaturation},
                 {55.0f, 0.8f},  {accentHue, 0.2f * accentSaturation},
                 {240.0f, 0.4f}, {0.0f, 0.8f}};
    auto &tones = result->toneSets;
    for (int i = 0; i < 9; ++i)
        tones[i] = makeToneSet(window, text, dark, hues[i].hue, hues[i].saturation);
    // In dark mode only, tone 7's surfaces become a dark, low-saturation blue. Its text and edge
    // are then re-derived against that surface to keep 4.5:1 and 3:1.
    if (dark) {
        tones[7].surface = hslColor(240.0f / 360.0f, 0.1f, 0.15f);
        tones[7].surfaceShifted = hslColor(240.0f / 360.0f, 0.1f, 0.18f);
        tones[7].onSurface = ensureContrast(tones[7].surface, text, 4.5f);
        tones[7].edge = ensureContrast(tones[7].surface, tones[7].edge, 3.0f);
    }
    const float dangerLightness = dark ? 0.18f : 0.30f;
    tones[8].surface = hslColor(0.0f, 0.92f, dangerLightness);
    // The shifted danger surface moves away from the background side: lightness 0.18 to 0.22 in
    // dark mode, 0.30 to 0.26 in light mode.
    tones[8].surfaceShifted = hslColor(0.0f, 0.92f, dark ? dangerLightness + 0.04f : dangerLightness - 0.04f);
    tones[8].onSurface = ensureContrast(tones[8].surface, text, 4.5f);

    const QColor base = effectiveBase(palette.color(QPalette::Base), window);
    const LabColor textLab = toLab(text);
    const LabColor accentLab = toLab(accent);
    const LabColor blueEdge = toLab(tones[3].edge);
    // Listed in onBaseColors order. Three entries are made in Lab: the text at half its chroma,
    // the accent 10 L lighter (clamped to 100), and tone 3's edge at 1.3 times its chroma.
    const QColor sources[12] = {
        palette.color(QPalette::Highlight),
        tones[3].edge,
        accent,
        tones[2].edge,
        tones[1].edge,
        tones[6].onSurface,
        blendColors(tones[1].edge, tones[3].edge, 0.5f),
        fromLab(LabColor{textLab.L, textLab.a / 2.0f, textLab.b / 2.0f}, 255),
        tones[0].edge,
        fromLab(LabColor{std::clamp(accentLab.L + 10.0f, 0.0f, 100.0f), accentLab.a, accentLab.b}, 255),
        fromLab(LabColor{blueEdge.L, blueEdge.a * 1.3f, blueEdge.b * 1.3f}, 255),
        tones[0].onSurface,
    };
    for (int i = 0; i < 12; ++i)
        result->onBaseColors[i] = ensureContrast(base, sources[i], 4.5f);
    return result;
}

void SemanticPalette::publish(const QColor &accent, const std::shared_ptr<SemanticPalette> &palette)
{
    QWriteLocker locker(&paletteRegistryLock);
    // insert replaces any earlier palette for the same RGB, and current becomes this palette
    // whatever was published before it.
    paletteRegistry.insert(accent.rgb(), palette);
    currentPalette = palette;
}

std::shared_ptr<SemanticPalette> SemanticPalette::current()
{
    QReadLocker locker(&paletteRegistryLock);
    return currentPalette;
}

std::shared_ptr<SemanticPalette> SemanticPalette::forAccent(const QColor &accent)
{
    QReadLocker locker(&paletteRegistryLock);
    return paletteRegistry.value(accent.rgb());
}

QList<QRgb> SemanticPalette::publishedAccents()
{
    QReadLocker locker(&paletteRegistryLock);
    return paletteRegistry.keys();
}
