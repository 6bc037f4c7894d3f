#pragma once

#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <vector>

// The lasers mode's animated picture: a neon floor and ceiling racing away from the horizon,
// with the waveform of the menu music drawn across it. Repaints every 16 ms. Main thread.
class FancyBackground : public QWidget {
    Q_OBJECT
public:
    explicit FancyBackground(QWidget *parent = nullptr);
    ~FancyBackground() override;

    QList<float> waveform;
    qint64 startMs = 0;
    double timeMs = 0.0;
    QTimer timer;
    QLinearGradient gradient;

public slots:
    void onAudioBuffer(QList<float> samples);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The gradient drawn once per size: each frame copies it instead of shading it anew.
    QImage sky;
    // The waveform's corners, kept between frames.
    std::vector<QPointF> wavePoints;
};
