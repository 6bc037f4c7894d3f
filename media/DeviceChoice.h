#pragma once

#include <QAudioDevice>
#include <QString>

namespace media::devices {

// What a stored device choice (a key as DeviceManager finds it; empty for the system default)
// stands for now: the stored device when the host lists it, else a stand-in (the closest name,
// else the system default). Asks the sound server whether the device is really there, so it
// belongs on a device node's thread, never on the window's.
struct DeviceChoice {
    QAudioDevice device;  // what to open; null when no device is listed at all
    bool standIn = false; // the stored device is not listed and device stands in for it

    static DeviceChoice output(const QString &key);
    static DeviceChoice input(const QString &key);
};

} // namespace media::devices
