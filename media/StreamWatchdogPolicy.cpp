/*
 * Turns device errors and periodic ticks, which carry the stream's active flag and sample counter,
 * into yes-or-no rebuild decisions, keeping all state in public fields. A rebuild comes at most
 * once per cooldownMs and at most maxRebuilds times; the next attempt gives up instead, after
 * which one is granted only every retryAfterGiveUpMs. resetAfterRecovery clears the count and
 * opens a lockout, and isUnhealthy reports a give-up older than postGiveUpTimeoutMs.
 */
#include "media/StreamWatchdogPolicy.h"

#include <algorithm>

namespace media::audio {

bool StreamWatchdogPolicy::countsAsDeviceError(int error)
{
    return error == 1 || error == 2 || error == 4; // OpenError, IOError, FatalError
}

// Also starts the retry clock, so the first retry after giving up waits a full retryAfterGiveUpMs.
void StreamWatchdogPolicy::giveUp(int64_t nowMs)
{
    lastRetryMs = nowMs;
    gaveUpAtMs = nowMs;
    gaveUp = true;
}

bool StreamWatchdogPolicy::cooling(int64_t nowMs) const
{
    // With cooldownMs 500, a rebuild at 1000 blocks another until 1500; -1 means none yet.
    return lastRebuildMs >= 0 && nowMs - lastRebuildMs < cooldownMs;
}

bool StreamWatchdogPolicy::decideRebuild(int64_t nowMs)
{
    inactiveSinceMs = nowMs;
    lastRebuildMs = nowMs;
    ++rebuildCount;
    return true;
}

bool StreamWatchdogPolicy::onDeviceError(int error, int64_t nowMs)
{
    if (gaveUp) {
        // Once given up, a device error rebuilds only when a full retry period has passed since
        // the last retry; retryAfterGiveUpMs below 1 turns retries off.
        if (retryAfterGiveUpMs < 1 || lastRetryMs < 0 || nowMs - lastRetryMs < retryAfterGiveUpMs
            || !countsAsDeviceError(error))
            return false;
        lastRetryMs = nowMs;
        lastRebuildMs = nowMs;
        ++rebuildCount;
        return true;
    }
    // A lockout ends at its first call at or after lockoutUntilMs; zero or less means none.
    if (lockoutUntilMs > 0) {
        if (nowMs < lockoutUntilMs)
            return false;
        lockoutUntilMs = -1;
    }
    if (!countsAsDeviceError(error) || cooling(nowMs))
        return false;
    // With maxRebuilds 20, the 21st qualifying error gives up rather than rebuilding.
    if (rebuildCount >= maxRebuilds) {
        giveUp(nowMs);
        return false;
    }
    lastRebuildMs = nowMs;
    ++rebuildCount;
    return true;
}

bool StreamWatchdogPolicy::tick(bool active, int64_t progressCount, int64_t nowMs)
{
    gapReset = false;
    // A gap longer than max(5 × stallMs, 10000), 15000 ms with the defaults, drops the progress
    // record and decides nothing this tick.
    if (lastTickMs >= 0 && tickPeriodMs > 0
        && nowMs - lastTickMs > std::max<int64_t>(5 * int64_t(stallMs), 10000)) {
        gapReset = true;
        lastProgressCount = -1;
        lastProgressMs = -1;
        if (inactiveSinceMs >= 0)
            inactiveSinceMs = nowMs;
        lastTickMs = nowMs;
        return false;
    }
    // The stall window starts again: the stream is judged only over time it was watched.
    const bool late = lastTickMs >= 0 && lateTickMs > 0 && nowMs - lastTickMs > lateTickMs;
    lastTickMs = nowMs;
    if (late) {
        if (lastProgressMs >= 0)
            lastProgressMs = nowMs;
        if (inactiveSinceMs >= 0)
            inactiveSinceMs = nowMs;
    }

    // Given up, ticks alone bring a retry every retryAfterGiveUpMs, even while the counter moves.
    if (gaveUp) {
        if (retryAfterGiveUpMs < 1 || lastRetryMs < 0 || nowMs - lastRetryMs < retryAfterGiveUpMs)
            return false;
        lastRetryMs = nowMs;
        lastProgressCount = -1;
        lastProgressMs = -1;
        return decideRebuild(nowMs);
    }

    if (lockoutUntilMs > 0) {
        if (nowMs < lockoutUntilMs) {
            if (active && (lastProgressCount < 0 || progressCount > lastProgressCount)) {
                lastProgressCount = progressCount;
                lastProgressMs = nowMs;
            }
            return false;
        }
        lockoutUntilMs = -1;
    }

    // A stream that reports itself idle while its counter still moves is playing: Qt's push-mode
    // sink goes idle when the server once ran dry and may stay so while it is written.
    // The stall window of an idle stream starts at its last move.
    if (!active && lastProgressCount >= 0 && progressCount > lastProgressCount) {
        lastProgressCount = progressCount;
        lastProgressMs = nowMs;
        if (inactiveSinceMs >= 0)
            inactiveSinceMs = nowMs;
        return false;
    }
    if (active) {
        inactiveSinceMs = -1;
        if (lastProgressCount < 0 || progressCount > lastProgressCount) {
            lastProgressCount = progressCount;
            lastProgressMs = nowMs;
            return false;
        }
        // A counter standing still for stallMs, say from 1000 to 4000 with the default 3000,
        // triggers a rebuild once outside the cooldown.
        if (nowMs - lastProgressMs < stallMs || cooling(nowMs))
            return false;
        if (rebuildCount < maxRebuilds) {
            lastProgressCount = -1;
            lastProgressMs = -1;
            lastRebuildMs = nowMs;
            ++rebuildCount;
            return true;
        }
        giveUp(nowMs);
        return false;
    }

    // The count seen now: a move from it by the next tick shows the stream plays.
    lastProgressCount = progressCount;
    lastProgressMs = nowMs;
    // An idle stream waits stallMs from inactiveSinceMs, and decideRebuild restarts that window.
    if (inactiveSinceMs < 0 || nowMs - inactiveSinceMs < stallMs || cooling(nowMs))
        return false;
    if (rebuildCount >= maxRebuilds) {
        giveUp(nowMs);
        return false;
    }
    return decideRebuild(nowMs);
}

void StreamWatchdogPolicy::resetAfterRecovery(int64_t lockoutUntil)
{
    rebuildCount = 0;
    gaveUp = false;
    lastRebuildMs = -1;
    lastRetryMs = -1;
    gaveUpAtMs = -1;
    lastProgressCount = -1;
    lastProgressMs = -1;
    lastTickMs = -1;
    inactiveSinceMs = -1;
    gapReset = false;
    lockoutUntilMs = lockoutUntil;
}

bool StreamWatchdogPolicy::isUnhealthy(int64_t nowMs) const
{
    // Retries after the give-up leave gaveUpAtMs unchanged, so this stays true once the timeout
    // has passed, until resetAfterRecovery.
    return gaveUp && gaveUpAtMs >= 0 && nowMs - gaveUpAtMs >= postGiveUpTimeoutMs;
}

} // namespace media::audio
