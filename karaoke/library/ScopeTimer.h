#pragma once

#include <QString>
#include <QtGlobal>

// Logs a debug message when the guarded scope took longer than its threshold.
class ScopeTimer {
public:
    ScopeTimer(QString label, qint64 thresholdMs);
    ~ScopeTimer();

    ScopeTimer(const ScopeTimer &) = delete;
    ScopeTimer &operator=(const ScopeTimer &) = delete;

private:
    QString label;
    qint64 start = 0;
    qint64 threshold = 0;
};

// Seconds as a short text with a unit chosen by size, e.g. "1.5 min".
QString humanReadableDuration(double seconds, int decimals = 1, double floor = 0.000001);
