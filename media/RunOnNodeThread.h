#pragma once

#include <functional>

class QObject;

namespace media::audio {

// Runs work on node's thread: directly when already there, otherwise through a blocking queued
// invocation that returns after the work ran.
void runOnNodeThread(QObject *node, const std::function<void()> &work);

} // namespace media::audio
