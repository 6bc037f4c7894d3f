/*
 * Produces silence: process zeroes the whole block whenever there is a buffer, and the schema is
 * the Output node's BPM-and-Volume schema.
 */
#include "tracker/engine/processors/InputProcessor.h"

#include "tracker/engine/processors/OutputProcessor.h"

#include <algorithm>

InputProcessor::InputProcessor(int)
    : Processor(ProcessorCharacter(QStringLiteral("Input"), false, true, false, true, false, false))
{
}

void InputProcessor::process(AudioContext &context)
{
    if (context.data)
        std::fill(context.data, context.data + context.frames, 0.0);
}

Schema::Ptr InputProcessor::schema() const
{
    return makeOutputSchema();
}

std::shared_ptr<Processor> makeInputProcessor(int sampleRate)
{
    return std::make_shared<InputProcessor>(sampleRate);
}
