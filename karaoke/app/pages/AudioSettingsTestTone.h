#pragma once

#include "media/AudioNode.h"

// Source of the settings page's test tone: a sine, silent until the Test button raises its
// amplitude. Every change of the amplitude is ramped over a few milliseconds, so the tone starts
// and stops without a click. process() runs in the page's render tick on the main thread, where
// the button also sets the amplitude.
class AudioSettingsTestTone : public AudioNode {
public:
    // The button's level: -12 dBFS.
    static constexpr float buttonLevel = 0.25118864f;
    // Length of a ramp between two amplitudes: 5 ms at 44.1 kHz.
    static constexpr int rampFrames = 220;

    explicit AudioSettingsTestTone(int sampleRate = 44100, float frequency = 440.0f);
    ~AudioSettingsTestTone() override;

    // The first channel gets the sine, its gain moving towards the amplitude; every further
    // channel a copy.
    void process(AudioContext &context) override;
    const ProcessorCharacter &character() const override { return m_character; }

    int sampleRate = 44100;
    float frequency = 440.0f;
    double phase = 0.0; // radians
    float amplitude = 0.0f; // what the tone moves to
    double gain = 0.0;      // what it plays at now

private:
    ProcessorCharacter m_character{QStringLiteral("audio.test-tone"), false, true};
    double rampTarget = 0.0;
    double rampStep = 0.0;
};
