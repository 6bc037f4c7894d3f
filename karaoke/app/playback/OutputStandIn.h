#pragma once

namespace media::audio {
class DeviceNode;
}

// Whether a started output node plays on, or waits for, a device the host no longer lists, so
// that asking it to start again moves a node that follows a stored choice to a stand-in. A node
// left alone waits for its device to come back; the game's sounds go on elsewhere meanwhile.
// Main thread: reads the node's snapshots and the device manager's lists, never waits.
bool outputNeedsStandIn(const media::audio::DeviceNode &node);
