/*
 * Converts a video frame to a QImage by three routes, tried in order: a copy of the mapped pixels
 * when the pixel format has a matching image format, decoding for JPEG frames, and otherwise
 * QVideoFrame::toImage. Each failure is logged and returns a placeholder picture naming the
 * problem, so a caller always gets an image.
 */
#include "karaoke/app/playback/FrameConverter.h"

#include <QDebug>
#include <QPainter>
#include <QVideoFrameFormat>

QImage FrameConverter::toImage(const QVideoFrame &frame)
{
    // map needs a non-const frame, so a local copy is mapped while the parameter stays const.
    QVideoFrame copy(frame);
    if (!copy.map(QVideoFrame::ReadOnly)) {
        qDebug() << "FrameConverter: could not map frame";
        return placeholder(frame.size(), QStringLiteral("Could not map image"));
    }
    const QVideoFrameFormat::PixelFormat pixelFormat = copy.pixelFormat();
    const QImage::Format imageFormat = QVideoFrameFormat::imageFormatFromPixelFormat(pixelFormat);
    if (imageFormat != QImage::Format_Invalid) {
        // The wrapping image only points into the mapped bytes, so it is deep-copied before unmap
        // releases them.
        const QImage wrapped(copy.bits(0), copy.width(), copy.height(), copy.bytesPerLine(0), imageFormat);
        QImage image = wrapped.copy();
        copy.unmap();
        return image;
    }
    if (pixelFormat == QVideoFrameFormat::Format_Jpeg) {
        // The mapped bytes hold the compressed data, whose length is mappedBytes rather than
        // anything derived from the frame's width and height.
        const QImage image = QImage::fromData(copy.bits(0), copy.mappedBytes(0));
        copy.unmap();
        if (image.isNull()) {
            qDebug() << "FrameConverter: JPEG decoding error";
            return placeholder(frame.size(), QStringLiteral("JPEG decoding error"));
        }
        return image;
    }
    copy.unmap();
    const QImage image = frame.toImage();
    if (image.isNull()) {
        const QString name = formatName(int(pixelFormat));
        qDebug() << "FrameConverter: Qt conversion failed for" << name;
        return placeholder(frame.size(), QStringLiteral("Format conversion error: %1").arg(name));
    }
    return image;
}

QImage FrameConverter::placeholder(QSize size, const QString &text)
{
    if (size.isEmpty())
        size = QSize(320, 240);
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(Qt::darkGray);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font;
    font.setPointSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::red);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

QString FrameConverter::formatName(int pixelFormat)
{
    static const char *const names[] = {
        "Invalid", "ARGB8888", "ARGB8888_Premultiplied", "XRGB8888", "BGRA8888",
        "BGRA8888_Premultiplied", "BGRX8888", "ABGR8888", "XBGR8888", "RGBA8888", "RGBX8888",
        "AYUV", "AYUV_Premultiplied", "YUV420P", "YUV422P", "YV12", "UYVY", "YUYV", "NV12",
        "NV21", "IMC1", "IMC2", "IMC3", "IMC4", "Y8", "Y16", "P010", "P016",
        "SamplerExternalOES", "Jpeg", "SamplerRect", "YUV420P10",
    };
    // The format's int value indexes the table; a negative value or one past its end gets the
    // fallback name.
    if (pixelFormat < 0 || pixelFormat >= int(std::size(names)))
        return QStringLiteral("Unknown Format");
    return QString::fromLatin1(names[pixelFormat]);
}
