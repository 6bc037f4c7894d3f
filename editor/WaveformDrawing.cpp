/*
 * Writes waveform pixels directly into a 32-bit image. blendPixel mixes an opaque colour into one
 * pixel by a coverage fraction. drawVerticalSpan turns a fractional vertical span into per-row
 * coverage: rows covered whole are written solid, and partly covered end rows are blended.
 */
#include "editor/WaveformDrawing.h"

#include <QImage>

#include <algorithm>
#include <cmath>

void blendPixel(QImage &image, int x, int y, int red, int green, int blue, float coverage)
{
    if (coverage <= 0.0f || x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return;
    // Coverage above 1 is clamped, then scaled to 0..255; a coverage of 0.5 gives 127.
    const int a = int(std::min(coverage, 1.0f) * 255.0f);
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    const QRgb old = line[x];
    const int inv = 255 - a;
    const int r = (qRed(old) * inv + a * red) / 255;
    const int g = (qGreen(old) * inv + a * green) / 255;
    const int b = (qBlue(old) * inv + a * blue) / 255;
    // Output alpha is a plus the old alpha times (255 - a), scaled back to 0..255, so an opaque
    // pixel stays at 255.
    const int alpha = (a * 255 + qAlpha(old) * inv) / 255;
    line[x] = qRgba(r, g, b, alpha);
}

void drawVerticalSpan(QImage &image, int x, int red, int green, int blue, int clipTop, int clipBottom,
                      double y0, double y1)
{
    double low = std::max(std::min(y0, y1), double(clipTop));
    double high = std::min(std::max(y0, y1), double(clipBottom));
    if (!(high > low) || x < 0 || x >= image.width())
        return;
    // Example: low 2.3 and high 5.6 give first 2, last 6, fullFirst 3 and fullLast 5. Rows 3 and 4
    // are written solid, row 2 is blended at 0.7 and row 5 at 0.6.
    const int first = int(std::floor(low));
    const int last = int(std::ceil(high));
    // Rows covered whole take the colour as it is (what a blend at coverage 1 gives).
    const int fullFirst = int(std::ceil(low));
    const int fullLast = int(std::floor(high));
    const QRgb solid = qRgba(red, green, blue, 255);
    for (int y = first; y < last; ++y) {
        if (y >= fullFirst && y + 1 <= fullLast) {
            // The solid write bypasses blendPixel, so it checks the row bounds itself.
            if (y >= 0 && y < image.height())
                reinterpret_cast<QRgb *>(image.scanLine(y))[x] = solid;
            continue;
        }
        // Coverage is the overlap of the span with the row [y, y+1).
        const double coverage = std::min(high, double(y + 1)) - std::max(low, double(y));
        if (coverage > 0.0)
            blendPixel(image, x, y, red, green, blue, float(coverage));
    }
}
