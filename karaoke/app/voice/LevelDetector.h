#pragma once

#include <QList>
#include <QObject>

// Level of one block of microphone samples: the largest sample (signed, from 0) and the rms,
// both clamped to 0..1. Main thread only.
class LevelDetector : public QObject {
    Q_OBJECT
public:
    explicit LevelDetector(QObject *parent = nullptr);

public slots:
    void processBuffer(QList<float> &in);

signals:
    void levelChanged(float rmsLevel, float peakLevel, int numSamples);
};
