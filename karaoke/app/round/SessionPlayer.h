#pragma once

#include "karaoke/app/round/RoundClock.h"

#include <QSharedPointer>
#include <QString>

class PlayerAudio;

// The round's record of one player: what its badge shows and what the round counts.
struct SessionPlayer {
    int index = 0;
    QString name = QStringLiteral("Unknown");
    bool heard = false;  // a voice report arrived since the round started
    bool active = false; // hits count (only while a round plays)
    bool voiced = false; // the microphone delivered a voice during the round
    int hits = 0;
    qint64 lastHitMs = roundNow();   // drives the badge's score flash
    qint64 nameFlashMs = roundNow(); // drives the badge's name flash
    QSharedPointer<PlayerAudio> audio;
};
