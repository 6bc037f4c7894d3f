/*
 * A copyable value giving a node's type ID and role flags. Only the type and the input and output
 * flags must be given; the rest default to a node the user can create and see, intrinsic neither
 * to the song nor as a track.
 */
#pragma once

#include <QString>

// A forward declaration is enough for the stream operator below.
class QDebug;

// The fixed description a node gives of itself.
class ProcessorCharacter {
public:
    ProcessorCharacter(QString typeID, bool takesAudioInput, bool givesAudioOutput,
                       bool userCreatable = true, bool userVisible = true,
                       bool intrinsicToSong = false, bool intrinsicTrack = false);
    ProcessorCharacter(const ProcessorCharacter &) = default;
    ProcessorCharacter &operator=(const ProcessorCharacter &) = default;

    QString typeID;
    bool takesAudioInput = false;
    bool givesAudioOutput = false;
    bool userCreatable = true;
    bool userVisible = true;
    bool intrinsicToSong = false;
    bool intrinsicTrack = false;
};

QDebug operator<<(QDebug debug, const ProcessorCharacter &character);
