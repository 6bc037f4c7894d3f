/*
 * Gives each ValueType its digit count and display text. Values outside the four enumerators fall
 * past the switch and get 0 or an empty string.
 */
#include "tracker/engine/processors/ValueType.h"

int valueTypeDigits(ValueType type)
{
    switch (type) {
    case ValueType::Switch:
        return 1;
    case ValueType::Byte:
        return 2;
    case ValueType::MidiNote:
        return 3;
    case ValueType::Word:
        return 4;
    }
    return 0;
}

QString valueTypeText(ValueType type)
{
    switch (type) {
    case ValueType::Switch:
        return QStringLiteral("Switch");
    case ValueType::Byte:
        return QStringLiteral("Byte (hex)");
    case ValueType::MidiNote:
        return QStringLiteral("MIDI Note");
    case ValueType::Word:
        return QStringLiteral("Word (hex)");
    }
    return QString();
}
