#pragma once

#include "tracker/engine/song/GranularityProvider.h"
#include "tracker/engine/song/Point.h"

#include <QMetaType>

class QDebug;

// The song's tempo numbers, the sequencer cursor, the play position and the
// sequence and loop markers. Its points use the position itself as provider; a
// copy's points use the copy.
class Position : public GranularityProvider {
public:
    Position();
    Position(const Position &other);
    Position &operator=(const Position &other);
    ~Position() override = default;

    // samplesPerTick from the sample rate and the tempo; unchanged when
    // ticksPerBeat x beatsPerMinute is not positive. A changed samplesPerTick keeps the
    // cursor, the play position and the markers on their ticks.
    void updateNumbers();
    // Ticks per beat and beats per minute that give the current samplesPerTick (a song file
    // stores only that): the present ticks per beat when a whole tempo fits it, else the
    // nearest one that has one; failing all, the nearest tempo at the present ticks per beat,
    // which then sets samplesPerTick.
    void matchTempoToSamplesPerTick();
    // Loops, or stops at the sequence end, once the play position reaches it.
    void wrapPlayPosition();
    // The largest tempo numbers that keep a tick at least one sample long (what the song file
    // keeps) with the other number as it is now; never above maxTempoNumber.
    int maxBeatsPerMinute() const;
    int maxTicksPerBeat() const;

    // The largest beats per minute or ticks per beat the transport sets.
    static constexpr int maxTempoNumber = 99999;

    bool verbose = false;
    bool playing = false;
    bool looping = false;
    bool recording = false;
    int ticksPerStep = 16;
    int samplesPerTick = 64;
    int ticksPerBeat = 4;
    int beatsPerMinute = 120;
    int samplesPerSecond = 44100;
    int cursorColumn = 0;
    int scrollStep = 0;
    int scrollHeight = 0;
    Point cursor;
    Point playPos;
    Point playPosCopy;
    Point sequenceBegin;
    Point sequenceEnd;
    Point loopBegin;

protected:
    int providedTicksPerStep() const override { return ticksPerStep; }
    int providedSamplesPerTick() const override { return samplesPerTick; }

private:
    void adoptPoints(const Position &other);
    void rescalePoints(int oldSamplesPerTick, int newSamplesPerTick);
};

QDebug operator<<(QDebug debug, const Position &position);

Q_DECLARE_METATYPE(Position)
