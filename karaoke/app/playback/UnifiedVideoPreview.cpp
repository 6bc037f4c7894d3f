/*
 * Shows a player's frames in a widget: setPlayer creates one QVideoSink and connects it, each
 * valid frame is numbered and posted to the worker together with the widget's size, ratio, mode
 * and background, and showPicture takes back the finished Picture on the widget's thread. A
 * Picture older than the one shown is dropped, so a slow layout cannot replace a newer frame. A
 * paint copies the canvas only while its mode and size still match the widget; otherwise it fits
 * the stored image itself. With no image it draws a seven-bar test pattern, and resizes and menu
 * changes lay the last image out again.
 */
#include "karaoke/app/playback/UnifiedVideoPreview.h"

#include "karaoke/app/drawing/Painting.h"
#include "karaoke/app/playback/FrameConverter.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include "karaoke/app/playback/MediaPlayer.h"
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QVideoSink>

UnifiedVideoPreview::UnifiedVideoPreview(QWidget *parent)
    : QWidget(parent)
    , worker(this, [this](const Picture &picture) { showPicture(picture); })
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setStyleSheet(QStringLiteral("background: black;"));
    renderTestPattern();
}

UnifiedVideoPreview::~UnifiedVideoPreview()
{
    // ownsSink is set only where setPlayer created the sink.
    if (ownsSink)
        delete videoSink;
}

void UnifiedVideoPreview::setPlayer(MediaPlayer &player)
{
    // Only the first call creates and connects the sink; later calls give the same sink to another
    // player.
    if (!videoSink) {
        videoSink = new QVideoSink(this);
        ownsSink = true;
        connect(videoSink, &QVideoSink::videoFrameChanged, this, &UnifiedVideoPreview::onVideoFrameChanged);
    }
    player.setVideoSink(videoSink);
}

void UnifiedVideoPreview::onVideoFrameChanged(const QVideoFrame &next)
{
    if (!next.isValid())
        return;
    const QSize area = size();
    const qreal ratio = devicePixelRatioF();
    // The serial is taken here, so every posted frame carries a larger serial than any posted
    // before; mode and background are captured by value, so a later change does not reach a job
    // already posted.
    worker.post([frame = next, area, ratio, mode = mode, background = backgroundColour, serial = ++frames] {
        return layOut(FrameConverter::toImage(frame), area, ratio, mode, background, serial);
    });
}

void UnifiedVideoPreview::relayout()
{
    if (image.isNull())
        return;
    // Reuses shownSerial: showPicture accepts the result at an equal serial, but if a newer frame
    // was shown meanwhile the relayout carries a smaller serial and is dropped.
    worker.post([image = image, area = size(), ratio = devicePixelRatioF(), mode = mode, background = backgroundColour,
                 serial = shownSerial] { return layOut(image, area, ratio, mode, background, serial); });
}

void UnifiedVideoPreview::showPicture(const Picture &picture)
{
    // A layout of an older picture, finished after a newer frame came.
    if (picture.image.isNull() || picture.serial < shownSerial)
        return;
    shownSerial = picture.serial;
    image = picture.image;
    canvas = picture.canvas;
    canvasMode = picture.mode;
    update();
}

UnifiedVideoPreview::Picture UnifiedVideoPreview::layOut(QImage image, QSize area, qreal ratio, int mode,
                                                         QColor background, quint64 serial)
{
    Picture picture;
    picture.serial = serial;
    picture.mode = mode;
    picture.image = std::move(image);
    // The canvas stays null here, so paintEvent fits the image itself.
    if (picture.image.isNull() || area.isEmpty())
        return picture;
    // Also replaces a NaN ratio.
    if (!(ratio > 0.0))
        ratio = 1.0;
    // Opaque, in the format of the window's own pixels: the paint is a plain copy.
    picture.canvas = QImage(area * ratio, QImage::Format_RGB32);
    if (picture.canvas.isNull())
        return picture;
    picture.canvas.setDevicePixelRatio(ratio);
    QPainter painter(&picture.canvas);
    painter.fillRect(QRect(QPoint(0, 0), area), background);
    drawFitted(painter, QRect(QPoint(0, 0), area), picture.image, mode);
    return picture;
}

QSize UnifiedVideoPreview::sizeHint() const { return QSize(640, 360); }

QSize UnifiedVideoPreview::minimumSizeHint() const { return QSize(160, 90); }

void UnifiedVideoPreview::renderTestPattern()
{
    const QSize area = size();
    if (area.isEmpty())
        return;
    QPixmap pattern(area);
    pattern.fill(Qt::black);
    QPainter painter(&pattern);
    painter.setRenderHint(QPainter::Antialiasing, true);
    int w = area.width();
    int h = area.height();
    // For 800x400 the ratio 2.0 exceeds 4:3, so w becomes 533 and the box starts at x = 133.
    if (double(w) / h > 4.0 / 3.0)
        w = int(h * 4.0 / 3.0);
    else
        h = int(w / (4.0 / 3.0));
    const QRect box((area.width() - w) / 2, (area.height() - h) / 2, w, h);
    static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    // Integer division can leave up to six pixels unfilled at the box's right edge.
    const int barWidth = box.width() / 7;
    for (int i = 0; i < 7; ++i)
        painter.fillRect(QRect(box.x() + i * barWidth, box.y(), barWidth, box.height()), bars[i]);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    painter.end();
    testPattern = pattern;
}

void UnifiedVideoPreview::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (image.isNull()) {
        painter.fillRect(rect(), backgroundColour);
        if (testPattern.isNull() || testPattern.size() != size())
            renderTestPattern();
        if (!testPattern.isNull())
            painter.drawPixmap(0, 0, testPattern);
        return;
    }
    // After a resize or mode change this check fails until the relayout's canvas arrives, and the
    // image is fitted directly below.
    if (!canvas.isNull() && canvasMode == mode && canvas.deviceIndependentSize() == QSizeF(size())) {
        drawInEachRect(painter, event->region(), [&] { painter.drawImage(QPointF(0, 0), canvas); });
        return;
    }
    painter.fillRect(rect(), backgroundColour);
    drawFitted(painter, rect(), image, mode);
}

void UnifiedVideoPreview::drawFitted(QPainter &painter, const QRect &area, const QImage &image, int mode)
{
    if (mode == Stretch) {
        painter.drawImage(area, image);
        return;
    }
    // A 1920x1080 image (a = 1.78) in a 400x400 area: KeepAspect gives 400x225 at y = 87, while
    // Crop gives 711x400 at x = -155, so its sides fall outside the area.
    const double a = double(image.width()) / image.height();
    const double r = double(area.width()) / area.height();
    int w = 0;
    int h = 0;
    if ((mode == KeepAspect && a <= r) || (mode == Crop && a > r)) {
        h = area.height();
        w = int(h * a);
    } else {
        w = area.width();
        h = int(w / a);
    }
    painter.drawImage(QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h), image);
}

void UnifiedVideoPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    renderTestPattern();
    relayout();
}

void UnifiedVideoPreview::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    // Parented to the menu, the group is deleted with it when this function returns; being
    // exclusive, only one action can be checked at a time.
    auto *group = new QActionGroup(&menu);
    group->setExclusive(true);
    const QString texts[] = {tr("Keep Aspect"), tr("Stretch"), tr("Crop")};
    for (int i = 0; i < 3; ++i) {
        QAction *action = menu.addAction(texts[i]);
        action->setCheckable(true);
        action->setChecked(i == mode);
        // The index matches the AspectMode values, so it can be stored in mode directly.
        action->setData(i);
        group->addAction(action);
    }
    QAction *picked = menu.exec(event->globalPos());
    if (!picked)
        return;
    mode = picked->data().toInt();
    // The repaint fits the image directly, since canvasMode no longer matches; relayout then posts
    // a canvas for the new mode.
    update();
    relayout();
}
