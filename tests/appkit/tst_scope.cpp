/*
 * Exercises UnifiedAudioScope without showing it. Tests push float samples into each channel's
 * ring, then call refresh(), which drains the rings and draws into the backing image. They then
 * read pixels or channel fields directly. Wave mode scrolls one column per sample across stacked
 * lanes, Spectrum mode feeds each channel's ResonatorBank and writes spectrogram columns, and
 * Level mode draws RMS, peak and hold meters. The last tests cover switching modes through the
 * button group and the context menu, reset(), and stopping refresh while hidden.
 */
#include "common/TestMain.h"
#include "appkit/UnifiedAudioScope.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QMenu>
#include <QtTest>
#include <cmath>
#include <vector>

namespace {

// The sine is computed in double and only stored as float.
std::vector<float> sine(double frequency, float amplitude, int count, double rate = 44100.0)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = amplitude * float(std::sin(6.283185307179586 * frequency * i / rate));
    return samples;
}

// A scope sized for drawing without showing it.
void prepare(UnifiedAudioScope &scope, int width, int height, int mode, int channels = 1)
{
    // clear() runs last so that the image is rebuilt for the new size, mode and channel count.
    scope.resize(width, height);
    scope.setMode(mode);
    scope.setChannelCount(channels);
    scope.clear();
}

// Returns the rows, top to bottom, whose pixel in column x equals colour exactly; it is used to
// find where a trace crosses one column.
QList<int> columnRows(const QImage &image, int x, QRgb colour)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(x, y) == colour)
            rows << y;
    }
    return rows;
}

} // namespace

class TestScope : public QObject {
    Q_OBJECT
private slots:
    void construction();
    void channelColours_data();
    void channelColours();
    void sampleRing_data();
    void sampleRing();
    void pushIgnoresBadInput();
    void wavePoint_data();
    void wavePoint();
    void waveJoinsAndScrolls();
    void spectrumColours_data();
    void spectrumColours();
    void spectrumBrightestBand_data();
    void spectrumBrightestBand();
    void spectrogramScrolls();
    void levelColours_data();
    void levelColours();
    void levelPeakAndHold();
    void meterLayout_data();
    void meterLayout();
    void modesAndMenu();
    void resetAndHiddenRefresh();
};

void TestScope::construction()
{
    UnifiedAudioScope scope;
    QCOMPARE(scope.mode(), int(UnifiedAudioScope::Wave));
    QCOMPARE(scope.channelCount(), 1);
    QCOMPARE(scope.sampleRate(), 44100);
    QVERIFY(!scope.isModeBarVisible());
    QVERIFY(!scope.isCapturing());
    QVERIFY(scope.isRefreshing());
    QCOMPARE(scope.sizeHint(), QSize(320, 180));
    QCOMPARE(scope.minimumSizeHint(), QSize(160, 90));
    QCOMPARE(scope.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    scope.resize(200, 100);
    scope.clear();
    QCOMPARE(scope.backingImage().size(), QSize(200, 100));
    // The centre line of the one lane.
    QCOMPARE(QColor(scope.backingImage().pixel(10, 50)), QColor(40, 40, 40));
    // Away from the centre line the cleared image is black.
    QCOMPARE(QColor(scope.backingImage().pixel(10, 10)), QColor(0, 0, 0));

    scope.setModeBarVisible(true);
    scope.clear();
    // With the mode bar shown, the 100-row widget leaves only 78 rows for drawing, so the bar
    // takes 22.
    QCOMPARE(scope.backingImage().size(), QSize(200, 78));
    scope.resize(4, 4);
    scope.clear();
    // A 4×4 widget still gets a 16×16 image; the image does not shrink below that.
    QCOMPARE(scope.backingImage().size(), QSize(16, 16));

    scope.setChannelCount(0);
    // A channel count of 0 is raised to one channel.
    QCOMPARE(scope.channelCount(), 1);
    QCOMPARE(int(scope.channels().size()), 1);

    // Turning capture on without a device does nothing.
    scope.setLiveCapture(true);
    QVERIFY(!scope.isCapturing());

    // This only works if the constructor is invokable through the meta-object, and the cast
    // confirms the type of the object created.
    QObject *created = UnifiedAudioScope::staticMetaObject.newInstance();
    QVERIFY(qobject_cast<UnifiedAudioScope *>(created));
    delete created;
}

void TestScope::channelColours_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("hues");
    // Hues are spread evenly from 75 to 165: three channels step by 45, and four step by (165 −
    // 75) / 3 = 30.
    QTest::newRow("two") << 2 << QList<int>{75, 165};
    QTest::newRow("three") << 3 << QList<int>{75, 120, 165};
    QTest::newRow("four") << 4 << QList<int>{75, 105, 135, 165};
}

void TestScope::channelColours()
{
    QFETCH(int, count);
    QFETCH(QList<int>, hues);
    UnifiedAudioScope scope;
    // A single channel gets plain green rather than a hue taken from the spread.
    QCOMPARE(scope.channels().front().colour, QColor(0, 220, 0));
    scope.setChannelCount(count);
    QCOMPARE(int(scope.channels().size()), count);
    for (int c = 0; c < count; ++c) {
        const QColor colour = scope.channels()[size_t(c)].colour;
        QCOMPARE(colour.hsvHue(), hues.at(c));
        QCOMPARE(colour.hsvSaturation(), 220);
        QCOMPARE(colour.value(), 220);
    }
}

void TestScope::sampleRing_data()
{
    QTest::addColumn<QList<int>>("pushes");
    QTest::addColumn<int>("available");
    QTest::addColumn<float>("oldest");
    QTest::newRow("one block") << QList<int>{100} << 100 << 0.0f;
    QTest::newRow("two blocks") << QList<int>{100, 50} << 150 << 0.0f;
    // The ring keeps capacity − 1 = 16383 samples. Of the 20000 pushed, the oldest 3617 are
    // dropped, so the oldest value left is 3617.
    QTest::newRow("block larger than the ring") << QList<int>{20000} << 16383 << float(20000 - 16383);
    // 17000 samples are pushed across the two blocks, so 617 are dropped and 617 is the oldest
    // left.
    QTest::newRow("overflow across blocks") << QList<int>{16000, 1000} << 16383 << float(17000 - 16383);
    QTest::newRow("exactly full") << QList<int>{16383} << 16383 << 0.0f;
    // One sample past the limit drops only the first value, so 1 becomes the oldest.
    QTest::newRow("one more than fits") << QList<int>{16384} << 16383 << 1.0f;
}

void TestScope::sampleRing()
{
    QFETCH(QList<int>, pushes);
    QFETCH(int, available);
    QFETCH(float, oldest);
    ScopeSampleRing ring;
    QCOMPARE(ring.capacity, 16384);
    float next = 0.0f;
    for (int count : pushes) {
        std::vector<float> block(static_cast<size_t>(count));
        for (float &v : block)
            v = next++;
        // push() reports success even when it has to overwrite the oldest samples.
        QVERIFY(ring.push(block.data(), count));
    }
    QCOMPARE(ring.available(), available);
    std::vector<float> out(20000);
    QCOMPARE(ring.drain(out.data(), int(out.size())), available);
    QCOMPARE(out[0], oldest);
    QCOMPARE(out[size_t(available - 1)], next - 1.0f);
    QCOMPARE(ring.available(), 0);
    // A push of zero samples or from a null pointer is refused and returns false.
    QVERIFY(!ring.push(out.data(), 0));
    QVERIFY(!ring.push(nullptr, 5));
}

void TestScope::pushIgnoresBadInput()
{
    UnifiedAudioScope scope;
    scope.setChannelCount(2);
    const float samples[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // Channel 2 is past the last of the two channels, and -1 is negative. A zero count and null
    // data are also rejected, so none of these four calls reaches either ring.
    scope.pushSamples(2, samples, 4);
    scope.pushSamples(-1, samples, 4);
    scope.pushSamples(0, samples, 0);
    scope.pushSamples(1, nullptr, 4);
    QCOMPARE(scope.channels()[0].ring->available(), 0);
    QCOMPARE(scope.channels()[1].ring->available(), 0);
    scope.pushSamples(1, samples, 4);
    QCOMPARE(scope.channels()[1].ring->available(), 4);
}

void TestScope::wavePoint_data()
{
    // Lane height 60: half-height 29, centre row 30; positive samples go up.
    QTest::addColumn<float>("sample");
    QTest::addColumn<int>("row");
    QTest::newRow("full scale up") << 1.0f << 1;
    QTest::newRow("clamped above") << 2.0f << 1;
    QTest::newRow("silence") << 0.0f << 30;
    // 30 − 0.5 × 29 = 15.5, which lands on row 16.
    QTest::newRow("half") << 0.5f << 16;
    QTest::newRow("full scale down") << -1.0f << 59;
    QTest::newRow("clamped below") << -5.0f << 59;
}

void TestScope::wavePoint()
{
    QFETCH(float, sample);
    QFETCH(int, row);
    UnifiedAudioScope scope;
    prepare(scope, 100, 60, UnifiedAudioScope::Wave);
    scope.pushSamples(0, &sample, 1);
    // The single sample lands in the rightmost column, 99, and column 98 stays empty because there
    // is no earlier sample to join.
    scope.refresh();
    QVERIFY(scope.hasShownLevels());
    const QRgb trace = QColor(0, 220, 0).rgb();
    QCOMPARE(columnRows(scope.backingImage(), 99, trace), QList<int>{row});
    QCOMPARE(columnRows(scope.backingImage(), 98, trace), QList<int>{});
}

void TestScope::waveJoinsAndScrolls()
{
    UnifiedAudioScope scope;
    prepare(scope, 100, 120, UnifiedAudioScope::Wave, 2);
    // Two lanes of 60 rows; channel 1's centre is row 90.
    const float left[3] = {1.0f, 0.0f, -1.0f};
    const float right[1] = {1.0f};
    scope.pushSamples(0, left, 3);
    scope.pushSamples(1, right, 1);
    scope.refresh();
    const QImage &image = scope.backingImage();
    const QRgb first = scope.channels()[0].colour.rgb();
    const QRgb second = scope.channels()[1].colour.rgb();
    // Three samples fill columns 97..99; the first, 1.0, sits at row 1.
    QCOMPARE(columnRows(image, 97, first), QList<int>{1});
    // The next points join the previous ones with vertical runs.
    QList<int> run;
    // The second sample, 0.0, is at row 30, so column 98 runs from just below the previous point
    // down to it.
    for (int y = 2; y <= 30; ++y)
        run << y;
    QCOMPARE(columnRows(image, 98, first), run);
    run.clear();
    // The third sample, -1.0, is at row 59, so column 99 runs from row 31 to 59.
    for (int y = 31; y <= 59; ++y)
        run << y;
    QCOMPARE(columnRows(image, 99, first), run);
    // Channel 1 brought one sample: drawn in its lane at the first column of the block.
    QCOMPARE(columnRows(image, 97, second), QList<int>{61});
    QCOMPARE(columnRows(image, 99, second), QList<int>{});

    // The picture moves left by the samples drawn.
    const float more[10] = {};
    // Ten more samples push the old trace 10 columns to the left, so the point that was in column
    // 97 is now in 87.
    scope.pushSamples(0, more, 10);
    scope.refresh();
    QCOMPARE(columnRows(scope.backingImage(), 87, first), QList<int>{1});

    // A block wider than the image replaces the whole picture, centre lines included.
    const std::vector<float> wide(250, 0.0f);
    scope.pushSamples(0, wide.data(), int(wide.size()));
    scope.refresh();
    // Zero samples draw the trace at row 30, the centre of lane 0, so column 0 shows the trace and
    // no grey centre line.
    QCOMPARE(columnRows(scope.backingImage(), 0, first), QList<int>{30});
    QCOMPARE(columnRows(scope.backingImage(), 0, QColor(40, 40, 40).rgb()), QList<int>{});
}

void TestScope::spectrumColours_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("silence") << 0.0 << QColor(0, 0, 0);
    QTest::newRow("quarter") << 0.25 << QColor(0, 0, 180);
    QTest::newRow("half") << 0.5 << QColor(0, 255, 255);
    QTest::newRow("three quarters") << 0.75 << QColor(255, 255, 0);
    QTest::newRow("full") << 1.0 << QColor(255, 255, 255);
    // An eighth gives blue 90, half the quarter's 180, so the first stretch of the ramp is linear
    // from black to blue.
    QTest::newRow("eighth") << 0.125 << QColor(0, 0, 90);
}

void TestScope::spectrumColours()
{
    QFETCH(double, level);
    QFETCH(QColor, colour);
    QCOMPARE(QColor(UnifiedAudioScope::spectrumColour(level)), colour);
}

void TestScope::spectrumBrightestBand_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("44.1 kHz") << 44100;
    QTest::newRow("48 kHz") << 48000;
}

void TestScope::spectrumBrightestBand()
{
    QFETCH(int, rate);
    UnifiedAudioScope scope;
    prepare(scope, 1024, 256, UnifiedAudioScope::Spectrum);
    scope.setSampleRate(rate);
    // One spectrogram image per channel, sized to half the widget width (512 for 1024) and 256
    // rows, plus a bank at the scope's sample rate.
    scope.setupSpectrum();
    QCOMPARE(scope.spectrogramImages().size(), 1);
    QCOMPARE(scope.spectrogramImages().front().size(), QSize(512, 256));
    QVERIFY(scope.channels()[0].bank);
    QCOMPARE(scope.channels()[0].bank->config.sampleRate, double(rate));

    const std::vector<float> tone = sine(1000.0, 1.0f, 8192, rate);
    scope.pushSamples(0, tone.data(), int(tone.size()));
    scope.refresh();
    const ResonatorBank &bank = *scope.channels()[0].bank;
    quint64 brightest = 0;
    for (quint64 b = 1; b < bank.bandCount(); ++b) {
        if (bank.power(b) > bank.power(brightest))
            brightest = b;
    }
    QVERIFY(std::fabs(std::log(bank.frequencies[brightest] / 1000.0)) < std::log(1.03));
    const QImage &spectrogram = scope.spectrogramImages().front();
    // Rows run from the highest band at the top, so band b is drawn at row 255 − b.
    const int row = 255 - int(brightest);
    // Band power 0.25 is about -6 dB: bright, in the upper part of the ramp.
    const QColor bright(spectrogram.pixel(0, row));
    QVERIFY2(bright.red() == 255 && bright.green() == 255, qPrintable(bright.name()));
    // Far from the tone the bands stay dark.
    QVERIFY(QColor(spectrogram.pixel(0, 255)).red() < 255);
    // One refresh wrote exactly one spectrogram column.
    QCOMPARE(scope.channels()[0].spectrogramColumnsWritten, quint64(1));
    // The first column lands at the right edge: two pixels wide at 1024 pixels.
    const int y = int((row + 0.5) * scope.backingImage().height() / 256);
    QCOMPARE(QColor(scope.backingImage().pixel(1023, y)), bright);
    // Column 1021 stays black because the single column fills only x = 1022 and 1023.
    QCOMPARE(QColor(scope.backingImage().pixel(1021, y)), QColor(0, 0, 0));
}

void TestScope::spectrogramScrolls()
{
    UnifiedAudioScope scope;
    prepare(scope, 1024, 64, UnifiedAudioScope::Spectrum);
    const std::vector<float> quiet(64, 0.0f);
    const std::vector<float> tone = sine(1000.0, 1.0f, 441);
    // Each refresh adds one column, so after 512 quiet refreshes and 40 tone refreshes the counter
    // reaches 552.
    for (int column = 0; column < 512; ++column) {
        scope.pushSamples(0, quiet.data(), int(quiet.size()));
        scope.refresh();
    }
    for (int column = 0; column < 40; ++column) {
        scope.pushSamples(0, tone.data(), int(tone.size()));
        scope.refresh();
    }
    QCOMPARE(scope.channels()[0].spectrogramColumn, 552);
    // Oldest at the left, newest (the tone) at the right.
    auto columnLit = [&](int x) {
        for (int y = 0; y < scope.backingImage().height(); ++y) {
            if (QColor(scope.backingImage().pixel(x, y)) != QColor(0, 0, 0))
                return true;
        }
        return false;
    };
    QVERIFY(!columnLit(5));
    // At two pixels per column the 40 tone columns start at x = 944, so 940 falls just before them
    // and must still be dark.
    QVERIFY(!columnLit(1024 - 2 * 40 - 4));
    QVERIFY(columnLit(1023));
    // 948 lies inside the tone region, two columns after it starts.
    QVERIFY(columnLit(1024 - 2 * 38));

    // Leaving the mode drops the analysers and the images.
    scope.setMode(UnifiedAudioScope::Wave);
    QVERIFY(!scope.channels()[0].bank);
    QVERIFY(scope.spectrogramImages().isEmpty());
}

void TestScope::levelColours_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("zero") << 0.0f << QColor(0, 81, 0);
    QTest::newRow("half") << 0.5f << QColor(253, 220, 0);
    QTest::newRow("full") << 1.0f << QColor(248, 89, 0);
    QTest::newRow("quarter") << 0.25f << QColor(126, 150, 0);
}

void TestScope::levelColours()
{
    QFETCH(float, value);
    QFETCH(QColor, colour);
    QCOMPARE(UnifiedAudioScope::levelColour(value), colour);
}

void TestScope::levelPeakAndHold()
{
    UnifiedAudioScope scope;
    prepare(scope, 40, 200, UnifiedAudioScope::Level);
    std::vector<float> burst(256);
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = (i % 2) ? -1.0f : 1.0f;
    scope.pushSamples(0, burst.data(), int(burst.size()));
    scope.refresh();
    const ScopeChannel &channel = scope.channels()[0];
    // The peak may end slightly below 1, but the hold must capture exactly 1.
    QVERIFY(channel.peak > 0.95f && channel.peak <= 1.0f);
    QCOMPARE(channel.hold, 1.0f);
    // rms of a full-scale square block, smoothed against 0: (1 - 0.9^2) x 1.
    QVERIFY(std::fabs(channel.rms - 0.19f) < 1e-4f);
    // The meter shows the peak bar from the top of the tall meter.
    QCOMPARE(scope.backingImage().pixel(10, 190), UnifiedAudioScope::levelColour(channel.rms).rgb());
    // Higher up, row 50 is inside the peak bar, which is drawn in the peak's level colour darkened
    // by 250.
    QCOMPARE(scope.backingImage().pixel(10, 50),
             UnifiedAudioScope::levelColour(channel.peak).darker(250).rgb());

    // Without new samples the peak falls at 0.5 per second; the hold waits 500 ms and then
    // drops by holdDecay - 1, with holdDecay raised to the power 1.1 at every refresh.
    QTest::qWait(600);
    for (int step = 0; step < 2; ++step) {
        const float hold = channel.hold;
        const float decay = channel.holdDecay;
        scope.refresh();
        QCOMPARE(channel.hold, std::max(hold - (decay - 1.0f), 0.0f));
        QCOMPARE(channel.holdDecay, std::pow(decay, 1.1f));
    }
    // This bound holds when holdDecay starts at 1.002: the two refreshes then drop the hold by
    // 0.002 and by 1.002^1.1 − 1 ≈ 0.0022.
    QVERIFY(channel.hold <= 1.0f - 0.002f - (std::pow(1.002f, 1.1f) - 1.0f));
    // At least 0.6 s at 0.5 per second lowers the peak from 1 by at least 0.3.
    QVERIFY(channel.peak <= 1.0f - 0.6f * 0.5f + 1e-3f);
    QVERIFY(channel.peak >= 0.0f);
    QVERIFY(channel.hold > channel.peak);
    // A hold of 1.0 maps to row 0, and 0.5 maps to row 100.
    const int holdRow = int((1.0f - channel.hold) * 200.0f);
    QCOMPARE(scope.backingImage().pixel(10, holdRow), UnifiedAudioScope::levelColour(channel.hold).rgb());
}

void TestScope::meterLayout_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QList<QRect>>("meters");
    // A tall widget places the meters side by side: each is 40 / 2 − 1 = 19 pixels wide, with a
    // 1-pixel gap.
    QTest::newRow("tall: side by side") << QSize(40, 200) << 2
                                        << QList<QRect>{QRect(0, 0, 19, 200), QRect(20, 0, 19, 200)};
    // A wide widget stacks the meters instead, each 19 pixels high.
    QTest::newRow("wide: stacked") << QSize(200, 40) << 2
                                   << QList<QRect>{QRect(0, 0, 200, 19), QRect(0, 20, 200, 19)};
    // Eight channels in 16 pixels would get only 2 pixels each. Instead the pitch is held at 4 (a
    // 3-pixel meter plus its gap), and only the first two meters are checked.
    QTest::newRow("at least four pixels") << QSize(16, 200) << 8
                                          << QList<QRect>{QRect(0, 0, 3, 200), QRect(4, 0, 3, 200)};
}

void TestScope::meterLayout()
{
    QFETCH(QSize, size);
    QFETCH(int, channels);
    QFETCH(QList<QRect>, meters);
    UnifiedAudioScope scope;
    prepare(scope, size.width(), size.height(), UnifiedAudioScope::Level, channels);
    const float silence[8] = {};
    for (int c = 0; c < channels; ++c)
        scope.pushSamples(c, silence, 8);
    scope.refresh();
    const QImage &image = scope.backingImage();
    const QColor meter(34, 34, 34);
    for (const QRect &r : meters) {
        QCOMPARE(QColor(image.pixel(r.topLeft())), meter);
        QCOMPARE(QColor(image.pixel(r.bottomRight())), meter);
        // The pixel after each meter is the gap.
        const QPoint gap = size.width() <= size.height() ? QPoint(r.right() + 1, r.top())
                                                         : QPoint(r.left(), r.bottom() + 1);
        QCOMPARE(QColor(image.pixel(gap)), QColor(0, 0, 0));
    }
}

void TestScope::modesAndMenu()
{
    UnifiedAudioScope scope;
    // Each mode has its own refresh interval: 50 ms for Wave, 200 ms for Spectrum and 75 ms for
    // Level.
    QCOMPARE(scope.refreshInterval(), 50);
    auto *group = scope.findChild<QButtonGroup *>();
    QVERIFY(group);
    // Button ids follow the mode order, so id 1 is Spectrum.
    QCOMPARE(group->button(1)->text(), QStringLiteral("Spectrum"));
    group->button(1)->click();
    QCOMPARE(scope.mode(), int(UnifiedAudioScope::Spectrum));
    QCOMPARE(scope.refreshInterval(), 200);
    scope.setMode(UnifiedAudioScope::Level);
    QVERIFY(group->button(2)->isChecked());
    QCOMPARE(scope.refreshInterval(), 75);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown mode"));
    // An unknown mode logs a warning and leaves the current mode unchanged.
    scope.setMode(7);
    QCOMPARE(scope.mode(), int(UnifiedAudioScope::Level));

    // The menu is created without a parent, so the unique_ptr owns it and deletes it.
    std::unique_ptr<QMenu> menu(scope.createContextMenu(nullptr));
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->text(), QStringLiteral("Waveform"));
    QCOMPARE(actions[0]->toolTip(), QStringLiteral("Scrolling oscilloscope showing signal amplitude over time"));
    QCOMPARE(actions[1]->toolTip(), QStringLiteral("Scrolling spectrogram showing frequency content over time"));
    QCOMPARE(actions[2]->toolTip(), QStringLiteral("VU meter showing RMS and peak signal level"));
    // The checked action follows the current mode. Triggering another action switches the mode and
    // also checks the matching button.
    QVERIFY(actions[2]->isChecked());
    QVERIFY(!actions[0]->isChecked());
    actions[0]->trigger();
    QCOMPARE(scope.mode(), int(UnifiedAudioScope::Wave));
    QVERIFY(group->button(0)->isChecked());
}

void TestScope::resetAndHiddenRefresh()
{
    QWidget window;
    window.resize(300, 200);
    auto *scope = new UnifiedAudioScope(&window);
    scope->resize(200, 100);
    scope->setMode(UnifiedAudioScope::Level);
    window.show();
    // The hide check below needs a scope inside a real window that has been exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const float loud[4] = {1.0f, -1.0f, 1.0f, -1.0f};
    scope->pushSamples(0, loud, 4);
    scope->refresh();
    QVERIFY(scope->hasShownLevels());
    scope->pushSamples(0, loud, 4);
    // reset() drops the pending samples and clears the peak, the hold, the peak timer and the
    // shown-levels flag.
    scope->reset();
    QCOMPARE(scope->channels()[0].ring->available(), 0);
    QCOMPARE(scope->channels()[0].peak, 0.0f);
    QCOMPARE(scope->channels()[0].hold, 0.0f);
    QVERIFY(!scope->channels()[0].peakTimer.isValid());
    QVERIFY(!scope->hasShownLevels());

    // A hidden scope inside a window stops refreshing until it is shown again.
    scope->hide();
    // Hiding stops refresh only after some delay, hence the wait with a timeout; showing the scope
    // again restarts refresh at once.
    QTRY_VERIFY_WITH_TIMEOUT(!scope->isRefreshing(), 5000);
    scope->show();
    QVERIFY(scope->isRefreshing());
}

VANTOR_TEST_MAIN(TestScope)
#include "tst_scope.moc"
