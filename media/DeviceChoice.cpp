/*
 * Resolves a stored device key to a device to open, checking presence against both Qt's list and
 * the sound server, and falls back to the system default. output and input share one template and
 * differ only in the listed devices, the server's presence check and the default they fall back
 * to.
 */
#include "media/DeviceChoice.h"

#include "media/DeviceManager.h"
#include "media/SoundServer.h"

#include <QMediaDevices>

namespace media::devices {

namespace {

template <typename Lacks, typename Default>
DeviceChoice choose(const QString &key, const QList<QAudioDevice> &listed, Lacks lacks,
                    Default systemDefault)
{
    const auto present = [&](const QAudioDevice &device) {
        return !device.isNull() && !lacks(device.id());
    };
    DeviceChoice choice;
    // With an empty key the system default is itself the choice, so standIn stays false.
    if (!key.isEmpty()) {
        const QAudioDevice found = DeviceManager::findDevice(key, listed);
        // Only the device itself counts as the stored one; a similar name stands in for it.
        const bool same = !found.isNull()
                          && (found.description().compare(key, Qt::CaseInsensitive) == 0
                              || QString::fromLatin1(found.id().toHex()) == key);
        if (present(found)) {
            choice.device = found;
            choice.standIn = !same;
            return choice;
        }
        // The key matched nothing present, so whatever the default gives stands in for it, or the
        // device stays null.
        choice.standIn = true;
    }
    const QAudioDevice fallback = systemDefault();
    if (present(fallback))
        choice.device = fallback;
    return choice;
}

} // namespace

DeviceChoice DeviceChoice::output(const QString &key)
{
    return choose(key, QMediaDevices::audioOutputs(), [](const QByteArray &id) { return SoundServer::lacksSink(id); },
                  [] { return DeviceManager::instance()->defaultAudioOutput(); });
}

DeviceChoice DeviceChoice::input(const QString &key)
{
    return choose(key, QMediaDevices::audioInputs(), [](const QByteArray &id) { return SoundServer::lacksSource(id); },
                  [] { return DeviceManager::instance()->defaultAudioInput(); });
}

} // namespace media::devices
