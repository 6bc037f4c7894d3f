#pragma once

#include "media/AudioNode.h"

class JingleAudioBackend;

// Source node of the jingle graph: asks its backend to render each block. Called by the render
// plan on the main thread.
class JingleSynthSource : public AudioNode {
public:
    explicit JingleSynthSource(JingleAudioBackend *backend);

    void process(AudioContext &context) override;
    const ProcessorCharacter &character() const override { return m_character; }

    JingleAudioBackend *backend = nullptr;

private:
    ProcessorCharacter m_character{QStringLiteral("audio.jingle-synth"), false, true, true, true, false, false};
};
