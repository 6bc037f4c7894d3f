#pragma once

#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPointF>
#include <QRegion>
#include <QTimer>
#include <QWidget>

class QPainter;

#include <vector>

// The lasers mode's animated picture: a neon floor and ceiling racing away from the horizon,
// with the waveform of the menu music drawn across it. Moves on every 16 ms: what stands still
// (the sky and the rays) is drawn once per size, and each step repaints only the rows its
// moving lines leave and reach and the columns the waveform changes in, so the window's other
// widgets are not drawn again over the whole area 60 times a second. Main thread.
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

    // The moving lines and the waveform as drawn at the time `ms`: what a step repaints.
    QRegion linesRegion(double ms) const;
    QRegion waveRegion() const;

public slots:
    void onAudioBuffer(QList<float> samples);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The rays from the horizon to the edges, added to what the painter holds.
    void drawRays(QPainter &painter) const;
    // One step: the time moves on, and what moved is repainted.
    void step();
    // The waveform's corners at the current size.
    void layoutWave();

    // The gradient and the rays drawn once per size: each frame copies them instead of
    // shading them anew.
    QImage sky;
    // The waveform's corners, kept between frames, and where they were last drawn.
    std::vector<QPointF> wavePoints;
    bool waveChanged = false;
    QRegion shownLines;
    QRegion shownWave;
};
