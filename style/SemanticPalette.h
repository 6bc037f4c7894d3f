#pragma once

#include "style/ToneSet.h"

#include <QColor>
#include <QList>
#include <QPalette>
#include <array>
#include <memory>

// Colours derived from the application palette and the accent: tone sets for fixed hues and
// for the accent, and twelve colours readable on the text-entry background. Each style
// application publishes one in a process-wide registry keyed by the accent. The registry is
// written on the GUI thread; readers may call from any thread (they take the read lock).
struct SemanticPalette {
    std::array<ToneSet, 9> toneSets;
    std::array<QColor, 12> onBaseColors;
    bool dark = true;
    QColor window;
    QColor accent;

    static std::shared_ptr<SemanticPalette> fromPalette(const QPalette &palette, const QColor &accent,
                                                        bool dark);
    static void publish(const QColor &accent, const std::shared_ptr<SemanticPalette> &palette);

    // The last published palette, or none.
    static std::shared_ptr<SemanticPalette> current();
    // The palette published for the accent (compared as opaque RGB), or none.
    static std::shared_ptr<SemanticPalette> forAccent(const QColor &accent);
    // The accents (opaque RGB) that have a palette, in ascending order.
    static QList<QRgb> publishedAccents();
};
