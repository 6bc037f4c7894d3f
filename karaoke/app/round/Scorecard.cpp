/*
 * Derives the round's player index lists from the per-player scores and flags, and formats scores
 * and lists for the log.
 */
#include "karaoke/app/round/Scorecard.h"

#include <algorithm>

QList<int> Scorecard::participants() const
{
    QList<int> result;
    for (int i = 0; i < scores.size(); ++i)
        if (scores.at(i) > threshold)
            result.append(i);
    return result;
}

QList<int> Scorecard::winners() const
{
    // best starts at 0 and a winner must also exceed threshold, so nobody wins unless someone
    // scored above 100; equal best scores give several winners.
    int best = 0;
    for (int score : scores)
        best = std::max(best, score);
    QList<int> result;
    for (int i = 0; i < scores.size(); ++i)
        if (scores.at(i) > threshold && scores.at(i) == best)
            result.append(i);
    return result;
}

QList<int> Scorecard::singers() const
{
    QList<int> result;
    for (int i = 0; i < scores.size(); ++i)
        if (scores.at(i) > 0 || voiced.value(i))
            result.append(i);
    return result;
}

QList<int> Scorecard::silentMicrophones() const
{
    QList<int> result;
    for (int i = 0; i < microphones.size(); ++i)
        if (microphones.at(i) && !voiced.value(i))
            result.append(i);
    return result;
}

QString Scorecard::toString() const
{
    // least starts at 999999, so an empty scores list logs max:0 and min:999999.
    int best = 0, least = 999999;
    QString text = QStringLiteral("Scorecard(scores:");
    for (int score : scores) {
        text += QLatin1Char(' ') + QString::number(score);
        best = std::max(best, score);
        least = std::min(least, score);
    }
    text += QStringLiteral("[%1], max:%2, min:%3").arg(scores.size()).arg(best).arg(least);
    // Each list prints its indexes, then its size in brackets, e.g. " 0 2[2]".
    auto list = [](const QList<int> &indexes) {
        QString part;
        for (int i : indexes)
            part += QLatin1Char(' ') + QString::number(i);
        return part + QStringLiteral("[%1]").arg(indexes.size());
    };
    text += QStringLiteral(", participants:") + list(participants());
    text += QStringLiteral(", winners:") + list(winners()) + QLatin1Char(')');
    return text;
}
