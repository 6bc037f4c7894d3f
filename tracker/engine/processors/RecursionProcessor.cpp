/*
 * Registers as type "Recursion" with audio input and output, leaves the audio block untouched in
 * process, and offers two Word gains whose neutral is the same as their maximum, 65535. Rows never
 * set the gains; they only go through save and load, which must read back the same two values in
 * the same order.
 */
#include "tracker/engine/processors/RecursionProcessor.h"

#include <QDataStream>
#include <QDebug>

RecursionProcessor::RecursionProcessor()
    : Processor(ProcessorCharacter(QStringLiteral("Recursion"), true, true, true, true, false, false))
{
}

void RecursionProcessor::process(AudioContext &) {}

Schema::Ptr RecursionProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeWord(QStringLiteral("Dry Gain"),
        QStringLiteral("Gain of dry signal"), 0, 65535, 65535, 32767));
    s->nodeParameters.append(ParameterSchema::makeWord(QStringLiteral("Wet Gain"),
        QStringLiteral("Gain of wet signal"), 0, 65535, 65535, 32767));
    return s;
}

// The float operators follow the stream's precision: 8-byte doubles by default.
void RecursionProcessor::save(QDataStream &out)
{
    out << dryGain << wetGain;
}

void RecursionProcessor::load(QDataStream &in)
{
    float dry = 0.0f;
    float wet = 0.0f;
    in >> dry >> wet;
    // Both values are read into temporaries first, so a short stream leaves the current gains as
    // they were.
    if (in.status() != QDataStream::Ok) {
        qWarning() << "RecursionProcessor::load: truncated state, skipping...";
        return;
    }
    dryGain = dry;
    wetGain = wet;
}

std::shared_ptr<Processor> makeRecursionProcessor(int)
{
    return std::make_shared<RecursionProcessor>();
}
