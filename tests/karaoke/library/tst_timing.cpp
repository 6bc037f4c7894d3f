/*
 * Checks duration formatting and scoped timing. The data-driven duration test passes each row's
 * seconds and decimal count to humanReadableDuration with a floor of 0.000001 seconds and compares
 * the resulting text. The scopeTimer test swaps in a message handler that collects log text, so it
 * can count what ScopeTimer instances log by the time their scopes close.
 */
#include "common/TestMain.h"
#include "karaoke/library/ScopeTimer.h"

#include <QtTest>

#include <limits>

namespace {

// Log text collected by capture; it is shared file-wide, so scopeTimer clears it before installing
// the handler.
QStringList captured;

// Message handler that ignores the type and context and appends only the text.
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    captured << message;
}

} // namespace

class TestTiming : public QObject {
    Q_OBJECT
private slots:
    void duration_data();
    void duration();
    void scopeTimer();
};

void TestTiming::duration_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    QTest::newRow("half second") << 0.5 << 1 << "500.0 ms";
    QTest::newRow("two seconds") << 2.0 << 1 << "2.0 sec";
    QTest::newRow("ninety seconds") << 90.0 << 1 << "1.5 min";
    // A unit is used only strictly above its boundary: 1.0 s stays in milliseconds, and 60.0 s at
    // the next row stays in seconds.
    QTest::newRow("exactly one second shows the unit below") << 1.0 << 1 << "1000.0 ms";
    QTest::newRow("exactly a minute") << 60.0 << 1 << "60.0 sec";
    QTest::newRow("zero") << 0.0 << 1 << "0.0 time";
    // 0.0000005 is below the 0.000001 floor passed in duration(), so it formats like zero.
    QTest::newRow("below the floor") << 0.0000005 << 1 << "0.0 time";
    QTest::newRow("microseconds named ns") << 0.000005 << 1 << "5.0 ns";
    // The sign is dropped: -90 formats as 90 seconds, which is 1.5 min.
    QTest::newRow("negative") << -90.0 << 1 << "1.5 min";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 1 << "0.0 time";
    QTest::newRow("hours") << 5400.0 << 2 << "1.50 hr";
    QTest::newRow("days") << 172800.0 << 0 << "2 days";
    QTest::newRow("weeks") << 1209600.0 << 1 << "2.0 weeks";
    QTest::newRow("months") << 5184000.0 << 1 << "2.0 months";
    QTest::newRow("beyond a year") << 94608000.0 << 1 << "3.0 years";
}

void TestTiming::duration()
{
    QFETCH(double, seconds);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(humanReadableDuration(seconds, decimals, 0.000001), text);
}

void TestTiming::scopeTimer()
{
    captured.clear();
    // The previous handler is kept and restored once both timers are gone, before any check runs.
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    {
        // No elapsed time can exceed the largest qint64 threshold, so this timer logs nothing when
        // its scope closes.
        ScopeTimer quick(QStringLiteral("never logged"), std::numeric_limits<qint64>::max());
    }
    {
        // Any elapsed time, zero included, is above a negative threshold.
        ScopeTimer slow(QStringLiteral("paint lyrics"), -1);
    }
    qInstallMessageHandler(previous);
    // Only the second timer's message is expected.
    QCOMPARE(captured.size(), 1);
    QVERIFY2(captured.first().startsWith(QStringLiteral("paint lyrics took ")), qPrintable(captured.first()));
    // The logged text ends with the threshold as given, in milliseconds.
    QVERIFY2(captured.first().endsWith(QStringLiteral("( > -1 ms)")), qPrintable(captured.first()));
}

VANTOR_TEST_GUILESS_MAIN(TestTiming)
#include "tst_timing.moc"
