/*
 * Looks parameters up by combined index and sums digit counts over a schema's node and track
 * parameter lists.
 */
#include "tracker/engine/processors/Schema.h"

ParameterSchema::Ptr Schema::parameter(int combinedIndex) const
{
    if (combinedIndex < 0)
        return nullptr;
    if (combinedIndex < nodeParameters.size())
        return nodeParameters.at(combinedIndex);
    // For example, with 3 node parameters, combined index 4 gives track index 1.
    const qsizetype trackIndex = combinedIndex - nodeParameters.size();
    if (trackIndex < trackParameters.size())
        return trackParameters.at(trackIndex);
    return nullptr;
}

unsigned Schema::digitCount(int part) const
{
    // Any part above 0 selects the track list. Null entries add no digits.
    const ParameterList &list = part < 1 ? nodeParameters : trackParameters;
    unsigned digits = 0;
    for (const ParameterSchema::Ptr &p : list)
        if (p)
            digits += unsigned(valueTypeDigits(p->valueType));
    return digits;
}

void Schema::addTrackParameter(const ParameterSchema::Ptr &parameter)
{
    trackParameters.append(parameter);
}
