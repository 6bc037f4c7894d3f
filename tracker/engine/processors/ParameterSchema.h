#pragma once

#include "tracker/engine/processors/ValueType.h"

#include <QString>
#include <memory>

class QDataStream;

// Description of one processor parameter: its kind, names, range, the neutral
// value (no change when it appears in a row) and the value a node starts with.
class ParameterSchema {
public:
    using Ptr = std::shared_ptr<ParameterSchema>;

    ParameterSchema() = default;
    ParameterSchema(ValueType valueType, const QString &name, const QString &description,
                    quint32 minimum, quint32 maximum, quint32 neutral, quint32 defaultValue,
                    bool perNote = false);

    // Range 0..1, neutral 2, default 0; the four numbers are ignored.
    static Ptr makeSwitch(const QString &name, const QString &description, quint32 minimum,
                          quint32 maximum, quint32 neutral, quint32 defaultValue, bool perNote);
    static Ptr makeByte(const QString &name, const QString &description, quint8 minimum,
                        quint8 maximum, quint8 neutral, quint8 defaultValue);
    // Range 0..maximum, neutral and default 255; the other numbers are ignored.
    static Ptr makeNote(const QString &name, const QString &description, quint32 minimum,
                        quint32 maximum, quint32 neutral, quint32 defaultValue);
    // Range 0..maximum, neutral 65535; minimum and neutral are ignored.
    static Ptr makeWord(const QString &name, const QString &description, quint16 minimum,
                        quint16 maximum, quint16 neutral, quint16 defaultValue);

    ValueType valueType = ValueType::Byte;
    QString name;
    QString description;
    quint32 minimum = 0;
    quint32 maximum = 0;
    quint32 neutral = 0;
    quint32 defaultValue = 0;
    bool perNote = false;
};

QDataStream &operator<<(QDataStream &out, const ParameterSchema &parameter);
QDataStream &operator>>(QDataStream &in, ParameterSchema &parameter);
