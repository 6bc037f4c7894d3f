/*
 * Builds parameter descriptions and moves them through a QDataStream. The factories fill in the
 * range, neutral and default for each value kind and return a shared pointer. The two stream
 * operators write and read the fields in one fixed order, so a schema written by operator<< comes
 * back field for field through operator>>.
 */
#include "tracker/engine/processors/ParameterSchema.h"

#include <QDataStream>

ParameterSchema::ParameterSchema(ValueType valueType, const QString &name,
                                 const QString &description, quint32 minimum, quint32 maximum,
                                 quint32 neutral, quint32 defaultValue, bool perNote)
    : valueType(valueType), name(name), description(description), minimum(minimum),
      maximum(maximum), neutral(neutral), defaultValue(defaultValue), perNote(perNote)
{
}

ParameterSchema::Ptr ParameterSchema::makeSwitch(const QString &name, const QString &description,
                                                 quint32, quint32, quint32, quint32, bool perNote)
{
    // Only perNote is passed through, so a Switch row value of 2 means no change.
    return std::make_shared<ParameterSchema>(ValueType::Switch, name, description, 0, 1, 2, 0,
                                             perNote);
}

ParameterSchema::Ptr ParameterSchema::makeByte(const QString &name, const QString &description,
                                               quint8 minimum, quint8 maximum, quint8 neutral,
                                               quint8 defaultValue)
{
    // perNote keeps the constructor's default of false, so a Byte parameter made here is never
    // per-note.
    return std::make_shared<ParameterSchema>(ValueType::Byte, name, description, minimum, maximum,
                                             neutral, defaultValue);
}

ParameterSchema::Ptr ParameterSchema::makeNote(const QString &name, const QString &description,
                                               quint32, quint32 maximum, quint32, quint32)
{
    return std::make_shared<ParameterSchema>(ValueType::MidiNote, name, description, 0, maximum,
                                             255, 255);
}

ParameterSchema::Ptr ParameterSchema::makeWord(const QString &name, const QString &description,
                                               quint16, quint16 maximum, quint16,
                                               quint16 defaultValue)
{
    return std::make_shared<ParameterSchema>(ValueType::Word, name, description, 0, maximum,
                                             65535, defaultValue);
}

QDataStream &operator<<(QDataStream &out, const ParameterSchema &p)
{
    // The enum goes out as 4 bytes and the flag as 1 byte, so reading must use the same widths in
    // the same order.
    out << quint32(p.valueType) << p.name << p.description << p.minimum << p.maximum << p.neutral
        << p.defaultValue << quint8(p.perNote ? 1 : 0);
    return out;
}

QDataStream &operator>>(QDataStream &in, ParameterSchema &p)
{
    quint32 type = 0;
    quint8 perNote = 0;
    in >> type >> p.name >> p.description >> p.minimum >> p.maximum >> p.neutral
        >> p.defaultValue >> perNote;
    // The type and the flag are read into temporaries of those widths and converted afterwards;
    // every other field is read straight into p.
    p.valueType = ValueType(type);
    p.perNote = perNote != 0;
    return in;
}
