/*
 * Runs loop() on its own thread, calling tick each period and measuring how much later each round
 * began than intervalMs allows. Lateness feeds the counters and onLate. stop() clears running
 * under the wake mutex, notifies the condition variable so the wait ends early, and joins.
 */
#include "media/LiveWatchdog.h"

#include <QtGlobal>
#include <algorithm>
#include <chrono>

namespace media::audio {

LiveWatchdog::LiveWatchdog(QString name, int64_t intervalMs, std::function<void()> tick)
    : name(std::move(name)), intervalMs(intervalMs), tick(std::move(tick))
{
}

LiveWatchdog::~LiveWatchdog() { stop(); }

void LiveWatchdog::start()
{
    // A second start() while running does nothing.
    if (running.load())
        return;
    // Joins a thread that has already ended before the member is reused.
    if (worker.joinable())
        worker.join();
    running.store(true);
    worker = std::thread([this] { loop(); });
}

void LiveWatchdog::stop()
{
    {
        // Storing under the mutex means the loop cannot check the flag and then miss the wake-up.
        std::lock_guard<std::mutex> lock(wakeMutex);
        running.store(false);
    }
    wake.notify_all();
    if (!worker.joinable())
        return;
    if (worker.get_id() == std::this_thread::get_id()) {
        // A tick cannot wait for its own thread; the loop ends after this tick.
        qWarning("LiveWatchdog::stop: called from the watchdog thread, not joining");
        worker.detach();
        return;
    }
    worker.join();
}

void LiveWatchdog::loop()
{
    using clock = std::chrono::steady_clock;
    bool first = true;
    clock::time_point previous;
    while (running.load()) {
        const clock::time_point t = clock::now();
        if (!first) {
            const int64_t elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(t - previous).count();
            // Elapsed runs from start to start, so it includes the tick itself. Example: interval
            // 250 and a 30 ms tick give about 280 elapsed and 30 lateness.
            const int64_t lateness = std::max<int64_t>(elapsed - intervalMs, 0);
            lastLatenessMs.store(lateness);
            if (lateness > maxLatenessMs.load())
                maxLatenessMs.store(lateness);
            // Default threshold for 250 ms is max(1250, 200) = 1250; a threshold of 0 turns late
            // reports off.
            const int64_t threshold = lateThresholdMs >= 0
                                          ? lateThresholdMs
                                          : std::max<int64_t>(5 * intervalMs, 200);
            if (threshold > 0 && lateness >= threshold) {
                lateTickCount.fetch_add(1);
                if (onLate)
                    onLate(lateness);
            }
        }
        first = false;
        previous = t;
        if (tick)
            tick();
        tickCount.fetch_add(1);

        // The deadline counts from the end of the tick, not from its start.
        const clock::time_point due = clock::now() + std::chrono::milliseconds(intervalMs);
        std::unique_lock<std::mutex> lock(wakeMutex);
        // The predicate ends the wait as soon as running is cleared.
        wake.wait_until(lock, due, [this] { return !running.load(); });
    }
}

} // namespace media::audio
