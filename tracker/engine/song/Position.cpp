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
    const qint64 ticksPerMinute = qint64(ticksPerBeat) * qint64(beatsPerMinute);
    if (ticksPerMinute > 0) {
        const qint64 value = qint64(samplesPerSecond) * 60 / ticksPerMinute;
        samplesPerTick = int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
    }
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

void Position::wrapPlayPosition()
{
    ThisPointerGuard guard(this);
    if (sequenceEnd.sample > 0 && playPos.sample >= sequenceEnd.sample) {
        if (looping) {
            const qint64 span = sequenceEnd.sample - loopBegin.sample;
            if (span > 0)
                playPos.sample = loopBegin.sample + (playPos.sample - sequenceEnd.sample) % span;
            else
                playPos.sample = loopBegin.sample;
        } else {
            playPos = sequenceEnd;
            playing = false;
        }
    }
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
