#pragma once

#include "media/AudioNode.h"

#include <atomic>

// Sine source of the configuration window's test tone. process() runs on the thread that
// renders the tone path (the main thread); the amplitude may be set from any thread.
class KeltConfigEditorTestTone : public AudioNode {
public:
    KeltConfigEditorTestTone(int sampleRate, float frequency);

    // Channel 0 gets the sine at the current amplitude; every further channel a copy of it.
    void process(AudioContext &context) override;
    const ProcessorCharacter &character() const override { return toneCharacter; }

    void setAmplitude(float value) { amplitude.store(value); }
    float currentAmplitude() const { return amplitude.load(); }

    const int sampleRate;
    const float frequency;
    double phase = 0.0;

private:
    std::atomic<float> amplitude{0.0f};
    const ProcessorCharacter toneCharacter;
};
