#pragma once

#include "karaoke/app/playback/FrameWorker.h"

#include <QImage>
#include <QRectF>
#include <QVideoFrame>
#include <QWidget>

class QVideoSink;

// The video surface of a round: paints the frames of its own video sink fitted into the widget
// and fills the letterbox bars with a blurred, tinted copy of the frame. Frames are converted,
// fitted and laid on their letterbox on the video threads (the newest frame first, stale ones
// dropped), into a picture of the widget's device-pixel size in the format the window paints
// fastest; a paint only copies the last picture made. Invalid frames are ignored, so the last
// picture stays (black before the first). Between videos it shows a still picture (a song's
// background) and ignores frames until the next video. Each video picture shown also ticks the
// round's frame tick (FrameTick), so the views over it repaint in the picture's paint pass.
// Main thread only.
class VideoWidget : public QWidget {
    Q_OBJECT
public:
    explicit VideoWidget(QWidget *parent = nullptr);

    QVideoSink *videoSink = nullptr;
    bool fillLetterbox = true;

    // Where the picture is drawn; empty before the first picture.
    QRectF target() const { return targetRect; }

    // Shows the picture (black when null) and ignores frames until showVideo().
    void showPicture(const QImage &picture);
    // Black until the first frame of the next video.
    void showVideo();

    // A picture as the widget shows it in an area of that size (device-independent pixels) at
    // that device-pixel ratio: the whole area, opaque, the source fitted with its aspect kept
    // over the letterbox (the tinted thumbnail stretched, or black). Any thread.
    struct Fitted {
        QImage canvas;
        // Where the source lies on the canvas, device-independent pixels.
        QRectF placed;
        QSize source;
    };
    static Fitted fit(const QImage &source, QSize area, qreal ratio = 1.0, bool letterbox = true);
    // Where a picture of that size is drawn in an area of that size.
    static QRectF fittedRect(QSizeF source, QSizeF area);

public slots:
    void onVideoFrameChanged(const QVideoFrame &frame);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateTarget();
    // Fits the last frame, or the still picture, to the widget's size on a video thread.
    void prepare();
    void showFitted(const Fitted &fitted);

    // The last frame received and the still picture: fitted again after a resize.
    QVideoFrame frame;
    QImage still;
    // The size of the frame or picture shown and what is drawn: a canvas made for the widget's
    // size, or, until one comes, a picture stretched into `targetRect` from its `shownPart`.
    QSize sourceSize;
    QImage shown;
    QRectF shownPart;
    bool acceptFrames = true;
    QRectF targetRect;
    FrameWorker<Fitted> worker;
};
