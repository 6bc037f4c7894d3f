#pragma once

#include "tracker/engine/processors/Schema.h"

// The pattern editor's cursor: a row and a digit of that row, with what the digit stands on
// (its column, its place in the column and in its parameter, the row value it edits). The
// editor sets schema and tickCount when it shows a pattern; the moves bound every target and
// keep the derived members in step with the digit. Main thread only.
struct PatternCursor {
    // Digits the cursor may take: the node digits plus room for 256 lanes.
    int digitInPatternCount() const;
    // Highest column the cursor may take (256 with a schema).
    int columnsInPatternCount() const;
    // Digits of the parameter under the cursor; 0 without one.
    int digitInParameterCount() const;

    // Each returns true when the cursor moved.
    bool moveTickAbsolute(int target);
    bool moveDigitAbsolute(int target);
    bool moveColumnAbsolute(int target);
    // After schema or tickCount changed: bounds the row to the new count and describes the
    // digit again for the new schema (bounded too), without counting as a move.
    void refit();

    Schema::Ptr schema;
    int tickCount = 16;
    int previousTick = 0;
    int tick = 0;
    int previousDigit = 0;
    int digit = 0;
    int digitInColumn = 0;
    int digitInParameter = 0;
    int valueIndex = 0;
    int parameterInColumn = 0;
    int column = 0;
    bool verbose = false;

    static constexpr int maxLanes = 255;
};
