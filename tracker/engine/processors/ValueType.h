#pragma once

#include <QString>
#include <QtGlobal>

// Kind of one parameter value. Stored as a 32-bit number; values outside the
// four kinds are kept as they are and count no digits.
enum class ValueType : quint32 {
    Switch = 1,
    Byte = 2,
    MidiNote = 3,
    Word = 4,
};

// Digits shown and typed for a value of this kind (0 for unknown kinds).
int valueTypeDigits(ValueType type);
// "Switch", "Byte (hex)", "MIDI Note", "Word (hex)"; empty for unknown kinds.
QString valueTypeText(ValueType type);
