#pragma once

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QVideoFrame>
#include <QWidget>

class QVideoSink;

// The video surface of a round: paints the frames of its own video sink fitted into the widget
// and fills the letterbox bars with a blurred, tinted copy of the frame. A frame is converted
// once, at the first paint after it arrived; invalid frames are ignored, so the last picture
// stays (black before the first). Between videos it shows a still picture (a song's
// background) and ignores frames until the next video. Main thread only.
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

public slots:
    void onVideoFrameChanged(const QVideoFrame &frame);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateTarget();

    QVideoFrame frame;
    QImage image;
    QPixmap pixmap;
    bool frameConverted = true;
    bool acceptFrames = true;
    QRectF targetRect;
};
