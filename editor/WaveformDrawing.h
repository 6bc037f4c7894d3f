#pragma once

class QImage;

// Pixel helpers of the waveform picture (32-bit ARGB images).

// Blends an opaque colour into one pixel with a coverage of 0..1; nothing outside the image or
// for a coverage of 0 or less.
void blendPixel(QImage &image, int x, int y, int red, int green, int blue, float coverage);

// Blends a vertical span from y0 to y1 (either order, fractional) clipped to clipTop..clipBottom
// into column x; partly covered end rows get their fractional coverage.
void drawVerticalSpan(QImage &image, int x, int red, int green, int blue, int clipTop, int clipBottom,
                      double y0, double y1);
