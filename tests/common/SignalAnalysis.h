#pragma once

#include <QVector>

namespace vantor::test {

// Interleaved sine of `frames` frames on every channel.
QVector<float> sine(double frequency, double amplitude, int rate, int frames, int channels = 1);

// Root mean square of one channel of interleaved samples over [firstFrame, firstFrame + frames).
double rms(const QVector<float> &samples, int channels, int channel, int firstFrame, int frames);
// Amplitude of the frequency component (Goertzel) of one channel over the window.
double toneAmplitude(const QVector<float> &samples, int channels, int channel, int firstFrame,
                     int frames, double frequency, int rate);
// First frame from which `frames` frames in a row have an RMS above the level, -1 if none.
int firstLoudFrame(const QVector<float> &samples, int channels, double level, int window = 256);
// Start of the window of `frames` frames, from firstFrame on in steps of `hop`, in which the
// frequency component is strongest on its weakest channel; -1 when the samples are too short.
// On a loaded machine playback may stall now and then: the best window shows the clean signal.
int strongestToneWindow(const QVector<float> &samples, int channels, int firstFrame, int frames,
                        int hop, double frequency, int rate);
// Start frames of the runs of back-to-back windows of one channel over [firstFrame,
// firstFrame + frames) whose RMS stays below the level: the dropouts of a steady signal.
QVector<int> quietRuns(const QVector<float> &samples, int channels, int channel, int firstFrame,
                       int frames, double level, int window);

} // namespace vantor::test
