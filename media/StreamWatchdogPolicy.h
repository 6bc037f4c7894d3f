#pragma once

#include <cstdint>

namespace media::audio {

// Decides from device errors and sample-counter progress when a device node rebuilds its
// stream, when it gives up and when it retries. No locking: the owner guards every call.
// Times are milliseconds of the owner's monotonic clock.
class StreamWatchdogPolicy {
public:
    // Qt's audio error codes that count as device failures: open, I/O and fatal errors.
    static bool countsAsDeviceError(int error);

    bool onDeviceError(int error, int64_t nowMs);
    bool tick(bool active, int64_t progressCount, int64_t nowMs);

    // Back to watching after the stream came back by itself, with a lockout until lockoutUntil.
    void resetAfterRecovery(int64_t lockoutUntil);
    bool isUnhealthy(int64_t nowMs) const;

    int cooldownMs = 500;
    int maxRebuilds = 20;
    int rebuildCount = 0;
    int64_t lastRebuildMs = -1;
    bool gaveUp = false;
    int stallMs = 3000;
    int64_t lastProgressCount = -1;
    int64_t lastProgressMs = -1;
    int64_t inactiveSinceMs = -1;
    int64_t lockoutUntilMs = -1;
    int retryAfterGiveUpMs = 60000;
    int64_t lastRetryMs = -1;
    int64_t gaveUpAtMs = -1;
    int postGiveUpTimeoutMs = 300000;
    int tickPeriodMs = 250;
    int64_t lastTickMs = -1;
    bool gapReset = false;
    // A tick this late after the previous one: the process was held up, its node thread most
    // likely too, so a counter that stood still meanwhile says nothing about the stream.
    int lateTickMs = 1000;

private:
    void giveUp(int64_t nowMs);
    bool cooling(int64_t nowMs) const;
    bool decideRebuild(int64_t nowMs);
};

} // namespace media::audio
