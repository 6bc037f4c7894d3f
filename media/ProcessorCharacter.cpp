/*
 * Builds a ProcessorCharacter from its type and role flags, and prints one on a single QDebug line
 * as ProcessorCharacter(typeID: ..., flag: true or false, ...), listing every field in declaration
 * order.
 */
#include "media/ProcessorCharacter.h"

#include <QDebug>

ProcessorCharacter::ProcessorCharacter(QString typeID, bool takesAudioInput, bool givesAudioOutput,
                                       bool userCreatable, bool userVisible,
                                       bool intrinsicToSong, bool intrinsicTrack)
    : typeID(std::move(typeID)), takesAudioInput(takesAudioInput),
      givesAudioOutput(givesAudioOutput), userCreatable(userCreatable), userVisible(userVisible),
      intrinsicToSong(intrinsicToSong), intrinsicTrack(intrinsicTrack)
{
}

QDebug operator<<(QDebug debug, const ProcessorCharacter &c)
{
    // Restores the stream's spacing setting after nospace() when this function returns.
    QDebugStateSaver saver(debug);
    // Prints the flags as words instead of QDebug's form for bool.
    auto flag = [](bool b) { return b ? "true" : "false"; };
    debug.nospace() << "ProcessorCharacter(" << "typeID: " << c.typeID
                    << ", takesAudioInput: " << flag(c.takesAudioInput)
                    << ", givesAudioOutput: " << flag(c.givesAudioOutput)
                    << ", userCreatable: " << flag(c.userCreatable)
                    << ", userVisible: " << flag(c.userVisible)
                    << ", intrinsicToSong: " << flag(c.intrinsicToSong)
                    << ", intrinsicTrack: " << flag(c.intrinsicTrack) << ")";
    return debug;
}
