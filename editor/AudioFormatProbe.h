#pragma once

#include <QAudioFormat>
#include <QString>

// Sample rate, channel count and sample format read from an audio file's own headers, without decoding.
// Knows WAV, AIFF, FLAC, MP3, ADTS AAC, Ogg (Vorbis, Opus, FLAC), ASF/WMA and AAC, ALAC or FLAC in
// MP4.
struct AudioFormatProbe {
    int sampleRate = 0;
    int channelCount = 0;
    // What to ask the decoder for: integers of the file's width for integer PCM, else float.
    QAudioFormat::SampleFormat sampleFormat = QAudioFormat::Float;

    bool isValid() const { return sampleRate > 0 && sampleRate <= 384000 && channelCount > 0 && channelCount <= 32; }

    static AudioFormatProbe probe(const QString &path);
};
