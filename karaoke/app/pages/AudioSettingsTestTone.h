#pragma once

#include "media/AudioNode.h"

// Source of the settings page's test tone: a sine, silent until the Test button raises its
// amplitude. process() runs in the page's render tick on the main thread, where the button
// also sets the amplitude.
class AudioSettingsTestTone : public AudioNode {
public:
    explicit AudioSettingsTestTone(int sampleRate = 44100, float frequency = 440.0f);
    ~AudioSettingsTestTone() override;

    // The first channel gets the sine at the current amplitude; every further channel a copy.
    void process(AudioContext &context) override;
    const ProcessorCharacter &character() const override { return m_character; }

    int sampleRate = 44100;
    float frequency = 440.0f;
    double phase = 0.0; // radians
    float amplitude = 0.0f;

private:
    ProcessorCharacter m_character{QStringLiteral("audio.test-tone"), false, true};
};
