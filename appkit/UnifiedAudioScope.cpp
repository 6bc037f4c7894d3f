/*
 * Draws audio samples in one of three modes, chosen with the mode buttons or the context menu: a
 * scrolling waveform, a scrolling spectrogram fed through one resonator bank per channel, or RMS
 * and peak level meters. Samples reach a per-channel ScopeSampleRing, either from pushSamples or
 * from drainCapture. drainCapture splits the interleaved data of a live AudioInputNode every 50
 * ms. A single-shot refresh timer drains up to maxDrain samples per channel into taken and
 * takenCounts, draws into the backing image, and copies it to the frame pixmap that paintEvent
 * shows. setChannelCount must keep channelList, taken, takenCounts and spectrograms the same
 * length, because every drawing step indexes them together.
 */
#include "appkit/UnifiedAudioScope.h"

#include "appkit/ThisPointerGuard.h"
#include "media/AudioInputNode.h"
#include "media/DeviceManager.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

UnifiedAudioScope::UnifiedAudioScope(QWidget *parent) : QWidget(parent)
{
    ThisPointerGuard guard(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    modeBar = new QWidget(this);
    modeBar->setFixedHeight(22);
    auto *barLayout = new QHBoxLayout(modeBar);
    barLayout->setContentsMargins(2, 1, 2, 1);
    barLayout->setSpacing(2);
    modeButtons = new QButtonGroup(this);
    modeButtons->setExclusive(true);
    const char *labels[] = {"Wave", "Spectrum", "Level"};
    // Button ids are used as mode values, and setMode looks buttons up by mode, so ids 0, 1 and 2
    // must stay equal to Wave, Spectrum and Level.
    for (int id = 0; id < 3; ++id) {
        auto *button = new QPushButton(tr(labels[id]), modeBar);
        button->setCheckable(true);
        button->setFixedHeight(18);
        button->setFocusPolicy(Qt::NoFocus);
        button->setChecked(id == Wave);
        modeButtons->addButton(button, id);
        barLayout->addWidget(button);
    }
    connect(modeButtons, &QButtonGroup::idClicked, this, [this](int id) { setMode(id); });
    layout->addWidget(modeBar);
    // The stretch takes the space under the mode bar, and the plot is painted there by paintEvent,
    // not by a child widget.
    layout->addStretch();
    modeBar->hide();

    setChannelCount(1);

    refreshTimer.setSingleShot(true);
    connect(&refreshTimer, &QTimer::timeout, this, [this]() { refresh(); });
    // The timer is single-shot, and each refresh restarts it with the interval of the current
    // mode.
    refreshTimer.start(100);
}

UnifiedAudioScope::~UnifiedAudioScope()
{
    // Capture stops first, so its drain timer cannot fire into a widget being destroyed.
    stopCapture();
    refreshTimer.stop();
}

QSize UnifiedAudioScope::sizeHint() const
{
    return QSize(320, 180);
}

QSize UnifiedAudioScope::minimumSizeHint() const
{
    return QSize(160, 90);
}

void UnifiedAudioScope::setChannelCount(int count)
{
    ThisPointerGuard guard(this);
    // Counts below 1 become 1. Calling with the current count is a no-op, which keeps history and
    // meters intact.
    const int n = std::max(count, 1);
    if (n == channelTotal && int(channelList.size()) == n)
        return;
    channelTotal = n;
    channelList.resize(size_t(n));
    // Existing rings, including queued samples, are kept when the count changes. Shrinking
    // destroys the channels past the new count.
    for (ScopeChannel &channel : channelList) {
        if (!channel.ring)
            channel.ring = std::make_unique<ScopeSampleRing>();
        channel.lastY = -1;
        channel.spectrogramColumn = 0;
        channel.spectrogramColumnsWritten = 0;
    }
    assignColours();
    taken.resize(size_t(n));
    for (std::vector<float> &buffer : taken)
        buffer.resize(size_t(maxDrain));
    takenCounts.assign(size_t(n), 0);
    if (currentMode == Spectrum)
        setupSpectrum();
    clear();
}

void UnifiedAudioScope::assignColours()
{
    const int k = int(channelList.size());
    // A single channel uses the trace colour. With several channels, hues spread evenly from 75 to
    // 165. For 3 channels they are 75, 120 and 165.
    if (k == 1) {
        channelList[0].colour = trace;
        return;
    }
    for (int i = 0; i < k; ++i)
        channelList[size_t(i)].colour = QColor::fromHsv((90 * i) / std::max(k - 1, 1) + 75, 220, 220);
}

void UnifiedAudioScope::setMode(int mode)
{
    ThisPointerGuard guard(this);
    if (mode < Wave || mode > Level) {
        qWarning() << "UnifiedAudioScope::setMode: unknown mode" << mode << ", skipping...";
        return;
    }
    if (mode == currentMode)
        return;
    const int oldMode = currentMode;
    currentMode = mode;
    // setChecked does not emit idClicked, so syncing the button cannot call setMode again.
    if (QAbstractButton *button = modeButtons->button(mode); button && !button->isChecked())
        button->setChecked(true);
    if (mode == Spectrum)
        setupSpectrum();
    // Leaving Spectrum frees the banks and the images, and entering it builds them again.
    if (oldMode == Spectrum) {
        for (ScopeChannel &channel : channelList)
            channel.bank.reset();
        spectrograms.clear();
    }
    clear();
}

// Configures one bank per channel for 20 Hz to 20 kHz in log-spaced bands at the current rate. It
// reuses existing banks and keeps a spectrogram image whose width is still right, along with its
// history.
void UnifiedAudioScope::setupSpectrum()
{
    ResonatorBankConfig config;
    config.bandCount = spectrumBands;
    config.sampleRate = rate;
    config.minFrequency = 20.0;
    config.maxFrequency = 20000.0;
    config.logSpacing = true;
    for (ScopeChannel &channel : channelList) {
        if (!channel.bank)
            channel.bank = std::make_unique<ResonatorBank>();
        channel.bank->configure(config);
    }
    while (spectrograms.size() > channelTotal)
        spectrograms.removeLast();
    while (spectrograms.size() < channelTotal)
        spectrograms.append(QImage());
    for (int c = 0; c < channelTotal; ++c) {
        QImage &image = spectrograms[c];
        // Only a missing image or a width change restarts a channel's spectrogram columns.
        if (image.isNull() || image.width() != spectrogramWidth) {
            image = QImage(spectrogramWidth, spectrogramHeight, QImage::Format_RGB32);
            image.fill(Qt::black);
            channelList[size_t(c)].spectrogramColumn = 0;
            channelList[size_t(c)].spectrogramColumnsWritten = 0;
        }
    }
}

// Unlike setupSpectrum, this always allocates new black images and restarts every channel's column
// count.
void UnifiedAudioScope::resetSpectrograms()
{
    while (spectrograms.size() > channelTotal)
        spectrograms.removeLast();
    while (spectrograms.size() < channelTotal)
        spectrograms.append(QImage());
    for (int c = 0; c < channelTotal; ++c) {
        spectrograms[c] = QImage(spectrogramWidth, spectrogramHeight, QImage::Format_RGB32);
        spectrograms[c].fill(Qt::black);
        channelList[size_t(c)].spectrogramColumn = 0;
        channelList[size_t(c)].spectrogramColumnsWritten = 0;
    }
}

QRect UnifiedAudioScope::plotRect() const
{
    QRect area = rect();
    // While the mode bar shows, the plot starts below it.
    if (modeBar && !modeBar->isHidden())
        area.setTop(area.top() + modeBar->height());
    return area;
}

void UnifiedAudioScope::clear()
{
    ThisPointerGuard guard(this);
    const QRect area = plotRect();
    const qreal ratio = devicePixelRatioF();
    // The backing image has the plot's size in device pixels, at least 16 x 16. A 320 x 158 plot
    // at ratio 2 gives 640 x 316.
    const int w = std::max(int(area.width() * ratio), 16);
    const int h = std::max(int(area.height() * ratio), 16);
    backing = QImage(w, h, QImage::Format_RGB32);
    backing.fill(background);
    for (ScopeChannel &channel : channelList)
        channel.lastY = -1;
    if (currentMode == Wave) {
        // Each channel gets a lane, with a centre line through its middle. For h = 180 and 2
        // channels, the lanes are 90 tall and the lines are on rows 45 and 135.
        const int lane = h / channelTotal;
        const QRgb line = QColor(40, 40, 40).rgb();
        for (int c = 0; c < channelTotal; ++c) {
            const int y = lane * c + lane / 2;
            if (y < 0 || y >= h)
                continue;
            auto *row = reinterpret_cast<QRgb *>(backing.scanLine(y));
            std::fill(row, row + w, line);
        }
    } else if (currentMode == Spectrum) {
        // Because resizeEvent calls clear, a resize in Spectrum mode erases the spectrogram
        // history.
        resetSpectrograms();
    }
    frame = QPixmap::fromImage(backing);
}

void UnifiedAudioScope::reset()
{
    for (ScopeChannel &channel : channelList) {
        if (channel.ring)
            channel.ring->dropQueued();
        channel.rms = 0.0f;
        channel.peakBase = 0.0f;
        channel.peak = 0.0f;
        channel.hold = 0.0f;
        channel.holdDecay = 1.002f;
        channel.peakTimer.invalidate();
        channel.holdTimer.invalidate();
    }
    // With levelsSeen false, silent refreshes in Level mode stop redrawing until new samples
    // arrive.
    levelsSeen = false;
    clear();
    update();
}

void UnifiedAudioScope::setModeBarVisible(bool visible)
{
    modeBar->setVisible(visible);
}

bool UnifiedAudioScope::isModeBarVisible() const
{
    return !modeBar->isHidden();
}

void UnifiedAudioScope::pushSamples(int channel, const float *samples, int count)
{
    // An unknown channel, a null pointer or an empty count is ignored.
    if (channel < 0 || channel >= int(channelList.size()) || !samples || count < 1)
        return;
    channelList[size_t(channel)].ring->push(samples, count);
}

int UnifiedAudioScope::refreshInterval() const
{
    switch (currentMode) {
    case Spectrum:
        return 200;
    case Level:
        return 75;
    default:
        return 50;
    }
}

void UnifiedAudioScope::refresh()
{
    // The interval is read before any early return, but a widget that has a parent and is hidden
    // returns without restarting the timer. showEvent restarts it later.
    const int interval = refreshInterval();
    if (parentWidget() && !isVisible())
        return;
    if (backing.isNull())
        clear();

    // most is the largest amount drained from any channel this round, and the waveform scrolls by
    // it.
    int most = 0;
    for (size_t c = 0; c < channelList.size(); ++c) {
        takenCounts[c] = channelList[c].ring->drain(taken[c].data(), maxDrain);
        most = std::max(most, takenCounts[c]);
    }

    if (most == 0) {
        // In Level mode the meters keep redrawing during silence, so the peak and hold markers can
        // fall. In the other modes an empty round leaves the picture as it is.
        if (currentMode == Level && levelsSeen) {
            updateLevels();
            backing.fill(background);
            drawMeters();
        } else {
            refreshTimer.start(interval);
            return;
        }
    } else {
        switch (currentMode) {
        case Spectrum:
            drawSpectrum();
            break;
        case Level:
            updateLevels();
            backing.fill(background);
            drawMeters();
            break;
        default:
            drawWave(most);
            break;
        }
        levelsSeen = true;
    }
    frame = QPixmap::fromImage(backing);
    update();
    refreshTimer.start(interval);
}

void UnifiedAudioScope::drawWave(int most)
{
    const int w = backing.width();
    const int h = backing.height();
    // The image scrolls left by k = min(most, w) columns. For w = 300 and most = 500, the whole
    // image is refilled with samples 200 to 499.
    const int k = std::min(most, w);
    const QRgb back = background.rgb();
    if (k >= w) {
        backing.fill(background);
    } else {
        for (int y = 0; y < h; ++y) {
            auto *row = reinterpret_cast<QRgb *>(backing.scanLine(y));
            std::memmove(row, row + k, size_t(w - k) * sizeof(QRgb));
            std::fill(row + (w - k), row + w, back);
        }
    }
    const int lane = h / std::max(channelTotal, 1);
    const int half = (lane - 2) / 2;
    for (int c = 0; c < channelTotal && c < int(channelList.size()); ++c) {
        ScopeChannel &channel = channelList[size_t(c)];
        const QRgb colour = channel.colour.rgb();
        const int count = takenCounts[size_t(c)];
        const float *data = taken[size_t(c)].data();
        for (int i = 0; i < k; ++i) {
            // The newest samples line up with the right edge. A channel that drained fewer than
            // most samples stops early and leaves its right columns blank.
            const int index = most - k + i;
            if (index >= count)
                break;
            const int x = w - k + i;
            const float s = std::clamp(data[index], -1.0f, 1.0f);
            // The sample is clamped to [-1, 1] and plotted up from the lane's centre by up to half
            // the lane height less one pixel.
            const int y = std::clamp(lane * c - int(s * float(half)) + lane / 2, 0, h - 1);
            backing.setPixel(x, y, colour);
            if (channel.lastY >= 0 && channel.lastY < h) {
                const int from = std::clamp(std::min(channel.lastY, y), 0, h - 1);
                const int to = std::clamp(std::max(channel.lastY, y), 0, h - 1);
                // The vertical run between this point and the previous one is filled, so steep
                // changes draw as a line instead of scattered dots.
                for (int between = from + 1; between < to; ++between)
                    backing.setPixel(x, between, colour);
            }
            channel.lastY = y;
        }
    }
}

// Maps t from 0 to 1 onto black, blue, cyan, yellow and white at 0, 0.25, 0.5, 0.75 and 1.0.
// Values outside the range are clamped per channel.
QRgb UnifiedAudioScope::spectrumColour(double t)
{
    int r = 0;
    int g = 0;
    int b = 0;
    if (t < 0.25) {
        b = int(t * 4 * 180);
    } else if (t < 0.5) {
        g = int((t - 0.25) * 4 * 255);
        b = int(180 + (t - 0.25) * 4 * 75);
    } else if (t < 0.75) {
        r = int((t - 0.5) * 4 * 255);
        g = 255;
        b = int(255 - (t - 0.5) * 4 * 255);
    } else {
        r = 255;
        g = 255;
        b = int((t - 0.75) * 4 * 255);
    }
    return qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

void UnifiedAudioScope::drawSpectrum()
{
    for (int c = 0; c < channelTotal && c < int(channelList.size()); ++c) {
        ResonatorBank *bank = channelList[size_t(c)].bank.get();
        const int count = takenCounts[size_t(c)];
        if (!bank || count == 0)
            continue;
        const float *data = taken[size_t(c)].data();
        // Every bank is fed all of its drained samples, but only the first channel's spectrogram
        // is drawn.
        for (int i = 0; i < count; ++i)
            bank->process(double(data[i]));
    }
    if (spectrograms.isEmpty() || channelList.empty() || !channelList[0].bank)
        return;

    ScopeChannel &first = channelList[0];
    QImage &image = spectrograms[0];
    const ResonatorBank &bank = *first.bank;
    const int x = first.spectrogramColumn % spectrogramWidth;
    for (int band = 0; band < spectrumBands; ++band) {
        const double power = bank.power(quint64(band));
        // Power is shown in dB over an 80 dB range: -80 dB or less maps to 0, and 0 dB maps to 1.
        // A power of 1e-4, which is -40 dB, gives 0.5.
        const double level =
            std::clamp((10.0 * std::log10(std::max(power, 1e-20)) + 80.0) / 80.0, 0.0, 1.0);
        // Band 0 goes in the bottom row, so frequency rises up the image.
        image.setPixel(x, spectrogramHeight - 1 - band, spectrumColour(level));
    }
    // One column is added per refresh, not per sample, and the column index wraps around
    // spectrogramWidth like a ring.
    ++first.spectrogramColumn;
    ++first.spectrogramColumnsWritten;

    const int w = backing.width();
    const int h = backing.height();
    QPainter painter(&backing);
    if (first.spectrogramColumnsWritten < quint64(spectrogramWidth)) {
        backing.fill(background);
        const int written = int(first.spectrogramColumnsWritten);
        // Until the image is full, the written columns are scaled into the right-hand part of the
        // plot, so the picture grows from the right edge.
        const int width = written * w / spectrogramWidth;
        painter.drawImage(QRect(w - width, 0, width, h), image, QRect(0, 0, written, spectrogramHeight));
    } else {
        // Once the image is full, the oldest column is the next one to be overwritten. It is drawn
        // from the left, and the columns written since the last wrap are drawn after it.
        const int column = first.spectrogramColumn % spectrogramWidth;
        const int leftWidth = (spectrogramWidth - column) * w / spectrogramWidth;
        painter.drawImage(QRect(0, 0, leftWidth, h), image,
                          QRect(column, 0, spectrogramWidth - column, spectrogramHeight));
        if (column >= 1) {
            const int rightWidth = column * w / spectrogramWidth;
            painter.drawImage(QRect(leftWidth, 0, rightWidth, h), image, QRect(0, 0, column, spectrogramHeight));
        }
    }
}

void UnifiedAudioScope::updateLevels()
{
    for (int c = 0; c < channelTotal && c < int(channelList.size()); ++c) {
        ScopeChannel &channel = channelList[size_t(c)];
        const int m = takenCounts[size_t(c)];
        if (m > 0) {
            const float *data = taken[size_t(c)].data();
            double squares = 0.0;
            float largest = 0.0f;
            for (int i = 0; i < m; ++i) {
                squares += double(data[i]) * double(data[i]);
                largest = std::max(largest, std::fabs(data[i]));
            }
            const float rms = float(std::sqrt(squares / m));
            // The smoothing weight depends on how many samples arrived. With m = 128, a = 0.9, so
            // the new block's RMS counts for 10%. Larger blocks move the meter faster.
            const float a = float(std::pow(0.9, m * 0.0078125));
            channel.rms = (1.0f - a) * rms + a * channel.rms;
            // Peak jumps up at once to a new maximum. It then falls by 0.0005 per ms from
            // peakBase, which is 0.5 per second, and stops at 0.
            if (largest > channel.peak) {
                channel.peakBase = channel.peak = largest;
                channel.peakTimer.restart();
            }
            if (largest > channel.hold) {
                channel.hold = largest;
                channel.holdTimer.restart();
                channel.holdDecay = 1.002f;
            }
        }
        if (channel.peakTimer.isValid())
            channel.peak = std::max(channel.peakBase - float(channel.peakTimer.elapsed()) * 0.0005f, 0.0f);
        // Hold stays put for 500 ms after it was last raised. After that, each refresh lowers it
        // by holdDecay - 1, starting at 0.002. holdDecay is raised to the power 1.1 each time, so
        // the fall speeds up.
        if (channel.holdTimer.isValid() && channel.holdTimer.elapsed() > 500 && channel.hold > 0.0f) {
            channel.hold -= channel.holdDecay - 1.0f;
            channel.holdDecay = std::pow(channel.holdDecay, 1.1f);
            channel.hold = std::max(channel.hold, 0.0f);
        }
    }
}

// Runs from dark green (0, 81, 0) at 0 to yellow (253, 220, 0) at 0.5 and orange (248, 89, 0) at
// 1.0.
QColor UnifiedAudioScope::levelColour(float v)
{
    int red;
    int green;
    if (v < 0.5f) {
        red = int(2.0f * v * 253.0f);
        green = int(2.0f * v * 139.0f + 81.0f);
    } else {
        red = int(253.0f - 2.0f * (v - 0.5f) * 5.0f);
        green = int(220.0f - 2.0f * (v - 0.5f) * 131.0f);
    }
    return QColor(std::clamp(red, 0, 255), std::clamp(green, 0, 255), 0);
}

void UnifiedAudioScope::drawMeters()
{
    const int w = backing.width();
    const int h = backing.height();
    const int n = std::max(channelTotal, 1);
    for (int c = 0; c < channelTotal && c < int(channelList.size()); ++c) {
        QRect area;
        // A tall plot gets vertical meters side by side, and a wide one gets horizontal rows. Each
        // meter is at least 4 pixels thick, with a one-pixel gap. For 320 x 180 and 2 channels,
        // the rows are 89 pixels tall at y = 0 and y = 90.
        if (w <= h) {
            const int step = std::max(w / n, 4);
            area = QRect(c * step, 0, step - 1, h);
        } else {
            const int step = std::max(h / n, 4);
            area = QRect(0, c * step, w, step - 1);
        }
        drawMeter(channelList[size_t(c)], area);
    }
}

void UnifiedAudioScope::drawMeter(const ScopeChannel &channel, const QRect &area)
{
    QPainter painter(&backing);
    painter.fillRect(area, QColor(34, 34, 34));
    const int left = area.left();
    const int top = area.top();
    const int w = area.width();
    const int h = area.height();
    if (w <= h) {
        auto bar = [&](float value, const QColor &colour) {
            const int from = top + int((1.0f - value) * float(h));
            painter.fillRect(QRect(left, from, w, top + h - from), colour);
        };
        // The dim peak bar is drawn first and the RMS bar over it. The 2-pixel hold mark appears
        // only when it is above the peak.
        if (channel.peak > 0.001f)
            bar(channel.peak, levelColour(channel.peak).darker(250));
        if (channel.rms > 0.001f)
            bar(channel.rms, levelColour(channel.rms));
        if (channel.hold > channel.peak && channel.hold > 0.001f)
            painter.fillRect(QRect(left, top + int((1.0f - channel.hold) * float(h)), w, 2),
                             levelColour(channel.hold));
    } else {
        auto bar = [&](float value, const QColor &colour) {
            painter.fillRect(QRect(left, top, int(value * float(w)), h), colour);
        };
        if (channel.peak > 0.001f)
            bar(channel.peak, levelColour(channel.peak).darker(250));
        if (channel.rms > 0.001f)
            bar(channel.rms, levelColour(channel.rms));
        if (channel.hold > channel.peak && channel.hold > 0.001f)
            painter.fillRect(QRect(left + int(channel.hold * float(w)), top, 2, h), levelColour(channel.hold));
    }
}

void UnifiedAudioScope::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = plotRect();
    if (frame.isNull()) {
        painter.fillRect(area, background);
        return;
    }
    // The frame is drawn 1:1 when it matches the plot. Otherwise it is scaled, for example a 640 x
    // 316 frame into a 320 x 158 area at ratio 2.
    if (frame.size() == area.size())
        painter.drawPixmap(area.topLeft(), frame);
    else
        painter.drawPixmap(area, frame);
}

void UnifiedAudioScope::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    clear();
}

QMenu *UnifiedAudioScope::createContextMenu(QWidget *parent)
{
    // The caller owns the menu. Each action switches the mode through setMode, and the current
    // mode starts checked.
    auto *menu = new QMenu(parent);
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    struct Entry {
        const char *text;
        const char *tip;
        int mode;
    };
    const Entry entries[] = {
        {"Waveform", "Scrolling oscilloscope showing signal amplitude over time", Wave},
        {"Spectrum", "Scrolling spectrogram showing frequency content over time", Spectrum},
        {"Level", "VU meter showing RMS and peak signal level", Level},
    };
    for (const Entry &entry : entries) {
        QAction *action = menu->addAction(tr(entry.text));
        action->setToolTip(tr(entry.tip));
        action->setCheckable(true);
        action->setChecked(currentMode == entry.mode);
        group->addAction(action);
        const int mode = entry.mode;
        connect(action, &QAction::triggered, this, [this, mode]() { setMode(mode); });
    }
    return menu;
}

void UnifiedAudioScope::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    menu->exec(event->globalPos());
    delete menu;
}

void UnifiedAudioScope::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // This restarts the refresh that stopped while the widget was hidden.
    if (!refreshTimer.isActive())
        refreshTimer.start(refreshInterval());
}

void UnifiedAudioScope::setCaptureDevice(const QAudioDevice &newDevice)
{
    ThisPointerGuard guard(this);
    // A running capture is stopped, moved to the new device and restarted. The channel count and
    // the rate come from the device's preferred format, with the rate at least 1.
    const bool wasCapturing = isCapturing();
    if (wasCapturing)
        setLiveCapture(false);
    device = newDevice;
    if (!device.isNull()) {
        const QAudioFormat preferred = device.preferredFormat();
        setChannelCount(preferred.channelCount());
        rate = std::max(preferred.sampleRate(), 1);
        // The banks depend on the rate, so Spectrum mode rebuilds them for the new device.
        if (currentMode == Spectrum)
            setupSpectrum();
    }
    if (wasCapturing)
        setLiveCapture(true);
}

void UnifiedAudioScope::setLiveCapture(bool on)
{
    ThisPointerGuard guard(this);
    if (!on) {
        stopCapture();
        return;
    }
    // There is nothing to do without a device, or while a node already exists.
    if (device.isNull() || inputNode)
        return;
    media::devices::DeviceManager::instance()->initializeAudio();
    captureFormat = device.preferredFormat();
    captureFormat.setSampleFormat(QAudioFormat::Int16);
    // Dropped without waiting should its thread hang on a device that went away.
    auto node = media::audio::DeviceNode::create<media::audio::AudioInputNode>();
    inputNode = node;
    // The ring is drained only once the node has configured and started it.
    connect(node.get(), &media::audio::DeviceNode::startFinished, this,
            [this, raw = node.get()](bool ok, const QString &reason) {
                // A result from a node that has since been replaced or dropped is ignored. This
                // also covers a stopCapture that ran before the start finished.
                if (raw != inputNode.get())
                    return;
                if (!ok) {
                    qWarning() << "UnifiedAudioScope: could not start live capture on" << device.description()
                               << ", skipping..." << reason;
                    inputNode.reset();
                    emit captureFailed(reason);
                    return;
                }
                drainTimer = new QTimer(this);
                connect(drainTimer, &QTimer::timeout, this, [this]() { drainCapture(); });
                drainTimer->start(50);
                emit captureStarted();
            });
    node->requestConfigure(device, captureFormat, 8192);
    node->requestStart();
}

void UnifiedAudioScope::stopCapture()
{
    if (drainTimer) {
        drainTimer->stop();
        delete drainTimer;
        drainTimer = nullptr;
    }
    // Let go without waiting: the node stops on its own thread.
    inputNode.reset();
}

void UnifiedAudioScope::drainCapture()
{
    if (!inputNode)
        return;
    media::audio::AudioRing &ring = inputNode->ring();
    if (ring.storage.empty())
        return;
    const uint64_t waiting = ring.readAvailable();
    if (waiting == 0)
        return;
    // The buffer grows to hold every value waiting and never shrinks.
    if (captureScratch.size() < waiting)
        captureScratch.resize(size_t(waiting));
    const uint64_t count = ring.read(captureScratch.data(), waiting);
    const int channels = std::max(channelTotal, 1);
    // The ring holds interleaved frames. For 2 channels, 1001 values give 500 frames, and the
    // trailing partial frame is not pushed.
    const int frames = int(count / uint64_t(channels));
    if (frames < 1)
        return;
    // taken[0] serves as scratch for splitting channels. The next refresh refills it from the
    // rings anyway.
    std::vector<float> &split = taken[0];
    for (int c = 0; c < channels && c < int(channelList.size()); ++c) {
        // Each channel's values are pushed in blocks of at most maxDrain, the size of the scratch
        // buffer.
        for (int start = 0; start < frames; start += maxDrain) {
            const int block = std::min(maxDrain, frames - start);
            for (int i = 0; i < block; ++i)
                split[size_t(i)] = captureScratch[size_t(start + i) * size_t(channels) + size_t(c)];
            channelList[size_t(c)].ring->push(split.data(), block);
        }
    }
}
