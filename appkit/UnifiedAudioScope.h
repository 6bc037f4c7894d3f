#pragma once

#include "appkit/ScopeChannel.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

class QButtonGroup;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace media::audio {
class AudioInputNode;
}

// Audio display with three modes: scrolling waveform, scrolling spectrogram of channel 0 and
// level meters with peak hold. Samples are pushed by the owner or captured from an input device.
class UnifiedAudioScope : public QWidget {
    Q_OBJECT
public:
    enum Mode { Wave = 0, Spectrum = 1, Level = 2 };
    static constexpr int spectrogramWidth = 512;
    static constexpr int spectrogramHeight = 256;
    static constexpr int spectrumBands = 256;
    static constexpr int maxDrain = 16384;

    Q_INVOKABLE explicit UnifiedAudioScope(QWidget *parent = nullptr);
    ~UnifiedAudioScope() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void setMode(int mode);
    int mode() const { return currentMode; }
    // Counts below 1 count as 1.
    void setChannelCount(int count);
    int channelCount() const { return channelTotal; }
    int sampleRate() const { return rate; }
    // Rate the spectrum analysers are built for (at least 1); setupSpectrum applies it.
    void setSampleRate(int sampleRate) { rate = sampleRate < 1 ? 1 : sampleRate; }

    // Stops a running capture, adopts the device's preferred channel count and rate, and
    // restarts the capture on the new device.
    void setCaptureDevice(const QAudioDevice &device);
    void setInputDevice(const QAudioDevice &device) { setCaptureDevice(device); }
    QAudioDevice captureDevice() const { return device; }
    // Never waits for the device: the capture starts on its node's thread and captureStarted
    // or captureFailed answers. A capture that is starting counts as capturing.
    void setLiveCapture(bool on);
    bool isCapturing() const { return inputNode != nullptr; }
    bool isCaptureStarting() const { return inputNode != nullptr && drainTimer == nullptr; }
    std::shared_ptr<media::audio::AudioInputNode> captureNode() const { return inputNode; }

    // Main thread: queues samples for a channel; ignored when out of range or empty.
    void pushSamples(int channel, const float *samples, int count);
    // Rebuilds the backing image; the drawn history is lost.
    void clear();
    // Drops queued samples, restarts the meters and clears the picture.
    void reset();
    // Creates the per-channel analysers at the scope's rate and the spectrogram images.
    void setupSpectrum();
    void setModeBarVisible(bool visible);
    bool isModeBarVisible() const;

    // The refresh timer's work: drains the rings and draws; public for owners and tests.
    void refresh();
    // Interval of the next refresh in the current mode.
    int refreshInterval() const;
    bool isRefreshing() const { return refreshTimer.isActive(); }

    std::vector<ScopeChannel> &channels() { return channelList; }
    const std::vector<ScopeChannel> &channels() const { return channelList; }
    const QImage &backingImage() const { return backing; }
    const QList<QImage> &spectrogramImages() const { return spectrograms; }
    bool hasShownLevels() const { return levelsSeen; }
    QRect plotRect() const;

    // The context menu's mode entries; choosing one sets that mode.
    QMenu *createContextMenu(QWidget *parent);

    static QColor levelColour(float value);
    static QRgb spectrumColour(double level);

signals:
    void captureStarted();
    // Why the live capture did not start, for the user.
    void captureFailed(QString reason);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void assignColours();
    void resetSpectrograms();
    void drainCapture();
    void drawWave(int drawn);
    void drawSpectrum();
    void updateLevels();
    void drawMeters();
    void drawMeter(const ScopeChannel &channel, const QRect &area);
    void stopCapture();

    QImage backing;
    QPixmap frame;
    bool levelsSeen = false;
    std::vector<ScopeChannel> channelList;
    QList<QImage> spectrograms;
    int channelTotal = 1;
    int rate = 44100;
    int currentMode = Wave;
    QColor background{0, 0, 0};
    QColor trace{0, 220, 0};
    QVBoxLayout *layout = nullptr;
    QWidget *modeBar = nullptr;
    QButtonGroup *modeButtons = nullptr;
    QAudioDevice device;
    std::shared_ptr<media::audio::AudioInputNode> inputNode;
    QAudioFormat captureFormat;
    QTimer *drainTimer = nullptr;
    QTimer refreshTimer;
    // Samples taken from each channel by the current refresh.
    std::vector<std::vector<float>> taken;
    std::vector<int> takenCounts;
    std::vector<float> captureScratch;
};
