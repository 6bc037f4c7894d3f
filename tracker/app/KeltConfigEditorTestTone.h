#pragma once

#include "media/AudioNode.h"

#include <atomic>

// Sine source of the configuration window's test tone. Its level glides to the amplitude set
// (in a few milliseconds, so the tone starts and stops without a click). process() runs on the
// thread that renders the tone path (the main thread); the amplitude may be set from any thread.
class KeltConfigEditorTestTone : public AudioNode {
public:
    // The level the Test button plays at: -12 dBFS.
    static constexpr float testLevel = 0.25118864f;
    // How long a change of amplitude takes, whatever its size.
    static constexpr double rampSeconds = 0.005;

    KeltConfigEditorTestTone(int sampleRate, float frequency);

    // Channel 0 gets the sine at the current level; every further channel a copy of it.
    void process(AudioContext &context) override;
    const ProcessorCharacter &character() const override { return toneCharacter; }

    void setAmplitude(float value) { amplitude.store(value); }
    float currentAmplitude() const { return amplitude.load(); }

    const int sampleRate;
    const float frequency;
    double phase = 0.0;

private:
    std::atomic<float> amplitude{0.0f};
    double level = 0.0;
    double rampTarget = 0.0;
    double rampStep = 0.0;
    const ProcessorCharacter toneCharacter;
};
