#pragma once

#include <QString>

// Sample rate and channel count read from an audio file's own headers, without decoding.
// Knows WAV, FLAC, MP3, ADTS AAC, MP4/M4A, Ogg (Vorbis, Opus) and ASF/WMA.
struct AudioFormatProbe {
    int sampleRate = 0;
    int channelCount = 0;

    bool isValid() const { return sampleRate > 0 && sampleRate <= 384000 && channelCount > 0 && channelCount <= 32; }

    static AudioFormatProbe probe(const QString &path);
};
