#pragma once

#include "karaoke/app/playback/FrameWorker.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QVideoFrame>
#include <QWidget>

class MediaPlayer;
class QPainter;
class QVideoSink;

// The video view of the library page's preview: paints the frames of an attached player in
// one of three fitting modes (keep aspect, stretch, crop; chosen from the context menu) and a
// colour-bar test picture while it has no frame. Main thread only; frames are turned into
// pictures on the video threads, the newest frame first, and laid out there at the widget's
// device-pixel size in its fitting mode, so a paint only copies a finished picture (until a
// resize or another mode is laid out anew, it fits the last picture itself).
class UnifiedVideoPreview : public QWidget {
    Q_OBJECT
public:
    enum AspectMode { KeepAspect = 0, Stretch = 1, Crop = 2 };

    explicit UnifiedVideoPreview(QWidget *parent = nullptr);
    ~UnifiedVideoPreview() override;

    // Makes this preview's own sink the player's video sink.
    void setPlayer(MediaPlayer &player);
    int aspectMode() const { return mode; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void onVideoFrameChanged(const QVideoFrame &frame);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // A frame converted and laid out for an area and mode.
    struct Picture {
        QImage image;
        QImage canvas;
        int mode = KeepAspect;
        quint64 serial = 0;
    };
    void renderTestPattern();
    // Lays the last picture out again for the current size and mode.
    void relayout();
    void showPicture(const Picture &picture);
    // Draws the image fitted into the area as the mode asks.
    static void drawFitted(QPainter &painter, const QRect &area, const QImage &image, int mode);
    static Picture layOut(QImage image, QSize area, qreal ratio, int mode, QColor background, quint64 serial);

    QImage image;
    // `image` laid out for `canvasMode` at the widget's size.
    QImage canvas;
    int canvasMode = KeepAspect;
    // Counts the frames received; the serial of the one shown.
    quint64 frames = 0;
    quint64 shownSerial = 0;
    QPixmap testPattern;
    QColor backgroundColour = Qt::black;
    int mode = KeepAspect;
    QVideoSink *videoSink = nullptr;
    bool ownsSink = false;
    // Converts the frames on the video threads, the newest first.
    FrameWorker<Picture> worker;
};
