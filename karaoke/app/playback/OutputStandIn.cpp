/*
 * Checks a started output node against the device manager's list of outputs, matching by device
 * id, to tell whether its device is gone.
 */
#include "karaoke/app/playback/OutputStandIn.h"

#include "media/DeviceManager.h"
#include "media/DeviceNode.h"

#include <algorithm>

bool outputNeedsStandIn(const media::audio::DeviceNode &node)
{
    if (!node.isStarted() || node.isStartPending() || node.isStuck())
        return false;
    if (node.isDeviceMissing())
        return true;
    const QAudioDevice device = node.device();
    // A node holding no device is never judged missing.
    if (device.isNull())
        return false;
    const QList<QAudioDevice> outputs = media::devices::DeviceManager::instance()->audioOutputs();
    return std::none_of(outputs.begin(), outputs.end(),
                        [&](const QAudioDevice &listed) { return listed.id() == device.id(); });
}
