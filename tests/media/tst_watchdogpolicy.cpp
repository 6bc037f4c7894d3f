#include "common/TestMain.h"
#include "media/StreamWatchdogPolicy.h"

#include <QTest>
#include <vector>

using media::audio::StreamWatchdogPolicy;

namespace {
// Ticks every 250 ms over [from, to) with a fixed activity and counter; returns decision times.
std::vector<int64_t> tickThrough(StreamWatchdogPolicy &policy, int64_t from, int64_t to,
                                 bool active, int64_t count)
{
    std::vector<int64_t> decisions;
    for (int64_t now = from; now < to; now += 250) {
        if (policy.tick(active, count, now))
            decisions.push_back(now);
    }
    return decisions;
}
} // namespace

class WatchdogPolicyTest : public QObject {
    Q_OBJECT
private slots:
    void steadyProgressNeverRebuilds();
    void frozenCounterRebuildsThenGivesUp();
    void retriesEveryMinuteAfterGivingUpAndTurnsUnhealthy();
    void inactiveDeviceRebuildsAfterStall();
    void idleStreamThatPlaysOnIsJudgedByItsCounter();
    void gapResetsTracking();
    void heldUpWatcherRestartsTheStallWindow_data();
    void heldUpWatcherRestartsTheStallWindow();
    void deviceErrors_data();
    void deviceErrors();
    void lockoutAfterRecoveryHoldsOffRebuilds();
};

void WatchdogPolicyTest::steadyProgressNeverRebuilds()
{
    StreamWatchdogPolicy policy;
    for (int64_t now = 0, count = 0; now < 120000; now += 250, count += 11025)
        QVERIFY(!policy.tick(true, count, now));
    QCOMPARE(policy.rebuildCount, 0);
    QVERIFY(!policy.gaveUp);
}

void WatchdogPolicyTest::frozenCounterRebuildsThenGivesUp()
{
    StreamWatchdogPolicy policy;
    const std::vector<int64_t> decisions = tickThrough(policy, 0, 100000, true, 500);
    QCOMPARE(decisions.size(), size_t(20));
    // Progress is seen at 0; the first stall decision comes 3000 ms later. After each decision the
    // next tick records progress again, so every further one needs 3250 ms more.
    QCOMPARE(decisions.front(), int64_t(3000));
    for (size_t i = 1; i < decisions.size(); ++i)
        QCOMPARE(decisions[i] - decisions[i - 1], int64_t(3250));
    QVERIFY(policy.gaveUp);
    QCOMPARE(policy.rebuildCount, 20);
    QCOMPARE(policy.gaveUpAtMs, decisions.back() + 3250);
}

void WatchdogPolicyTest::retriesEveryMinuteAfterGivingUpAndTurnsUnhealthy()
{
    StreamWatchdogPolicy policy;
    tickThrough(policy, 0, 70000, true, 500);
    QVERIFY(policy.gaveUp);
    const int64_t gaveUpAt = policy.gaveUpAtMs;
    const int countAtGiveUp = policy.rebuildCount;
    const std::vector<int64_t> retries = tickThrough(policy, 70000, gaveUpAt + 300000 + 250, true, 500);
    QVERIFY(!retries.empty());
    for (size_t i = 0; i < retries.size(); ++i) {
        QVERIFY(retries[i] - gaveUpAt >= 60000 * int64_t(i + 1));
        QVERIFY(retries[i] - gaveUpAt < 60000 * int64_t(i + 1) + 250);
    }
    QCOMPARE(policy.rebuildCount, countAtGiveUp + int(retries.size()));
    QVERIFY(policy.gaveUp);
    QVERIFY(!policy.isUnhealthy(gaveUpAt + 299999));
    QVERIFY(policy.isUnhealthy(gaveUpAt + 300000));
}

void WatchdogPolicyTest::inactiveDeviceRebuildsAfterStall()
{
    StreamWatchdogPolicy policy;
    // Inactive without a known start of inactivity: nothing to decide.
    QVERIFY(tickThrough(policy, 0, 10000, false, 0).empty());
    policy.inactiveSinceMs = 10000;
    const std::vector<int64_t> decisions = tickThrough(policy, 10000, 17000, false, 0);
    QCOMPARE(decisions, (std::vector<int64_t>{13000, 16000}));
    // Activity clears the inactive mark.
    policy.tick(true, 1, 17000);
    QCOMPARE(policy.inactiveSinceMs, int64_t(-1));
}

void WatchdogPolicyTest::idleStreamThatPlaysOnIsJudgedByItsCounter()
{
    // The sink reports idle after the server once ran dry and stays so while it is written:
    // its moving counter says it plays. Once the counter stops, the stall time counts from its
    // last move.
    StreamWatchdogPolicy policy;
    int64_t count = 0;
    for (int64_t now = 0; now < 2000; now += 250, count += 12000)
        QVERIFY(!policy.tick(true, count, now));
    policy.inactiveSinceMs = 2000;
    for (int64_t now = 2000; now < 12000; now += 250) {
        count += 12000;
        QVERIFY2(!policy.tick(false, count, now), qPrintable(QString::number(now)));
    }
    QCOMPARE(policy.rebuildCount, 0);
    const std::vector<int64_t> decisions = tickThrough(policy, 12000, 18000, false, count);
    QCOMPARE(decisions, (std::vector<int64_t>{14750, 17750}));
}

void WatchdogPolicyTest::gapResetsTracking()
{
    StreamWatchdogPolicy policy;
    QVERIFY(!policy.tick(true, 100, 0));
    policy.inactiveSinceMs = 0;
    // A frozen counter across a long gap is never a stall.
    QVERIFY(!policy.tick(true, 100, 15001));
    QVERIFY(policy.gapReset);
    QCOMPARE(policy.lastProgressCount, int64_t(-1));
    QCOMPARE(policy.inactiveSinceMs, int64_t(15001));
    QVERIFY(!policy.tick(true, 100, 15251));
    QVERIFY(!policy.gapReset);
    // Exactly 15000 ms is not a gap.
    StreamWatchdogPolicy second;
    second.tick(true, 100, 0);
    second.tick(true, 100, 15000);
    QVERIFY(!second.gapReset);
}

void WatchdogPolicyTest::heldUpWatcherRestartsTheStallWindow_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("holdFrom");
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<int>("firstDecision");
    // Ticks every 250 ms from 0 with the counter frozen; one tick comes holdMs after the one at
    // holdFrom (the process was held up).
    QTest::newRow("playing, held 3.5 s") << true << 500 << 3500 << 7000;
    QTest::newRow("playing, held past the stall time") << true << 2500 << 4000 << 9500;
    QTest::newRow("playing, held 1 s is no hold") << true << 1000 << 1000 << 3000;
    QTest::newRow("playing, held 1.25 s") << true << 1000 << 1250 << 5250;
    QTest::newRow("not playing, held 2 s") << false << 2000 << 2000 << 7000;
    QTest::newRow("not playing, held 1 s is no hold") << false << 2000 << 1000 << 3000;
}

void WatchdogPolicyTest::heldUpWatcherRestartsTheStallWindow()
{
    QFETCH(bool, active);
    QFETCH(int, holdFrom);
    QFETCH(int, holdMs);
    QFETCH(int, firstDecision);
    StreamWatchdogPolicy policy;
    if (!active)
        policy.inactiveSinceMs = 0;
    std::vector<int64_t> decisions = tickThrough(policy, 0, holdFrom + 250, active, 500);
    QVERIFY(decisions.empty());
    const int64_t resumed = holdFrom + holdMs;
    // The first tick after the hold never decides: nothing was watched meanwhile.
    if (holdMs > policy.lateTickMs)
        QVERIFY(!policy.tick(active, 500, resumed));
    else if (policy.tick(active, 500, resumed))
        decisions.push_back(resumed);
    const std::vector<int64_t> after = tickThrough(policy, resumed + 250, 20000, active, 500);
    decisions.insert(decisions.end(), after.begin(), after.end());
    QVERIFY(!decisions.empty());
    QCOMPARE(decisions.front(), int64_t(firstDecision));
}

void WatchdogPolicyTest::deviceErrors_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int64_t>("sinceLastRebuild"); // -1: no rebuild yet
    QTest::addColumn<bool>("rebuild");
    QTest::newRow("open error") << 1 << int64_t(-1) << true;
    QTest::newRow("io error") << 2 << int64_t(-1) << true;
    QTest::newRow("fatal error") << 4 << int64_t(-1) << true;
    QTest::newRow("no error") << 0 << int64_t(-1) << false;
    QTest::newRow("underrun") << 3 << int64_t(-1) << false;
    QTest::newRow("unknown code") << 7 << int64_t(-1) << false;
    QTest::newRow("open error in cool-down") << 1 << int64_t(100) << false;
    QTest::newRow("open error after cool-down") << 1 << int64_t(500) << true;
}

void WatchdogPolicyTest::deviceErrors()
{
    QFETCH(int, error);
    QFETCH(int64_t, sinceLastRebuild);
    QFETCH(bool, rebuild);
    StreamWatchdogPolicy policy;
    const int64_t now = 10000;
    if (sinceLastRebuild >= 0) {
        policy.lastRebuildMs = now - sinceLastRebuild;
        policy.rebuildCount = 1;
    }
    const int before = policy.rebuildCount;
    QCOMPARE(policy.onDeviceError(error, now), rebuild);
    QCOMPARE(policy.rebuildCount, before + (rebuild ? 1 : 0));

    // The 21st decision gives up instead, and a given-up policy only retries once a minute.
    StreamWatchdogPolicy exhausted;
    exhausted.rebuildCount = exhausted.maxRebuilds;
    QVERIFY(!exhausted.onDeviceError(1, now));
    QVERIFY(exhausted.gaveUp);
    QVERIFY(!exhausted.onDeviceError(1, now + 59999));
    QCOMPARE(exhausted.onDeviceError(error, now + 60000), StreamWatchdogPolicy::countsAsDeviceError(error));
}

void WatchdogPolicyTest::lockoutAfterRecoveryHoldsOffRebuilds()
{
    StreamWatchdogPolicy policy;
    tickThrough(policy, 0, 70000, true, 500);
    QVERIFY(policy.gaveUp);
    const int64_t now = 80000;
    policy.resetAfterRecovery(now + 30000);
    QVERIFY(!policy.gaveUp);
    QCOMPARE(policy.rebuildCount, 0);
    QVERIFY(!policy.onDeviceError(1, now + 1000));
    // The counter stops during the lockout: no decision until the lockout ends.
    QVERIFY(tickThrough(policy, now, now + 30000, true, 900).empty());
    const std::vector<int64_t> after = tickThrough(policy, now + 30000, now + 40000, true, 900);
    QVERIFY(!after.empty());
    QVERIFY(after.front() >= now + 30000);
    QCOMPARE(policy.lockoutUntilMs, int64_t(-1));
}

VANTOR_TEST_GUILESS_MAIN(WatchdogPolicyTest)
#include "tst_watchdogpolicy.moc"
