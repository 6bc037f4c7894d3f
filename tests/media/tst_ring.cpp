/*
 * Unit tests for AudioRing, a single-producer single-consumer float ring, and for LiveWatchdog,
 * which calls a function on each tick. The ring tests check how a requested capacity becomes a
 * power-of-two slot count with one slot left empty, and how writes stop at full and reads stop at
 * empty. They also check that order survives wrap-around and a two-thread stress run, and that
 * clear() discards waiting samples. The watchdog test checks that ticks begin after start(), end
 * after stop(), and begin again after a second start().
 */
#include "common/TestMain.h"
#include "common/LogCatcher.h"
#include "media/AudioRing.h"
#include "media/LiveWatchdog.h"

#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

using media::audio::AudioRing;
using media::audio::LiveWatchdog;

class RingTest : public QObject {
    Q_OBJECT
private slots:
    void sizing_data();
    void sizing();
    void zeroRequestHoldsNothing();
    void fillsToCapacityAndKeepsOrderAcrossWrap();
    void nullPointersAndEmptyRing();
    void twoThreadStressKeepsOrderAndContent();
    void clearDropsWaitingSamplesAndStartsAfresh();
    void watchdogTicksAtOnceAndStops();
};

// Each row maps a request to the expected slot count, which is the smallest power of two above the
// request: 1000 gives 1024 and 16384 gives 32768. A request above 16777216 is first clamped to
// that value and logged, so 20000000 ends with the same 33554432 slots as the largest unclamped
// request.
void RingTest::sizing_data()
{
    QTest::addColumn<quint64>("request");
    QTest::addColumn<quint64>("slotCount");
    QTest::addColumn<bool>("clampWarning");
    QTest::newRow("16384 samples") << quint64(16384) << quint64(32768) << false;
    QTest::newRow("not a power of two") << quint64(1000) << quint64(1024) << false;
    QTest::newRow("one") << quint64(1) << quint64(2) << false;
    QTest::newRow("largest unclamped") << quint64(16777216) << quint64(33554432) << false;
    QTest::newRow("clamped") << quint64(20000000) << quint64(33554432) << true;
}

void RingTest::sizing()
{
    QFETCH(quint64, request);
    QFETCH(quint64, slotCount);
    QFETCH(bool, clampWarning);
    vantor::test::LogCatcher log;
    AudioRing ring;
    ring.setCapacity(request);
    QCOMPARE(ring.slotCount(), slotCount);
    QCOMPARE(ring.mask, slotCount - 1);
    QCOMPARE(ring.readAvailable(), quint64(0));
    // One slot always stays unused so that a full ring and an empty ring differ: an empty ring of
    // 1024 slots accepts 1023 samples.
    QCOMPARE(ring.writeAvailable(), slotCount - 1);
    QCOMPARE(log.count(QStringLiteral("AudioRing::setCapacity: clamping request 20000000 → 16777216")),
             clampWarning ? 1 : 0);
}

void RingTest::zeroRequestHoldsNothing()
{
    AudioRing ring;
    ring.setCapacity(0);
    // A zero request still yields one slot, and because one slot is kept empty, nothing can be
    // written to it or read from it.
    QCOMPARE(ring.slotCount(), quint64(1));
    float sample = 1.0f;
    QCOMPARE(ring.write(&sample, 1), quint64(0));
    QCOMPARE(ring.read(&sample, 1), quint64(0));
    QCOMPARE(ring.writeAvailable(), quint64(0));
}

void RingTest::fillsToCapacityAndKeepsOrderAcrossWrap()
{
    AudioRing ring;
    ring.setCapacity(16384);
    std::vector<float> in(40000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(i);
    // A request of 16384 gives 32768 slots, so only 32767 of the 40000 samples fit, and a further
    // write returns 0.
    QCOMPARE(ring.write(in.data(), in.size()), quint64(32767));
    QCOMPARE(ring.writeAvailable(), quint64(0));
    QCOMPARE(ring.write(in.data(), 1), quint64(0));

    // Drain part, then write past the end of the storage and read everything back in order.
    std::vector<float> out(40000);
    QCOMPARE(ring.read(out.data(), 30000), quint64(30000));
    for (size_t i = 0; i < 30000; ++i)
        QCOMPARE(out[i], float(i));
    // After 30000 reads the writer goes on from sample 32767. Its 7233 samples run past the end of
    // the 32768-slot storage and wrap to the start, leaving 2767 old samples plus 7233 new ones
    // waiting.
    QCOMPARE(ring.write(in.data() + 32767, 7233), quint64(7233));
    QCOMPARE(ring.readAvailable(), quint64(2767 + 7233));
    QCOMPARE(ring.read(out.data(), out.size()), quint64(10000));
    for (size_t i = 0; i < 10000; ++i)
        QCOMPARE(out[i], float(30000 + i));
    QCOMPARE(ring.read(out.data(), 1), quint64(0));
}

void RingTest::nullPointersAndEmptyRing()
{
    // A ring that was never sized reports no room and no data.
    AudioRing unsized;
    float sample = 0.0f;
    QCOMPARE(unsized.write(&sample, 1), quint64(0));
    QCOMPARE(unsized.read(&sample, 1), quint64(0));
    QCOMPARE(unsized.readAvailable(), quint64(0));
    QCOMPARE(unsized.writeAvailable(), quint64(0));

    AudioRing ring;
    ring.setCapacity(8);
    // A null buffer moves nothing and leaves the indices untouched, so the single write and read
    // that follow still count.
    QCOMPARE(ring.write(nullptr, 4), quint64(0));
    QCOMPARE(ring.write(&sample, 1), quint64(1));
    QCOMPARE(ring.read(nullptr, 4), quint64(0));
    QCOMPARE(ring.readAvailable(), quint64(1));
}

void RingTest::twoThreadStressKeepsOrderAndContent()
{
    AudioRing ring;
    // A request of 1000 gives 1024 slots. The producer's 257-sample blocks and the consumer's
    // 311-sample blocks keep shifting the wrap point, and they make each side wait on a full or
    // empty ring across 3000000 samples.
    ring.setCapacity(1000);
    const uint64_t total = 3000000;
    std::atomic<bool> producerDone{false};
    std::thread producer([&] {
        std::vector<float> block(257);
        uint64_t next = 0;
        while (next < total) {
            const uint64_t n = std::min<uint64_t>(block.size(), total - next);
            for (uint64_t i = 0; i < n; ++i)
                block[i] = float(next + i); // exact below 2^24
            uint64_t written = 0;
            while (written < n) {
                written += ring.write(block.data() + written, n - written);
                if (written < n)
                    std::this_thread::yield();
            }
            next += n;
        }
        producerDone = true;
    });
    std::vector<float> block(311);
    uint64_t expected = 0;
    bool inOrder = true;
    while (expected < total && inOrder) {
        const uint64_t n = ring.read(block.data(), block.size());
        for (uint64_t i = 0; i < n; ++i) {
            // Samples count up from 0 and stay below 2^24 here, so each float equals its index
            // exactly. The loop stops at the first mismatch, which leaves expected at that index
            // for the failure message.
            if (block[i] != float(expected % 16777216)) {
                inOrder = false;
                break;
            }
            ++expected;
        }
        if (n == 0)
            std::this_thread::yield();
    }
    producer.join();
    QVERIFY2(inOrder, qPrintable(QStringLiteral("out of order at %1").arg(expected)));
    QCOMPARE(expected, total);
    QCOMPARE(ring.readAvailable(), quint64(0));
}

void RingTest::clearDropsWaitingSamplesAndStartsAfresh()
{
    AudioRing ring;
    // A request of 64 is already a power of two but still gets 128 slots, since the slot count
    // lies above the request, so all 90 samples fit.
    ring.setCapacity(64);
    std::vector<float> in(200), out(200);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(i + 1);
    // Each side has looked at the other's index before the clear.
    QCOMPARE(ring.write(in.data(), 90), quint64(90));
    QCOMPARE(ring.read(out.data(), 10), quint64(10));
    QCOMPARE(ring.write(in.data(), 20), quint64(20));
    ring.clear();
    QCOMPARE(ring.readAvailable(), quint64(0));
    QCOMPARE(ring.writeAvailable(), ring.capacity());
    QCOMPARE(ring.read(out.data(), 1), quint64(0));

    // Only what is written after the clear comes out, and the whole capacity is free again.
    const float fresh[3] = {-1.0f, -2.0f, -3.0f};
    QCOMPARE(ring.write(fresh, 3), quint64(3));
    QCOMPARE(ring.read(out.data(), out.size()), quint64(3));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(out[size_t(i)], fresh[i]);
    // The 200-sample write stops at capacity(), which shows that no sample from before clear()
    // still takes room.
    QCOMPARE(ring.write(in.data(), in.size()), ring.capacity());
}

void RingTest::watchdogTicksAtOnceAndStops()
{
    std::atomic<int> ticks{0};
    LiveWatchdog watchdog(QStringLiteral("test"), 20, [&] { ++ticks; });
    QVERIFY(!watchdog.isRunning());
    watchdog.start();
    // Polls until at least three ticks have run, and fails after QTRY_VERIFY's default timeout.
    QTRY_VERIFY(ticks.load() >= 3);
    watchdog.stop();
    const int stopped = ticks.load();
    // Once the watchdog is stopped, its own tick counter matches the number of callback calls.
    QCOMPARE(int(watchdog.tickCount.load()), stopped);
    QVERIFY(watchdog.lastLatenessMs.load() >= 0);
    // No tick may land during the wait after stop().
    QTest::qWait(60);
    QCOMPARE(ticks.load(), stopped);
    watchdog.start(); // restartable
    QTRY_VERIFY(ticks.load() > stopped);
}

VANTOR_TEST_GUILESS_MAIN(RingTest)
#include "tst_ring.moc"
