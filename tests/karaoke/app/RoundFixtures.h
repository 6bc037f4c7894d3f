#pragma once

// Tracks built in code and a clock the tests move by hand, for the round's views.

#include "karaoke/app/round/RoundClock.h"
#include "karaoke/app/round/SessionWidget.h"
#include "karaoke/app/toast/NoticeStack.h"
#include "karaoke/library/Track.h"

#include <QLabel>
#include <QSharedPointer>
#include <QStringList>

namespace roundtest {

// The round's clock, standing still until moved; restores the wall clock when it goes.
struct ManualClock {
    qint64 now = 1'000'000;
    ManualClock() { setRoundClockSource([this] { return now; }); }
    ~ManualClock() { setRoundClockSource(nullptr); }
    void advance(qint64 ms) { now += ms; }
};

struct NoteDef {
    char kind;
    int start;
    int length;
    int pitch;
    const char *text;
};

inline QSharedPointer<Track> makeTrack(const QList<NoteDef> &notes, double gap = 0.0, double bpm = 60.0)
{
    auto track = QSharedPointer<Track>::create();
    track->title = QStringLiteral("Test Song");
    track->artist = QStringLiteral("Test Artist");
    track->year = 1999;
    track->gap = gap;
    track->bpm = bpm;
    int index = 0;
    for (const NoteDef &def : notes) {
        auto note = QSharedPointer<Note>::create();
        note->index = index++;
        note->kind = QLatin1Char(def.kind);
        note->start = def.start;
        note->length = def.length;
        note->pitch = def.pitch;
        note->text = QString::fromUtf8(def.text);
        note->word = note->text;
        track->notes.append(note);
    }
    track->updateStatistics();
    track->parsed = true;
    track->valid = true;
    return track;
}

// The titles of the notices shown on the round's message page.
inline QStringList noticeTitles(SessionWidget &session)
{
    QStringList titles;
    for (QLabel *label : session.notices()->findChildren<QLabel *>())
        if (!label->text().isEmpty() && label->isVisibleTo(session.notices()))
            titles << label->text();
    return titles;
}

} // namespace roundtest
