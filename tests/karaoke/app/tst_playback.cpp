#include "karaoke/app/playback/AspectLabel.h"
#include "karaoke/app/playback/FrameConverter.h"
#include "karaoke/app/playback/FrameWorker.h"
#include "karaoke/app/playback/MediaPlayer.h"
#include "karaoke/app/playback/MediaPreview.h"
#include "karaoke/app/playback/UnifiedVideoPreview.h"
#include "karaoke/app/playback/VideoWidget.h"
#include "karaoke/app/toast/NoticeStack.h"

#include "common/LogCatcher.h"
#include "common/TestMain.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSemaphore>
#include <QStackedWidget>
#include <QTimer>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QThreadPool>
#include <QtTest>

namespace {

// A video frame holding the picture, in the pixel format matching its image format.
QVideoFrame frameOf(const QImage &picture, QImage::Format format = QImage::Format_ARGB32)
{
    const QImage image = picture.convertToFormat(format);
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::pixelFormatFromImageFormat(format)));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int y = 0; y < image.height(); ++y)
        memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y),
               size_t(std::min<qsizetype>(image.bytesPerLine(), frame.bytesPerLine(0))));
    frame.unmap();
    return frame;
}

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A picture with a red band on its left 200 columns, the rest green.
QImage banded(QSize size)
{
    QImage image = solid(size, QColor(0, 200, 0));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < 200; ++x)
            image.setPixelColor(x, y, QColor(220, 0, 0));
    return image;
}

bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Rows of the column whose pixels are close to the colour.
QList<int> rowsOf(const QImage &image, int x, QColor colour)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (near(image.pixelColor(x, y), colour))
            rows << y;
    return rows;
}

// Whether any pixel looks like the placeholder's dark grey or red text.
bool hasPlaceholderPixels(const QImage &image)
{
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) {
            const QColor c = image.pixelColor(x, y);
            if (near(c, QColor(Qt::darkGray), 4) || (c.red() > 200 && c.green() < 40 && c.blue() < 40))
                return true;
        }
    return false;
}

// Picks the context-menu entry with that text once the menu is open (none: closes it).
void pickFromNextMenu(const QString &text)
{
    QTimer::singleShot(0, [text] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) {
            pickFromNextMenu(text);
            return;
        }
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        QTest::keyClick(menu, Qt::Key_Escape);
    });
}

} // namespace

class TestPlayback : public QObject {
    Q_OBJECT
private slots:
    void rgbaFrameKeepsPixels();
    void yuvFrameConverts();
    void invalidFrameGivesPlaceholder();
    void formatNames_data();
    void formatNames();
    void testPattern_data();
    void testPattern();
    void aspectModes();
    void videoWidgetFitsFrames();
    void videoWidgetPicturesAtDevicePixels_data();
    void videoWidgetPicturesAtDevicePixels();
    void videoWidgetIgnoresInvalidFrames();
    void videoWidgetShowsPictureBetweenVideos();
    void videoWidgetConvertsOffTheWindowThread();
    void videoWidgetPaintsEachExposedPart();
    void workerResultsNeverReachAGoneOwner();
    void videoWidgetPaintsPlayingVideo();
    void aspectLabel();
    void previewShowsTrackError();
    void previewPrefersVideo();
    void previewBackgroundAndFinish();
};

void TestPlayback::rgbaFrameKeepsPixels()
{
    QImage expected(16, 8, QImage::Format_RGBA8888);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            expected.setPixelColor(x, y, QColor(x * 15, y * 30, 255 - x * 10, 200));
    QImage image;
    {
        QVideoFrame frame = frameOf(expected, QImage::Format_RGBA8888);
        QCOMPARE(frame.pixelFormat(), QVideoFrameFormat::Format_RGBA8888);
        image = FrameConverter::toImage(frame);
    }
    // The frame is gone; the picture is a copy of its own.
    QCOMPARE(image.format(), QImage::Format_RGBA8888);
    QCOMPARE(image, expected);
}

void TestPlayback::yuvFrameConverts()
{
    QVideoFrame frame(QVideoFrameFormat(QSize(64, 48), QVideoFrameFormat::Format_YUV420P));
    QVERIFY(frame.map(QVideoFrame::WriteOnly));
    // Red in BT.601: Y 81, U 90, V 240.
    memset(frame.bits(0), 81, size_t(frame.bytesPerLine(0)) * 48);
    memset(frame.bits(1), 90, size_t(frame.bytesPerLine(1)) * 24);
    memset(frame.bits(2), 240, size_t(frame.bytesPerLine(2)) * 24);
    frame.unmap();
    const QImage image = FrameConverter::toImage(frame);
    QCOMPARE(image.size(), QSize(64, 48));
    const QColor c = image.pixelColor(32, 24);
    QVERIFY2(c.red() > 180 && c.green() < 60 && c.blue() < 60, qPrintable(c.name()));
}

void TestPlayback::invalidFrameGivesPlaceholder()
{
    vantor::test::LogCatcher log;
    const QImage image = FrameConverter::toImage(QVideoFrame());
    QCOMPARE(image.size(), QSize(320, 240));
    QCOMPARE(image.format(), QImage::Format_RGBA8888);
    QCOMPARE(image.pixelColor(2, 2), QColor(Qt::darkGray));
    QVERIFY(log.contains(QStringLiteral("FrameConverter: could not map frame")));
    // The red text sits in the middle.
    bool red = false;
    for (int x = 0; x < 320 && !red; ++x)
        for (int y = 100; y < 140 && !red; ++y)
            red = image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).green() < 60;
    QVERIFY(red);
    QCOMPARE(FrameConverter::placeholder(QSize(50, 40), QStringLiteral("x")).size(), QSize(50, 40));
}

void TestPlayback::formatNames_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "Invalid";
    QTest::newRow("13") << 13 << "YUV420P";
    QTest::newRow("24") << 24 << "Y8";
    QTest::newRow("29") << 29 << "Jpeg";
    QTest::newRow("31") << 31 << "YUV420P10";
    QTest::newRow("40") << 40 << "Unknown Format";
    QTest::newRow("-1") << -1 << "Unknown Format";
}

void TestPlayback::formatNames()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    QCOMPARE(FrameConverter::formatName(format), name);
}

void TestPlayback::testPattern_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("barWidth");
    QTest::newRow("800 x 600") << QSize(800, 600) << 0 << 114;
    QTest::newRow("1280 x 720") << QSize(1280, 720) << 160 << 137;
}

void TestPlayback::testPattern()
{
    QFETCH(QSize, size);
    QFETCH(int, left);
    QFETCH(int, barWidth);
    UnifiedVideoPreview preview;
    preview.resize(size);
    const QImage image = preview.grab().toImage();
    QCOMPARE(image.size(), size);
    const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    const int y = size.height() / 2;
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(image.pixelColor(left + i * barWidth + barWidth / 2, y), bars[i]);
        QCOMPARE(image.pixelColor(left + i * barWidth + 2, y), bars[i]);
        QCOMPARE(image.pixelColor(left + (i + 1) * barWidth - 2, y), bars[i]);
    }
    const int right = left + 7 * barWidth;
    const int boxRight = size.width() - left;
    for (int x = right + 1; x < boxRight; ++x)
        QCOMPARE(image.pixelColor(x, y), QColor(Qt::black));
    if (left > 0) {
        QCOMPARE(image.pixelColor(left / 2, y), QColor(Qt::black));
        QCOMPARE(image.pixelColor(size.width() - left / 2, y), QColor(Qt::black));
    }
}

void TestPlayback::aspectModes()
{
    UnifiedVideoPreview preview;
    preview.resize(800, 600);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(preview.aspectMode(), int(UnifiedVideoPreview::KeepAspect));
    preview.onVideoFrameChanged(frameOf(banded(QSize(1920, 1080))));
    preview.onVideoFrameChanged(QVideoFrame()); // ignored
    const QColor red(220, 0, 0), green(0, 200, 0);
    // The frame is converted away from the window thread and shows once it is done.
    QTRY_VERIFY_WITH_TIMEOUT(!rowsOf(preview.grab().toImage(), 400, green).isEmpty(), 10000);

    // Keep aspect: 800 x 450 from y = 75, black bars.
    QImage image = preview.grab().toImage();
    QCOMPARE(rowsOf(image, 400, green).first(), 75);
    QCOMPARE(rowsOf(image, 400, green).last(), 524);
    QCOMPARE(image.pixelColor(400, 40), QColor(Qt::black));
    QVERIFY(near(image.pixelColor(40, 300), red));

    // Crop: 1066 x 600 from x = -133, so the red band (0..111) lies outside but for 110 - 133.
    pickFromNextMenu(QStringLiteral("Crop"));
    QContextMenuEvent crop(QContextMenuEvent::Mouse, QPoint(10, 10), preview.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&preview, &crop);
    QCOMPARE(preview.aspectMode(), int(UnifiedVideoPreview::Crop));
    image = preview.grab().toImage();
    QVERIFY(near(image.pixelColor(0, 300), green));
    QVERIFY(near(image.pixelColor(400, 2), green));
    QVERIFY(near(image.pixelColor(400, 597), green));

    // Stretch: the whole widget, the band 83 px wide.
    pickFromNextMenu(QStringLiteral("Stretch"));
    QApplication::sendEvent(&preview, &crop);
    QCOMPARE(preview.aspectMode(), int(UnifiedVideoPreview::Stretch));
    image = preview.grab().toImage();
    QVERIFY(near(image.pixelColor(40, 2), red));
    QVERIFY(near(image.pixelColor(40, 597), red));
    QVERIFY(near(image.pixelColor(90, 300), green));

    // A menu left without a pick changes nothing.
    pickFromNextMenu(QString());
    QApplication::sendEvent(&preview, &crop);
    QCOMPARE(preview.aspectMode(), int(UnifiedVideoPreview::Stretch));
    QCOMPARE(preview.sizeHint(), QSize(640, 360));
    QCOMPARE(preview.minimumSizeHint(), QSize(160, 90));
}

void TestPlayback::videoWidgetFitsFrames()
{
    VideoWidget widget;
    widget.resize(800, 600);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    const QColor green(0, 200, 0), blue(0, 0, 230);

    widget.videoSink->setVideoFrame(frameOf(solid(QSize(1920, 1080), green)));
    QTRY_VERIFY(near(widget.grab().toImage().pixelColor(400, 300), green));
    QImage image = widget.grab().toImage();
    const QList<int> rows = rowsOf(image, 400, green);
    QCOMPARE(rows.first(), 75);
    QCOMPARE(rows.last(), 524);
    QCOMPARE(rows.size(), 450);
    QCOMPARE(widget.target(), QRectF(0, 75, 800, 450));
    // The bars hold the frame darkened by the tint, not black and not the frame.
    for (int y : {5, 40, 70, 530, 560, 595}) {
        const QColor bar = image.pixelColor(400, y);
        QVERIFY2(!near(bar, green) && bar != QColor(Qt::black) && bar.green() > bar.red(), qPrintable(bar.name()));
    }

    // A 4:3 frame next fills the widget, no resize needed.
    widget.videoSink->setVideoFrame(frameOf(solid(QSize(640, 480), blue)));
    QTRY_VERIFY(near(widget.grab().toImage().pixelColor(400, 10), blue));
    image = widget.grab().toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(799, 0), QPoint(0, 599), QPoint(799, 599), QPoint(400, 300)})
        QVERIFY2(near(image.pixelColor(p), blue), qPrintable(image.pixelColor(p).name()));
    QCOMPARE(widget.target(), QRectF(0, 0, 800, 600));

    // A portrait frame: bars left and right.
    widget.videoSink->setVideoFrame(frameOf(solid(QSize(300, 600), green)));
    QTRY_COMPARE(widget.target(), QRectF(250, 0, 300, 600));
    image = widget.grab().toImage();
    QVERIFY(near(image.pixelColor(400, 300), green));
    QVERIFY(!near(image.pixelColor(100, 300), green));
}

void TestPlayback::videoWidgetPicturesAtDevicePixels_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QRectF>("placed");
    QTest::newRow("wide, bars above and below") << QSize(1920, 1080) << QSize(800, 600) << 1.0 << QRectF(0, 75, 800, 450);
    QTest::newRow("wide on a 2x screen") << QSize(1920, 1080) << QSize(800, 600) << 2.0 << QRectF(0, 75, 800, 450);
    QTest::newRow("filling, 1.5x") << QSize(640, 480) << QSize(800, 600) << 1.5 << QRectF(0, 0, 800, 600);
    QTest::newRow("portrait on a 2x screen") << QSize(300, 600) << QSize(800, 600) << 2.0 << QRectF(250, 0, 300, 600);
    // Bars a pixel apart in size: the second one still reaches the edge.
    QTest::newRow("odd height") << QSize(1000, 500) << QSize(801, 601) << 1.0 << QRectF(0, 100.25, 801, 400.5);
    QTest::newRow("odd width") << QSize(500, 1000) << QSize(601, 801) << 1.0 << QRectF(100.25, 0, 400.5, 801);
    QTest::newRow("odd height, 2x") << QSize(1000, 500) << QSize(801, 601) << 2.0 << QRectF(0, 100.25, 801, 400.5);
}

// What the video threads hand the window: an opaque picture of the whole area in device
// pixels, ready to be copied, the frame fitted on its tinted letterbox (or black bars).
void TestPlayback::videoWidgetPicturesAtDevicePixels()
{
    QFETCH(QSize, source);
    QFETCH(QSize, area);
    QFETCH(double, ratio);
    QFETCH(QRectF, placed);
    const QColor green(0, 200, 0);
    for (const bool letterbox : {true, false}) {
        const VideoWidget::Fitted fitted = VideoWidget::fit(solid(source, green), area, ratio, letterbox);
        QCOMPARE(fitted.canvas.format(), QImage::Format_RGB32);
        QCOMPARE(fitted.canvas.size(), (QSizeF(area) * ratio).toSize());
        QCOMPARE(fitted.canvas.devicePixelRatio(), ratio);
        QCOMPARE(fitted.canvas.deviceIndependentSize(), QSizeF(area));
        QCOMPARE(fitted.placed, placed);
        QCOMPARE(fitted.source, source);
        const QRect inside = QRectF(placed.topLeft() * ratio, placed.size() * ratio).toRect().adjusted(1, 1, -2, -2);
        for (QPoint p : {inside.topLeft(), inside.topRight(), inside.bottomLeft(), inside.bottomRight(), inside.center()})
            QVERIFY2(near(fitted.canvas.pixelColor(p), green), qPrintable(fitted.canvas.pixelColor(p).name()));
        // A pixel in the middle of each bar.
        QList<QPoint> bars;
        if (placed.top() > 0)
            bars << QPoint(inside.center().x(), int(placed.top() * ratio / 2))
                 << QPoint(inside.center().x(), int((placed.bottom() + area.height()) * ratio / 2));
        if (placed.left() > 0)
            bars << QPoint(int(placed.left() * ratio / 2), inside.center().y())
                 << QPoint(int((placed.right() + area.width()) * ratio / 2), inside.center().y());
        for (QPoint p : bars) {
            const QColor bar = fitted.canvas.pixelColor(p);
            if (letterbox)
                QVERIFY2(!near(bar, green) && bar != QColor(Qt::black) && bar.green() > bar.red(), qPrintable(bar.name()));
            else
                QCOMPARE(bar, QColor(Qt::black));
        }
        // Every pixel of the far edge in a bar is the bar's own colour, not what the memory held:
        // a blue picture fitted just before leaves its pixels there if a bar falls short.
        VideoWidget::fit(solid(source, QColor(0, 0, 220)), area, ratio, letterbox);
        const VideoWidget::Fitted again = VideoWidget::fit(solid(source, green), area, ratio, letterbox);
        const QImage &canvas = again.canvas;
        QList<QPoint> edge;
        if (placed.top() > 0)
            for (int x = 0; x < canvas.width(); x += 7)
                edge << QPoint(x, canvas.height() - 1) << QPoint(x, 0);
        if (placed.left() > 0)
            for (int y = 0; y < canvas.height(); y += 7)
                edge << QPoint(canvas.width() - 1, y) << QPoint(0, y);
        for (QPoint p : std::as_const(edge)) {
            const QColor bar = canvas.pixelColor(p);
            if (letterbox)
                QVERIFY2(bar != QColor(Qt::black) && bar.green() > bar.blue() && bar.green() > bar.red(),
                         qPrintable(QStringLiteral("%1 at %2, %3").arg(bar.name()).arg(p.x()).arg(p.y())));
            else
                QCOMPARE(bar, QColor(Qt::black));
        }
    }
    // Nothing to fit: no picture.
    QVERIFY(VideoWidget::fit(QImage(), area, ratio).canvas.isNull());
    QVERIFY(VideoWidget::fit(solid(source, green), QSize(), ratio).canvas.isNull());
}

void TestPlayback::videoWidgetIgnoresInvalidFrames()
{
    VideoWidget widget;
    widget.resize(800, 600);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // Before the first frame: black, no placeholder.
    widget.videoSink->setVideoFrame(QVideoFrame());
    QCoreApplication::processEvents();
    QImage image = widget.grab().toImage();
    QVERIFY(!hasPlaceholderPixels(image));
    QCOMPARE(image.pixelColor(400, 300), QColor(Qt::black));

    const QColor green(0, 200, 0);
    widget.videoSink->setVideoFrame(frameOf(solid(QSize(1920, 1080), green)));
    QTRY_VERIFY(near(widget.grab().toImage().pixelColor(400, 300), green));
    const QImage shown = widget.grab().toImage();

    // An invalid frame, as a stopping player sends: the last picture stays.
    QSignalSpy frames(widget.videoSink, &QVideoSink::videoFrameChanged);
    widget.videoSink->setVideoFrame(QVideoFrame());
    QCOMPARE(frames.size(), 1);
    QCoreApplication::processEvents();
    image = widget.grab().toImage();
    QVERIFY(!hasPlaceholderPixels(image));
    QCOMPARE(image, shown);
}

// A round without video shows its background: frames still arriving from the video before
// must not cover it, and the next video starts from black.
void TestPlayback::videoWidgetShowsPictureBetweenVideos()
{
    VideoWidget widget;
    widget.resize(800, 600);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    const QColor green(0, 200, 0);
    const QColor red(220, 20, 20);
    widget.videoSink->setVideoFrame(frameOf(solid(QSize(640, 480), green)));
    QTRY_VERIFY(near(widget.grab().toImage().pixelColor(400, 300), green));

    widget.showPicture(solid(QSize(400, 300), red));
    QVERIFY(near(widget.grab().toImage().pixelColor(400, 300), red));
    widget.videoSink->setVideoFrame(frameOf(solid(QSize(640, 480), green)));
    QCoreApplication::processEvents();
    QVERIFY(near(widget.grab().toImage().pixelColor(400, 300), red));

    widget.showPicture(QImage());
    QCOMPARE(widget.grab().toImage().pixelColor(400, 300), QColor(Qt::black));

    widget.showVideo();
    QCOMPARE(widget.grab().toImage().pixelColor(400, 300), QColor(Qt::black));
    widget.videoSink->setVideoFrame(frameOf(solid(QSize(640, 480), green)));
    QTRY_VERIFY(near(widget.grab().toImage().pixelColor(400, 300), green));
}

// A repaint of parts of the picture (the views over it asking for their own rectangles) shows
// the picture in each part and touches nothing else.
void TestPlayback::videoWidgetPaintsEachExposedPart()
{
    VideoWidget widget;
    widget.resize(800, 600);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    const QColor green(0, 200, 0);
    const QColor magenta(255, 0, 255);
    widget.videoSink->setVideoFrame(frameOf(solid(QSize(640, 480), green)));
    QTRY_VERIFY(near(widget.grab().toImage().pixelColor(400, 300), green));

    const QRect top(0, 40, 800, 120), bottom(100, 500, 300, 60), corner(760, 560, 40, 40);
    const QRegion parts = QRegion(top) | bottom | corner;
    QCOMPARE(parts.rectCount(), 3);
    QImage painted(widget.size(), QImage::Format_RGB32);
    painted.fill(magenta);
    // The region's top left is drawn at the offset given.
    widget.render(&painted, parts.boundingRect().topLeft(), parts);
    int wrong = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x) {
            const QColor expected = parts.contains(QPoint(x, y)) ? green : magenta;
            wrong += !near(painted.pixelColor(x, y), expected);
        }
    QCOMPARE(wrong, 0);
}

// The window thread only draws pictures made elsewhere: with the video threads held up, a new
// frame, paints and resizes leave the last picture on screen until they are free again.
void TestPlayback::videoWidgetConvertsOffTheWindowThread()
{
    VideoWidget widget;
    widget.resize(800, 600);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    const QColor green(0, 200, 0), blue(0, 0, 230);
    widget.videoSink->setVideoFrame(frameOf(solid(QSize(1920, 1080), green)));
    QTRY_VERIFY(near(widget.grab().toImage().pixelColor(400, 300), green));
    QTRY_COMPARE(widget.target(), QRectF(0, 75, 800, 450));

    QSemaphore gate;
    QSemaphore holding;
    QThreadPool &threads = FrameWorkerThreads::threads();
    const int count = threads.maxThreadCount();
    for (int i = 0; i < count; ++i)
        threads.start([&] {
            holding.release();
            gate.acquire();
        });
    QVERIFY(holding.tryAcquire(count, 30000));
    widget.videoSink->setVideoFrame(frameOf(solid(QSize(640, 480), blue)));
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        widget.repaint();
    }
    QImage image = widget.grab().toImage();
    QVERIFY2(near(image.pixelColor(400, 300), green), qPrintable(image.pixelColor(400, 300).name()));
    QCOMPARE(widget.target(), QRectF(0, 75, 800, 450));
    // A resize stretches the picture it has at once, quickly, and asks for a new fitting.
    widget.resize(400, 300);
    QCoreApplication::processEvents();
    image = widget.grab().toImage();
    QCOMPARE(image.size(), QSize(400, 300));
    QVERIFY2(near(image.pixelColor(200, 150), green), qPrintable(image.pixelColor(200, 150).name()));
    QCOMPARE(widget.target(), QRectF(0, 37.5, 400, 225));

    gate.release(count);
    QTRY_VERIFY(near(widget.grab().toImage().pixelColor(200, 150), blue));
    QTRY_COMPARE(widget.target(), QRectF(0, 0, 400, 300));
    image = widget.grab().toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(399, 0), QPoint(0, 299), QPoint(399, 299)})
        QVERIFY2(near(image.pixelColor(p), blue), qPrintable(image.pixelColor(p).name()));
}

// Views go while their last picture is still being made (a page changes, the window closes):
// the picture made then is never handed to the view that went, nor to anything after it.
void TestPlayback::workerResultsNeverReachAGoneOwner()
{
    struct View : QObject {
        explicit View(int *handed) : worker(this, [handed](const int &) { ++*handed; }) {}
        FrameWorker<int> worker;
    };
    int handed = 0;
    QAtomicInt made = 0;
    for (int i = 0; i < 3000; ++i) {
        auto *view = new View(&handed);
        view->worker.post([&made] {
            made.fetchAndAddRelaxed(1);
            return 1;
        });
        // Every few rounds the view stays until its picture came back; the others go at once,
        // while their job may be ending.
        if (i % 50 == 0) {
            // More than were waited for: a gone view's picture was handed over.
            (void)QTest::qWaitFor([&] { return handed >= i / 50 + 1; }, 20000);
            QCOMPARE(handed, i / 50 + 1);
        }
        delete view;
        QCoreApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents();
    QCOMPARE(handed, 60);
    QVERIFY(made.loadRelaxed() >= 60);
}

// A real video played into the widget: its colour fills the fitted area, the letterbox bars
// hold its tinted copy.
void TestPlayback::videoWidgetPaintsPlayingVideo()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("solid.avi"));
    QProcess gst;
    gst.start(QStringLiteral("gst-launch-1.0"),
              {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("pattern=solid-color"),
               QStringLiteral("foreground-color=0xff2080d0"), QStringLiteral("num-buffers=90"), QStringLiteral("!"),
               QStringLiteral("video/x-raw,format=I420,width=1280,height=720,framerate=30/1"), QStringLiteral("!"),
               QStringLiteral("avenc_mpeg4"), QStringLiteral("bitrate=2000000"), QStringLiteral("!"),
               QStringLiteral("avimux"), QStringLiteral("!"), QStringLiteral("filesink"),
               QStringLiteral("location=") + path});
    if (!gst.waitForStarted(30000))
        QSKIP("gst-launch-1.0 is not installed: no video to play");
    QVERIFY(gst.waitForFinished(120000));
    QVERIFY2(gst.exitCode() == 0 && QFileInfo(path).size() > 0, gst.readAllStandardError().constData());

    VideoWidget widget;
    widget.resize(800, 600);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    MediaPlayer player(true, false);
    player.setVideoSink(widget.videoSink);
    player.prepare(QUrl::fromLocalFile(path));
    player.play();
    const QColor colour(0x20, 0x80, 0xd0);
    QTRY_VERIFY_WITH_TIMEOUT(near(widget.grab().toImage().pixelColor(400, 300), colour, 16), 60000);
    QCOMPARE(widget.target(), QRectF(0, 75, 800, 450));
    const QImage image = widget.grab().toImage();
    for (int y : {76, 200, 300, 400, 523})
        for (int x : {1, 400, 798})
            QVERIFY2(near(image.pixelColor(x, y), colour, 16), qPrintable(QStringLiteral("%1,%2 %3").arg(x).arg(y).arg(image.pixelColor(x, y).name())));
    // The bars: the video's colour darkened by the tint.
    for (int y : {10, 60, 540, 590}) {
        const QColor bar = image.pixelColor(400, y);
        QVERIFY2(!near(bar, colour, 16) && bar.blue() > bar.red() && bar.blue() > 8, qPrintable(bar.name()));
    }
    player.stop();
    QVERIFY(player.settle());
    player.setVideoSink(nullptr);
    QVERIFY(player.settle());
}

void TestPlayback::aspectLabel()
{
    AspectLabel label;
    label.resize(200, 120);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QCOMPARE(label.heightForWidth(500), 120);
    QVERIFY(label.scaledPixmap().isNull());
    QCOMPARE(label.minimumSize(), QSize(1, 1));

    label.setPixmap(QPixmap::fromImage(solid(QSize(400, 100), Qt::red)));
    QCOMPARE(label.heightForWidth(200), 50);
    QCOMPARE(label.heightForWidth(333), 83);
    QCOMPARE(label.sizeHint(), QSize(200, 50));
    QCOMPARE(label.pixmap().size(), QSize(200, 50));
    label.resize(100, 100);
    QCOMPARE(label.pixmap().size(), QSize(100, 25));

    // A copy made at the fitted size elsewhere is shown as it is; one of another size is not.
    const QImage source = solid(QSize(400, 100), Qt::red);
    label.setImage(source, solid(QSize(100, 25), Qt::green));
    QCOMPARE(label.pixmap().size(), QSize(100, 25));
    QCOMPARE(label.pixmap().toImage().pixelColor(50, 12), QColor(Qt::green));
    label.setImage(source, solid(QSize(60, 15), Qt::green));
    QCOMPARE(label.pixmap().size(), QSize(100, 25));
    QCOMPARE(label.pixmap().toImage().pixelColor(50, 12), QColor(Qt::red));
    // A picture that could not be read scales to nothing, quietly.
    {
        vantor::test::LogCatcher log;
        QVERIFY(AspectLabel::smoothlyScaled(QImage(), AspectLabel::fittedSize(QSize(), QSize(100, 100))).isNull());
        QVERIFY2(log.messages().isEmpty(), qPrintable(log.messages().join(u'|')));
    }
    // The copy fits no more after a resize: the source is scaled again.
    label.setImage(source, solid(QSize(100, 25), Qt::green));
    label.resize(200, 200);
    QCOMPARE(label.pixmap().size(), QSize(200, 50));
    QCOMPARE(label.pixmap().toImage().pixelColor(100, 25), QColor(Qt::red));
}

namespace {

QSharedPointer<Track> playableTrack(const QTemporaryDir &dir, bool video, bool background)
{
    auto track = QSharedPointer<Track>::create();
    track->title = QStringLiteral("Preview");
    track->valid = true;
    track->audioUrl = QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.wav")));
    track->videoReadable = video;
    track->videoUrl = QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.mp4")));
    track->backgroundReadable = background;
    track->background_path = dir.filePath(QStringLiteral("background.png"));
    solid(QSize(64, 48), QColor(10, 20, 200)).save(track->background_path);
    return track;
}

} // namespace

void TestPlayback::previewShowsTrackError()
{
    MediaPreview preview;
    auto *stack = preview.findChild<QStackedWidget *>();
    QVERIFY(stack);
    QCOMPARE(stack->currentIndex(), 0);
    auto titleShown = [&preview] {
        auto *title = preview.findChild<QLabel *>(QStringLiteral("noticeTitle"));
        return title && title->isVisibleTo(&preview) ? title->text() : QString();
    };
    QTRY_COMPARE(titleShown(), QStringLiteral("Preview Area"));

    auto track = QSharedPointer<Track>::create();
    track->title = QStringLiteral("Broken");
    track->setError(QStringLiteral("Audio file missing"));
    vantor::test::LogCatcher log;
    preview.preview(track);
    QCOMPARE(stack->currentIndex(), 0);
    QTRY_COMPARE(titleShown(), QStringLiteral("Audio file missing"));
    QVERIFY(log.contains(QStringLiteral("had error")));

    preview.showMessage(QString());
    QCOMPARE(stack->currentIndex(), 1);
    preview.showMessage(QStringLiteral("Hello"));
    QCOMPARE(stack->currentIndex(), 0);
}

void TestPlayback::previewPrefersVideo()
{
    QTemporaryDir dir;
    MediaPreview preview;
    preview.resize(400, 300);
    preview.show();
    preview.preview(playableTrack(dir, true, true));
    auto *stack = preview.findChild<QStackedWidget *>();
    QCOMPARE(stack->currentIndex(), 1);
    auto *video = preview.findChild<UnifiedVideoPreview *>();
    QVERIFY(video);
    QVERIFY(video->isVisibleTo(&preview));
    auto *label = preview.findChild<AspectLabel *>();
    QVERIFY(!label->isVisibleTo(&preview));
    QVERIFY(label->pixmap().isNull());

    // The same preview widget serves the next video.
    preview.preview(playableTrack(dir, true, false));
    QCOMPARE(preview.findChildren<UnifiedVideoPreview *>().size(), 1);

    // A background still being read when a video preview follows never shows over the video.
    preview.preview(playableTrack(dir, false, true));
    preview.preview(playableTrack(dir, true, false));
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::processEvents();
    QVERIFY(!label->isVisibleTo(&preview));
    QVERIFY(label->pixmap().isNull());
    preview.stop();
}

void TestPlayback::previewBackgroundAndFinish()
{
    QTemporaryDir dir;
    MediaPreview preview;
    preview.resize(400, 300);
    preview.show();
    preview.preview(playableTrack(dir, false, true));
    auto *label = preview.findChild<AspectLabel *>();
    QVERIFY(label->isVisibleTo(&preview));
    // The picture is read on a worker and shows once it is read.
    QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap().isNull(), 10000);
    QCOMPARE(label->pixmap().toImage().pixelColor(label->pixmap().rect().center()), QColor(10, 20, 200));
    QVERIFY(!preview.findChild<UnifiedVideoPreview *>());

    QSignalSpy finished(&preview, &MediaPreview::finished);
    preview.finish(false);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // Stopped: a later finish() emits nothing, and the notice says so.
    preview.finish();
    QCOMPARE(finished.size(), 1);
    auto *stack = preview.findChild<QStackedWidget *>();
    QCOMPARE(stack->currentIndex(), 0);
    preview.stop();
    preview.finish();
    QCOMPARE(finished.size(), 1);
}

VANTOR_TEST_MAIN(TestPlayback)
#include "tst_playback.moc"
