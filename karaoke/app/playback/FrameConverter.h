#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QVideoFrame>

// Turns a video frame into a picture: copies the pixels when an image format matches, decodes
// JPEG frames, and otherwise uses Qt's conversion. Never fails: a frame that cannot be
// converted gives a readable placeholder picture. Stateless; any thread.
class FrameConverter {
public:
    static QImage toImage(const QVideoFrame &frame);
    // Dark grey picture of the size (320 x 240 when empty) with the text in red.
    static QImage placeholder(QSize size, const QString &text);
    // Name of a video pixel format, "Unknown Format" outside the known values.
    static QString formatName(int pixelFormat);
};
