#pragma once

#include <QColor>

// Seven related colours of one hue, made readable against a window colour and a text colour.
struct ToneSet {
    QColor surface;
    QColor onSurface;
    QColor solid;
    QColor surfaceShifted;
    QColor edge;
    QColor subdued;
    QColor onSubdued;
};

// Colours of the hue (degrees, clamped to 0..360 as 0..1) for a dark or a light window.
ToneSet makeToneSet(const QColor &window, const QColor &text, bool dark, float hueDegrees,
                    float saturation);
