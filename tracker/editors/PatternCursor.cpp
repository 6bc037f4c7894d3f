/*
 * Keeps the pattern editor's cursor as a row (tick) and a flat digit index over every editable
 * digit of a row. It derives the column, place in column, place in parameter and value index by
 * walking the schema's node parameters and then up to maxLanes lanes of track parameters. Tick and
 * digit moves clamp their target and keep the previous position. A column move is turned into a
 * digit target, and refit reclamps both after the schema or tick count changes.
 */
#include "tracker/editors/PatternCursor.h"

#include <QDebug>
#include <algorithm>

namespace {
int digitsOf(const ParameterSchema::Ptr &p)
{
    // A null parameter has no digits, so it adds nothing to any count or walk.
    return p ? valueTypeDigits(p->valueType) : 0;
}
} // namespace

int PatternCursor::digitInPatternCount() const
{
    if (!schema) {
        if (verbose)
            qWarning() << "No schema in digitInPatternCount";
        return 0;
    }
    // Node digits plus 256 lanes of track digits: 4 node digits and 6 per lane give 4 + 1536 =
    // 1540.
    return int(schema->digitCount(0)) + 256 * int(schema->digitCount(1));
}

int PatternCursor::columnsInPatternCount() const
{
    if (!schema) {
        if (verbose)
            qWarning() << "No schema in columnsInPatternCount";
        return 0;
    }
    return 256;
}

int PatternCursor::digitInParameterCount() const
{
    if (!schema) {
        if (verbose)
            qWarning() << "No schema in digitInParameterCount";
        return 0;
    }
    // Column 0 holds node parameters; every other column is a lane of track parameters.
    const ParameterList &list = column == 0 ? schema->nodeParameters : schema->trackParameters;
    if (parameterInColumn < 0 || parameterInColumn >= list.size()) {
        if (verbose)
            qWarning() << "parameter out of range in digitInParameterCount";
        return 0;
    }
    return digitsOf(list.at(parameterInColumn));
}

bool PatternCursor::moveTickAbsolute(int target)
{
    // With tickCount 0 the min gives -1 and the max lifts it to row 0.
    const int t = std::max(std::min(target, tickCount - 1), 0);
    if (t == tick) {
        if (verbose)
            qWarning() << "Delta Zero in moveTickAbsolute";
        return false;
    }
    previousTick = tick;
    tick = t;
    return true;
}

bool PatternCursor::moveDigitAbsolute(int target)
{
    // Without a schema the count is 0, so any target becomes digit 0.
    const int d = std::max(std::min(target, digitInPatternCount() - 1), 0);
    if (d == digit) {
        if (verbose)
            qWarning() << "Delta Zero in moveDigitAbsolute";
        return false;
    }
    previousDigit = digit;
    digit = d;
    // The derived members are reset and rebuilt by the walk below, so they always describe the new
    // digit.
    digitInColumn = 0;
    digitInParameter = 0;
    valueIndex = 0;
    parameterInColumn = 0;
    column = 0;
    if (!schema)
        return previousDigit != digit;

    int counter = 0;
    bool noteSecond = false;
    bool stopped = false;
    // Walks one column's parameters; false once digit d is reached.
    auto walk = [&](const ParameterList &list) {
        for (const ParameterSchema::Ptr &p : list) {
            digitInParameter = 0;
            const int digits = digitsOf(p);
            // counter counts digits passed; the walk stops at the first digit past d. With node
            // parameters of 2 and 3 digits and d = 3, it stops on the second parameter with
            // valueIndex 1, digitInColumn 3 and digitInParameter 1, all zero-based.
            for (int k = 1; k <= digits; ++k) {
                ++counter;
                if (counter > d)
                    return false;
                ++digitInColumn;
                digitInParameter = k;
                // Set when the digit passed last is the first of a note value, which means the
                // cursor stands on the note's second digit.
                noteSecond = p->valueType == ValueType::MidiNote && k == 1;
            }
            ++valueIndex;
            ++parameterInColumn;
        }
        return true;
    };
    stopped = !walk(schema->nodeParameters);
    if (!stopped) {
        column = 1;
        // Each lane restarts the column-local counters, and column advances once per lane fully
        // passed.
        for (int lane = 0; lane < maxLanes && !stopped; ++lane) {
            digitInColumn = 0;
            parameterInColumn = 0;
            stopped = !walk(schema->trackParameters);
            if (!stopped)
                ++column;
        }
    }
    // The recursive call overwrites previousDigit with d, so the return below compares against d.
    if (stopped && noteSecond) {
        // The sharp sign of a note name is no digit of its own: skip it in the direction of travel.
        if (previousDigit < d)
            moveDigitAbsolute(d + 1);
        else if (previousDigit > d)
            moveDigitAbsolute(d - 1);
    }
    return previousDigit != digit;
}

bool PatternCursor::moveColumnAbsolute(int target)
{
    // The upper bound is the column count itself, 256, not one less.
    const int c = std::max(std::min(target, columnsInPatternCount()), 0);
    if (c == column) {
        if (verbose)
            qWarning() << "Delta Zero in moveColumnAbsolute";
        return false;
    }
    const int nodeDigits = schema ? int(schema->digitCount(0)) : 0;
    const int laneDigits = schema ? int(schema->digitCount(1)) : 0;
    int targetDigit = 0;
    // Entering or leaving column 0 aims at a lane's first digit. Between lanes, the current digit
    // is shifted by whole lane widths so its place in the lane is kept: with 4 node and 6 lane
    // digits, digit 12 in column 2 becomes 18 in column 3.
    if (column == 0 || c == 0)
        targetDigit = c == 0 ? 0 : nodeDigits + (c - 1) * laneDigits;
    else
        targetDigit = digit + (c - column) * laneDigits;
    return moveDigitAbsolute(targetDigit);
}

void PatternCursor::refit()
{
    // Both rows are pulled inside the new count; tickCount 0 gives 0.
    tick = std::max(std::min(tick, tickCount - 1), 0);
    previousTick = std::max(std::min(previousTick, tickCount - 1), 0);
    const int target = digit;
    const int previous = previousDigit;
    // Walk again from before the first digit, so that a note's sharp sign moves on to the right.
    digit = -1;
    // Because digit is -1, the clamped target never equals it, so the walk always runs instead of
    // returning early with no change.
    moveDigitAbsolute(target);
    // Restores the previous digit that the move overwrote, bounded to the new count, so refit is
    // not reported as a move.
    previousDigit = std::max(std::min(previous, digitInPatternCount() - 1), 0);
}
