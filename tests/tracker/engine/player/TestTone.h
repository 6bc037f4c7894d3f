/*
 * Defines TestTone, a Processor that writes a sine of set frequency and amplitude, scaled by a
 * level taken from row values. It records each row handed over with a non-negative serial, and the
 * frame count of each block. registerOnce adds its factory to ProcessorFactory at most once per
 * process.
 */
#pragma once

// A processor for player tests: a sine source whose row values it records.

#include "tracker/engine/processors/ParameterSchema.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/ProcessorFactory.h"

#include <QList>
#include <cmath>
#include <numbers>

class TestTone : public Processor {
public:
    explicit TestTone(int rate = 44100)
        : Processor(ProcessorCharacter(QStringLiteral("TestTone"), false, true)), rate(rate)
    {
    }

    Schema::Ptr schema() const override
    {
        auto s = std::make_shared<Schema>();
        s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Level"), QStringLiteral("Level"), 0, 254, 255, 128));
        return s;
    }

    // Rows with a negative serial, as from a parameter window, change the level but are not
    // recorded.
    void setTrackValues(const quint32 *values, int count, int serial) override
    {
        if (serial >= 0)
            playerRows.append({serial, count > 0 ? values[0] : 0u});
        // Low byte 255 leaves the level alone; others map 0–254 onto 0–1, e.g. 100 gives 100/254 ≈
        // 0.394.
        if (count > 0 && (values[0] & 0xff) != 255)
            level = double(values[0] & 0xff) / 254.0;
    }

    void process(AudioContext &c) override
    {
        blockFrames.append(c.frames);
        const double step = 2.0 * std::numbers::pi * frequency / rate;
        for (uint64_t i = 0; i < c.frames; ++i) {
            c.data[i] = amplitude * level * std::sin(phase);
            // The phase carries over between blocks, so the next block continues the sine.
            phase = std::fmod(phase + step, 2.0 * std::numbers::pi);
        }
    }

    static void registerOnce()
    {
        static bool done = false;
        if (done)
            return;
        done = true;
        ProcessorFactory::instance().registerType([](int rate) { return std::make_shared<TestTone>(rate); });
    }

    struct Applied {
        int serial;
        quint32 value;
    };
    QList<Applied> playerRows;
    QList<uint64_t> blockFrames;
    double frequency = 1000.0;
    double amplitude = 0.5;
    double level = 1.0;
    double phase = 0.0;
    int rate;
};
