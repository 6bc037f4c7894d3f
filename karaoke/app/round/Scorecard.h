#pragma once

#include <QList>
#include <QString>

// The scores of one round, one per player 0..3. A player with more than 100 hits took part;
// the participants with the highest score won (a draw gives several winners).
struct Scorecard {
    QList<int> scores{0, 0, 0, 0};
    bool cheated = false;

    QList<int> participants() const;
    QList<int> winners() const;
    // For the log: "Scorecard(scores: 0 0 0 0[4], max:0, min:0, participants:[0], winners:[0])".
    QString toString() const;
};
