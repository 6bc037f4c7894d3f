#pragma once

#include "tracker/engine/processors/ParameterSchema.h"

#include <QList>
#include <memory>

// A list of parameters that is also callable: `list()` returns a copy, so
// `schema->nodeParameters.append(p)` and `schema->nodeParameters()` both read naturally.
class ParameterList : public QList<ParameterSchema::Ptr> {
public:
    using QList<ParameterSchema::Ptr>::QList;
    QList<ParameterSchema::Ptr> operator()() const { return *this; }
};

// A processor's parameters: node parameters (one set per pattern row) and track
// parameters (repeated once per lane). Combined indices count node parameters first.
class Schema {
public:
    using Ptr = std::shared_ptr<Schema>;

    // Node parameter at index, else track parameter at index - node count, else null.
    ParameterSchema::Ptr parameter(int combinedIndex) const;
    // Sum of the digits of the node parameters (part < 1) or of the track parameters.
    unsigned digitCount(int part) const;
    void addTrackParameter(const ParameterSchema::Ptr &parameter);

    ParameterList nodeParameters;
    ParameterList trackParameters;
};
