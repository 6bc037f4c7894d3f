/*
 * Produces a steady sine wave and pushes it block by block through an output node's process(),
 * pacing itself on how full that node's ring is. fill() keeps writing whole blocks while they fit
 * and the queued samples stay under queueLimitFrames frames. After start(), a 5 ms precise timer
 * calls fill() again; stop() only halts the timer.
 */
#pragma once

#include "media/AudioContext.h"
#include "media/AudioNode.h"
#include "media/AudioRing.h"

#include <QObject>
#include <QTimer>
#include <cmath>
#include <vector>

// Feeds a sine into an output node as the programs do: a 5 ms precise timer hands blocks to
// process() while the ring has room for one more block and holds less than queueLimitFrames.
class ToneFeeder : public QObject {
public:
    ToneFeeder(AudioNode *node, media::audio::AudioRing *ring, uint64_t ringChannels, int rate,
               double frequency, double amplitude, uint64_t blockChannels = 1,
               uint64_t blockFrames = 512)
        : node(node), ring(ring), ringChannels(ringChannels), rate(rate), frequency(frequency),
          amplitude(amplitude), blockChannels(blockChannels), blockFrames(blockFrames),
          buffer(blockFrames * blockChannels)
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { fill(); });
    }

    void fill()
    {
        // Both ring counts are in samples, so frame counts are scaled by ringChannels, and a block
        // is only built when all of it fits.
        while (ring->writeAvailable() >= blockFrames * ringChannels
               && ring->readAvailable() < queueLimitFrames * ringChannels) {
            for (uint64_t f = 0; f < blockFrames; ++f) {
                const double v = amplitude * std::sin(phase);
                // The phase advances 2π·frequency/rate per frame; for example, 1000 Hz at 44100 Hz
                // gives about 0.1425 rad. One wrap per frame is enough while frequency stays below
                // rate.
                phase += 2.0 * M_PI * frequency / rate;
                if (phase > 2.0 * M_PI)
                    phase -= 2.0 * M_PI;
                // The block is planar: channel c fills indices c·blockFrames up to
                // (c+1)·blockFrames−1, and every channel carries the same value.
                for (uint64_t c = 0; c < blockChannels; ++c)
                    buffer[c * blockFrames + f] = v;
            }
            AudioContext context;
            context.frames = blockFrames;
            context.channels = blockChannels;
            context.data = buffer.data();
            node->process(context);
            ++blocks;
        }
    }
    // Fills once at once so the ring already holds audio before the first timer tick.
    void start() { fill(); timer.start(); }
    void stop() { timer.stop(); }

    uint64_t blocks = 0;
    // Large by default, yet queueLimitFrames·ringChannels still fits in 64 bits for up to 64 ring
    // channels.
    uint64_t queueLimitFrames = UINT64_MAX / 64;

private:
    AudioNode *node;
    media::audio::AudioRing *ring;
    uint64_t ringChannels;
    int rate;
    double frequency;
    double amplitude;
    uint64_t blockChannels;
    uint64_t blockFrames;
    std::vector<double> buffer;
    // Kept across blocks so the wave continues without a jump at block edges.
    double phase = 0.0;
    QTimer timer;
};
