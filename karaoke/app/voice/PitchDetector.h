#pragma once

#include <QList>
#include <QObject>

#include <vector>

// Monophonic pitch detector for one player's microphone (mono floats in -1..1 at 44,100 Hz).
// Samples arrive in blocks of any size; every 20 ms hop the newest frame is analysed with the
// cumulative mean normalised difference and, when it holds a clear period between 80 and
// 1000 Hz, one pitchChanged(true, hz, db) is emitted. Silence and noise emit nothing.
// Buffers are made by the constructor; feeding allocates nothing. One thread at a time; reports
// go out on the feeding thread.
class PitchDetector : public QObject {
    Q_OBJECT
public:
    static constexpr int sampleRate = 44100;
    static constexpr int hopSamples = 882;   // 20 ms
    static constexpr int minLag = 40;        // 1102 Hz, room for vibrato above 1000 Hz
    static constexpr int maxLag = 590;       // 74.7 Hz, room for vibrato below 80 Hz
    static constexpr int window = 768;       // samples compared per lag
    static constexpr int frameSamples = window + maxLag;
    // Largest normalised difference at the chosen lag for the frame to count as voiced.
    static constexpr float voicingThreshold = 0.2f;
    // Frames quieter than this (dBFS) are silence.
    static constexpr double silenceDb = -60.0;

    struct Estimate {
        bool voiced = false;
        double hz = 0.0;
        double db = -200.0;
    };

    explicit PitchDetector(QObject *parent = nullptr);

    // Feeds samples; emits pitchChanged for each voiced hop completed by them.
    void feed(const float *samples, qsizetype count);
    // Forgets the stream so far (the frame becomes silence).
    void reset();
    // The estimate of the last completed hop.
    const Estimate &lastEstimate() const { return m_last; }
    // Analyses one frame of frameSamples samples.
    Estimate analyse(const float *frame);

public slots:
    void processBuffer(QList<float> &in);

signals:
    void pitchChanged(bool present, double note, double db);

private:
    std::vector<float> m_frame;  // newest frameSamples samples, oldest first
    std::vector<float> m_diff;   // difference per lag 0..maxLag
    int m_sinceHop = 0;
    Estimate m_last;
};
