#include "karaoke/app/playback/UnifiedVideoPreview.h"

#include "karaoke/app/playback/FrameConverter.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include "karaoke/app/playback/MediaPlayer.h"
#include <QMenu>
#include <QPainter>
#include <QVideoSink>

UnifiedVideoPreview::UnifiedVideoPreview(QWidget *parent)
    : QWidget(parent)
    , worker(this, [this](const QImage &converted) {
        image = converted;
        update();
    })
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setStyleSheet(QStringLiteral("background: black;"));
    renderTestPattern();
}

UnifiedVideoPreview::~UnifiedVideoPreview()
{
    if (ownsSink)
        delete videoSink;
}

void UnifiedVideoPreview::setPlayer(MediaPlayer &player)
{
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
    worker.post([frame = next] { return FrameConverter::toImage(frame); });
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
    if (double(w) / h > 4.0 / 3.0)
        w = int(h * 4.0 / 3.0);
    else
        h = int(w / (4.0 / 3.0));
    const QRect box((area.width() - w) / 2, (area.height() - h) / 2, w, h);
    static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    const int barWidth = box.width() / 7;
    for (int i = 0; i < 7; ++i)
        painter.fillRect(QRect(box.x() + i * barWidth, box.y(), barWidth, box.height()), bars[i]);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    painter.end();
    testPattern = pattern;
}

void UnifiedVideoPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColour);
    if (image.isNull()) {
        if (testPattern.isNull() || testPattern.size() != size())
            renderTestPattern();
        if (!testPattern.isNull())
            painter.drawPixmap(0, 0, testPattern);
        return;
    }
    const QRect area = rect();
    if (mode == Stretch) {
        painter.drawImage(area, image);
        return;
    }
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
}

void UnifiedVideoPreview::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    auto *group = new QActionGroup(&menu);
    group->setExclusive(true);
    const QString texts[] = {tr("Keep Aspect"), tr("Stretch"), tr("Crop")};
    for (int i = 0; i < 3; ++i) {
        QAction *action = menu.addAction(texts[i]);
        action->setCheckable(true);
        action->setChecked(i == mode);
        action->setData(i);
        group->addAction(action);
    }
    QAction *picked = menu.exec(event->globalPos());
    if (!picked)
        return;
    mode = picked->data().toInt();
    update();
}
