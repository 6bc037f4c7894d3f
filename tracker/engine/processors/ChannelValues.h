#pragma once

#include "tracker/engine/processors/ParameterSchema.h"

#include <QtGlobal>

// Row value helpers shared by the channel processors: a Byte parameter reads the low 8 bits and a
// Word parameter the low 16; the all-ones value of each is the neutral (no change).
namespace ChannelValues {

constexpr quint32 byteNeutral = 0xFF;
constexpr quint32 wordNeutral = 0xFFFF;

// True when the row holds a non-neutral Byte value at index; the value goes to out.
inline bool byteAt(const quint32 *values, int count, int index, quint32 &out)
{
    if (!values || count <= index)
        return false;
    out = values[index] & 0xFFu;
    return out != byteNeutral;
}

// True when the row holds a non-neutral Word value at index; the value goes to out.
inline bool wordAt(const quint32 *values, int count, int index, quint32 &out)
{
    if (!values || count <= index)
        return false;
    out = values[index] & 0xFFFFu;
    return out != wordNeutral;
}

inline ParameterSchema::Ptr byteParameter(const char *name, const char *description,
                                          quint8 defaultValue)
{
    return ParameterSchema::makeByte(QString::fromLatin1(name), QString::fromLatin1(description),
                                     0, 254, byteNeutral, defaultValue);
}

inline ParameterSchema::Ptr wordParameter(const char *name, const char *description,
                                          quint16 defaultValue)
{
    return ParameterSchema::makeWord(QString::fromLatin1(name), QString::fromLatin1(description),
                                     0, 65534, wordNeutral, defaultValue);
}

} // namespace ChannelValues
