#pragma once

#include <QList>
#include <QObject>

// Level of one block of microphone samples: the largest sample (signed, from 0) and the rms,
// both clamped to 0..1. One thread at a time; the report goes out on the feeding thread.
class LevelDetector : public QObject {
    Q_OBJECT
public:
    explicit LevelDetector(QObject *parent = nullptr);

    void feed(const float *samples, qsizetype count);

public slots:
    void processBuffer(QList<float> &in);

signals:
    void levelChanged(float rmsLevel, float peakLevel, int numSamples);
};
