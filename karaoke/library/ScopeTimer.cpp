/*
 * Times a scope from construction to destruction in wall-clock milliseconds and logs it when it
 * ran strictly longer than its threshold. The duration is passed to humanReadableDuration in
 * seconds.
 */
#include "karaoke/library/ScopeTimer.h"

#include <QDateTime>
#include <QDebug>

#include <array>
#include <cmath>

ScopeTimer::ScopeTimer(QString label, qint64 thresholdMs)
    : label(std::move(label))
    , start(QDateTime::currentMSecsSinceEpoch())
    , threshold(thresholdMs)
{
}

ScopeTimer::~ScopeTimer()
{
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - start;
    if (elapsed > threshold)
        qDebug().noquote() << label << "took" << humanReadableDuration(double(elapsed) / 1000.0, 1)
                           << "( >" << threshold << "ms)";
}

namespace {

struct DurationUnit {
    double seconds;
    const char *name;
};

// Unit 1 is named "ns" but measures microseconds; kept as the game shows it.
constexpr std::array<DurationUnit, 10> durationUnits{{
    {0.0, "time"},
    {0.000001, "ns"},
    {0.001, "ms"},
    {1.0, "sec"},
    {60.0, "min"},
    {3600.0, "hr"},
    {86400.0, "days"},
    {604800.0, "weeks"},
    {2592000.0, "months"},
    {31536000.0, "years"},
}};

} // namespace

QString humanReadableDuration(double seconds, int decimals, double floor)
{
    double x = std::fabs(seconds);
    if (std::isnan(x))
        x = 0.0;
    std::size_t unit = 0;
    if (x != 0.0) {
        const double limit = std::max(x, floor);
        // The scan runs from the largest unit down and picks the first one smaller than the value.
        // For example, 90 s picks min and gives 1.5 min, while exactly 60 s is not above min and
        // gives 60.0 sec. Values not above floor keep unit 0 and print raw seconds.
        for (std::size_t i = durationUnits.size() - 1; i >= 1; --i) {
            if (durationUnits[i].seconds < limit) {
                unit = i;
                break;
            }
        }
    }
    const double value = unit == 0 ? x : x / durationUnits[unit].seconds;
    return QStringLiteral("%1 %2").arg(QString::number(value, 'f', decimals), QLatin1String(durationUnits[unit].name));
}
