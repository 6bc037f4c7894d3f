#pragma once

#include "karaoke/app/playback/FrameWorker.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QVideoFrame>
#include <QWidget>

class MediaPlayer;
class QVideoSink;

// The video view of the library page's preview: paints the frames of an attached player in
// one of three fitting modes (keep aspect, stretch, crop; chosen from the context menu) and a
// colour-bar test picture while it has no frame. Main thread only; frames are turned into
// pictures on a worker thread, the newest frame first, so the window never converts one.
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
    void renderTestPattern();

    QImage image;
    QPixmap testPattern;
    QColor backgroundColour = Qt::black;
    int mode = KeepAspect;
    QVideoSink *videoSink = nullptr;
    bool ownsSink = false;
    // Converts the frames on the video threads, the newest first.
    FrameWorker<QImage> worker;
};
