/*
 * Declares the input processor, which ignores its sample rate and offers only process and schema.
 */
#pragma once

#include "tracker/engine/processors/Processor.h"

// Input placeholder: produces silence.
class InputProcessor : public Processor {
public:
    explicit InputProcessor(int sampleRate = 44100);

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
};

std::shared_ptr<Processor> makeInputProcessor(int sampleRate);
