#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace media::audio {

// A plain thread that calls `tick` once per period: at once after start(), then intervalMs
// after the end of the previous tick.
class LiveWatchdog {
public:
    LiveWatchdog(QString name, int64_t intervalMs, std::function<void()> tick);
    ~LiveWatchdog();
    LiveWatchdog(const LiveWatchdog &) = delete;
    LiveWatchdog &operator=(const LiveWatchdog &) = delete;

    void start();
    // Never from the watchdog thread itself.
    void stop();

    bool isRunning() const { return running.load(); }

    QString name;
    int64_t intervalMs = 250;
    std::function<void()> tick;
    std::function<void(int64_t)> onLate;
    std::atomic<bool> running{false};
    std::atomic<int64_t> lastLatenessMs{-1};
    std::atomic<int64_t> maxLatenessMs{0};
    std::atomic<uint64_t> tickCount{0};
    std::atomic<uint64_t> lateTickCount{0};
    int lateThresholdMs = -1; // -1: max(5 x interval, 200)

private:
    void loop();

    std::thread worker;
    std::mutex wakeMutex;
    std::condition_variable wake;
};

} // namespace media::audio
