#pragma once

#include <QMetaType>
#include <cstdint>

// What the player reports about its rendering.
struct EngineStatus {
    uint64_t buffers = 0;
    uint64_t underruns = 0;
    double lastMs = 0.0;
    double peakMs = 0.0;
    bool running = false;
    bool playing = false;
};

Q_DECLARE_METATYPE(EngineStatus)
