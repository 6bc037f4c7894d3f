#pragma once

#include <QByteArray>

namespace media::devices {

// Asks the PulseAudio sound server directly what Qt 6.4 does not tell: the names of its default
// sink and source (Qt's defaultAudioInput() is merely the first listed input). Each query opens
// a short connection of its own and gives up after timeoutMs. Any thread.
class SoundServer {
public:
    // The server's default source or sink name (a Qt device id), empty when there is no server
    // or it did not answer in time.
    static QByteArray defaultSourceName(int timeoutMs = 1000);
    static QByteArray defaultSinkName(int timeoutMs = 1000);
};

} // namespace media::devices
