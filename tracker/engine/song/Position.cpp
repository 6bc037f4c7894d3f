/*
 * Tempo numbers that also act as the granularity provider for its own points. A copy points every
 * point that referred to the source at itself, so it never converts with the source's numbers.
 * updateNumbers turns rate and tempo into samplesPerTick and rescales the points.
 * matchTempoToSamplesPerTick works the other way when only samplesPerTick is known.
 * wrapPlayPosition loops or stops at the sequence end and refreshes playPosCopy.
 */
#include "tracker/engine/song/Position.h"

#include "appkit/ThisPointerGuard.h"

#include <QDebug>
#include <algorithm>
#include <limits>

Position::Position()
    : cursor(0, this), playPos(0, this), playPosCopy(0, nullptr), sequenceBegin(0, this),
      sequenceEnd(0, this), loopBegin(0, this)
{
}

Position::Position(const Position &other)
    : GranularityProvider(other), verbose(other.verbose), playing(other.playing),
      looping(other.looping), recording(other.recording), ticksPerStep(other.ticksPerStep),
      samplesPerTick(other.samplesPerTick), ticksPerBeat(other.ticksPerBeat),
      beatsPerMinute(other.beatsPerMinute), samplesPerSecond(other.samplesPerSecond),
      cursorColumn(other.cursorColumn), scrollStep(other.scrollStep),
      scrollHeight(other.scrollHeight)
{
    adoptPoints(other);
}

Position &Position::operator=(const Position &other)
{
    // Self-assignment returns early.
    if (this == &other)
        return *this;
    verbose = other.verbose;
    playing = other.playing;
    looping = other.looping;
    recording = other.recording;
    ticksPerStep = other.ticksPerStep;
    samplesPerTick = other.samplesPerTick;
    ticksPerBeat = other.ticksPerBeat;
    beatsPerMinute = other.beatsPerMinute;
    samplesPerSecond = other.samplesPerSecond;
    cursorColumn = other.cursorColumn;
    scrollStep = other.scrollStep;
    scrollHeight = other.scrollHeight;
    adoptPoints(other);
    return *this;
}

// Copies the points; those that referred to other refer to this position instead.
void Position::adoptPoints(const Position &other)
{
    auto adopt = [this, &other](Point &mine, const Point &theirs) {
        mine = theirs;
        // Points with another provider, or none, keep that provider.
        if (theirs.provider == &other)
            mine.provider = this;
    };
    adopt(cursor, other.cursor);
    adopt(playPos, other.playPos);
    adopt(playPosCopy, other.playPosCopy);
    adopt(sequenceBegin, other.sequenceBegin);
    adopt(sequenceEnd, other.sequenceEnd);
    adopt(loopBegin, other.loopBegin);
}

void Position::updateNumbers()
{
    ThisPointerGuard guard(this);
    const int before = samplesPerTick;
    // 44100 Hz at 4 ticks per beat and 120 bpm gives 480 ticks a minute. 2646000 / 480 = 5512
    // samples per tick.
    const qint64 ticksPerMinute = qint64(ticksPerBeat) * qint64(beatsPerMinute);
    if (ticksPerMinute > 0) {
        const qint64 value = qint64(samplesPerSecond) * 60 / ticksPerMinute;
        samplesPerTick = int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
    }
    // Rescaling only happens when both the old and new lengths are positive. The old one is the
    // divisor.
    if (before > 0 && samplesPerTick > 0 && samplesPerTick != before)
        rescalePoints(before, samplesPerTick);
    if (verbose) {
        qDebug() << "";
        qDebug() << "UPDATE NUMBERS";
        qDebug() << "  samplesPerSec=" << samplesPerSecond;
        qDebug() << "  beatsPerMinute=" << beatsPerMinute;
        qDebug() << "  ticksPerBeat=" << ticksPerBeat;
        qDebug() << "  ticksPerMinute=" << ticksPerMinute;
        qDebug() << "  ticksPerStep=" << ticksPerStep;
        qDebug() << "  samplesPerTick=" << samplesPerTick;
        qDebug() << "";
    }
}

void Position::matchTempoToSamplesPerTick()
{
    ThisPointerGuard guard(this);
    const qint64 tickLength = samplesPerTick;
    const qint64 perMinute = qint64(samplesPerSecond) * 60;
    // Without a positive tick length or rate there is no tempo to match, so nothing changes.
    if (tickLength <= 0 || perMinute <= 0)
        return;
    constexpr qint64 largest = maxTempoNumber;
    // The fastest whole tempo whose ticks are tickLength long (integer division, as in
    // updateNumbers), or 0 when none is.
    const auto exactTempo = [&](qint64 perBeat) -> qint64 {
        const qint64 bpm = perMinute / (perBeat * tickLength);
        // The tempo must give tickLength back in updateNumbers. For 2646000 samples a minute, 5512
        // samples a tick and 4 ticks a beat: bpm = 120, and 4·120·5513 = 2646240 exceeds 2646000,
        // so 120 is accepted.
        if (bpm < 1 || bpm > largest || perMinute >= perBeat * bpm * (tickLength + 1))
            return 0;
        return bpm;
    };
    const qint64 present = std::clamp<qint64>(ticksPerBeat, 1, largest);
    qint64 chosenTicks = 0;
    qint64 chosenTempo = exactTempo(present);
    if (chosenTempo) {
        chosenTicks = present;
    } else {
        // Searches outward from the present ticks per beat, at distances up to 4095, trying the
        // lower candidate before the higher one.
        for (qint64 d = 1; d < 4096 && !chosenTempo; ++d) {
            for (const qint64 candidate : {present - d, present + d}) {
                if (candidate < 1 || candidate > largest)
                    continue;
                if (const qint64 bpm = exactTempo(candidate)) {
                    chosenTicks = candidate;
                    chosenTempo = bpm;
                    break;
                }
            }
        }
    }
    if (chosenTempo) {
        ticksPerBeat = int(chosenTicks);
        beatsPerMinute = int(chosenTempo);
        return;
    }
    ticksPerBeat = int(present);
    // Rounded to the nearest tempo. updateNumbers then recomputes samplesPerTick, which can differ
    // from the stored one.
    beatsPerMinute =
        int(std::clamp<qint64>((perMinute + present * tickLength / 2) / (present * tickLength), 1, largest));
    updateNumbers();
}

namespace {

// The largest number that, times other, still leaves a tick of one sample at the rate.
int largestFactor(int samplesPerSecond, int other)
{
    const qint64 perMinute = qint64(samplesPerSecond) * 60;
    // With no valid other number or rate, the ceiling is the transport's limit.
    if (other < 1 || perMinute < 1)
        return Position::maxTempoNumber;
    // 44100 Hz with 4 ticks per beat gives 2646000 / 4 = 661500, which is clamped down to 99999.
    return int(std::clamp<qint64>(perMinute / other, 1, Position::maxTempoNumber));
}

} // namespace

int Position::maxBeatsPerMinute() const
{
    return largestFactor(samplesPerSecond, ticksPerBeat);
}

int Position::maxTicksPerBeat() const
{
    return largestFactor(samplesPerSecond, beatsPerMinute);
}

// A new tick length keeps every point on its tick, and at the same share of that tick.
void Position::rescalePoints(int oldSamplesPerTick, int newSamplesPerTick)
{
    // Only these five points are rescaled, and only those that use this position as provider.
    for (Point *point : {&cursor, &playPos, &sequenceBegin, &sequenceEnd, &loopBegin}) {
        if (point->provider != this)
            continue;
        // The 128-bit product cannot overflow. Sample 11024 (two ticks of 5512) rescaled to 2756
        // samples per tick becomes 5512, still tick 2.
        const __int128 scaled = __int128(point->sample) * newSamplesPerTick / oldSamplesPerTick;
        point->sample = qint64(std::clamp<__int128>(scaled, std::numeric_limits<qint64>::min(),
                                                    std::numeric_limits<qint64>::max()));
    }
}

void Position::wrapPlayPosition()
{
    ThisPointerGuard guard(this);
    // A sequence end of 0 or below means no end, so the play position is never wrapped.
    if (sequenceEnd.sample > 0 && playPos.sample >= sequenceEnd.sample) {
        if (looping) {
            const qint64 span = sequenceEnd.sample - loopBegin.sample;
            if (span > 0)
                playPos.sample = loopBegin.sample + (playPos.sample - sequenceEnd.sample) % span;
            else
                playPos.sample = loopBegin.sample;
        } else {
            // Without looping, playback stops exactly on the end marker.
            playPos = sequenceEnd;
            playing = false;
        }
    }
    // Refreshed on every call, wrapped or not.
    playPosCopy = playPos;
}

QDebug operator<<(QDebug debug, const Position &p)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "Position(beatsPerMinute: " << p.beatsPerMinute
                    << ", ticksPerBeat: " << p.ticksPerBeat << ", ticksPerStep: " << p.ticksPerStep
                    << ", samplesPerSecond: " << p.samplesPerSecond
                    << ", samplesPerTick: " << p.samplesPerTick
                    << ", cursorColumn: " << p.cursorColumn << ", scrollStep: " << p.scrollStep
                    << ", scrollHeight: " << p.scrollHeight << ", cursor: " << p.cursor
                    << ", playPos: " << p.playPos << ", sequenceBegin: " << p.sequenceBegin
                    << ", sequenceEnd: " << p.sequenceEnd << ", loopBegin: " << p.loopBegin << ")";
    return debug;
}
