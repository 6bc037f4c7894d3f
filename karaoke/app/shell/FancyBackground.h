#pragma once

#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPointF>
#include <QTimer>
#include <QWidget>

class QPainter;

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
    // The rays from the horizon to the edges, added to what the painter holds.
    void drawRays(QPainter &painter) const;

    // The gradient and the rays drawn once per size: each frame copies them instead of
    // shading them anew.
    QImage sky;
    // The waveform's corners, kept between frames.
    std::vector<QPointF> wavePoints;
};
