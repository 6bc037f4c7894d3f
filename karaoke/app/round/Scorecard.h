#pragma once

#include <QList>
#include <QString>

// The scores of one round, one per player 0..3. A player with more than 100 hits took part;
// the participants with the highest score won (a draw gives several winners).
struct Scorecard {
    // A player took part with more hits than this.
    static constexpr int threshold = 100;

    QList<int> scores{0, 0, 0, 0};
    bool cheated = false;
    // Per player: a microphone was open for the round; the player's voice was heard in it.
    QList<bool> microphones{false, false, false, false};
    QList<bool> voiced{false, false, false, false};

    QList<int> participants() const;
    QList<int> winners() const;
    // The players who sang: heard, or with a score.
    QList<int> singers() const;
    // The players whose open microphone delivered no voice.
    QList<int> silentMicrophones() const;
    // For the log: "Scorecard(scores: 0 0 0 0[4], max:0, min:0, participants:[0], winners:[0])".
    QString toString() const;
};
