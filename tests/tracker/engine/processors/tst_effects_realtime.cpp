// Rendering must not allocate once the first block is done: counts every allocation the
// test thread makes while the processors run their later blocks and rows.

#include "common/CountingMalloc.h"
#include "common/TestMain.h"
#include "ProcessorHarness.h"

#include "tracker/engine/processors/ProcessorFactory.h"

#include <QtTest>

using vantor::test::countedAllocations;
using vantor::test::countingAllocations;

using namespace harness;

class TestEffectsRealtime : public QObject {
    Q_OBJECT
private slots:
    void noAllocationAfterFirstBlock_data();
    void noAllocationAfterFirstBlock();
};

void TestEffectsRealtime::noAllocationAfterFirstBlock_data()
{
    QTest::addColumn<QString>("typeID");
    QTest::addColumn<QList<quint32>>("first");
    QTest::addColumn<QList<quint32>>("second");

    auto row = [](const char *id, QList<quint32> a, QList<quint32> b) {
        QTest::newRow(id) << QString::fromLatin1(id) << a << b;
    };
    row("Amp", {30000, 1000}, {65534, 0});
    row("Filter", {0, 30000, 40}, {4, 50000, 200});
    row("Distortion", {100, 200}, {10, 50});
    row("Tremolo", {100, 200}, {10, 50});
    // Each row changes the delay time, so the line is resized while running.
    row("Delay", {65534, 30000, 20000, 65534}, {60000, 30000, 1000, 100});
    row("Average", {1, 2, 3}, {4, 5, 6});
    row("Recursion", {1, 2}, {3, 4});
    row("Osc", {2, 60, 100}, {1, 254, 10});
    row("Saw", {60, 200}, {254, 100});
    row("Noise", {60, 200}, {254, 100});
    row("TB-303", {45, 255, 1, 1, 1, 100, 100, 200}, {254, 255, 0, 0, 0, 10, 250, 0});
    row("Compressor", {50, 200}, {200, 10});
    row("AGC", {255, 100, 200, 10, 10}, {160, 200, 20, 200, 200});
}

void TestEffectsRealtime::noAllocationAfterFirstBlock()
{
    QFETCH(QString, typeID);
    QFETCH(QList<quint32>, first);
    QFETCH(QList<quint32>, second);
#if !defined(VANTOR_COUNTS_ALLOCATIONS)
    QSKIP("allocations are not counted in sanitizer builds");
#endif

    const auto p = ProcessorFactory::instance().create(typeID);
    QVERIFY(p);
    std::vector<double> block = sine(1024, 440.0, 0.5);
    AudioContext context;
    context.channels = 1;
    context.data = block.data();
    context.frames = block.size();
    applyRow(*p, first, 0);
    p->process(context);

    countedAllocations = 0;
    countingAllocations = true;
    for (int i = 1; i <= 40; ++i) {
        if (i % 4 == 0)
            p->setTrackValues(i % 8 ? second.constData() : first.constData(), int(first.size()), i);
        context.frames = i % 3 ? 1024 : 256;
        p->process(context);
    }
    countingAllocations = false;
    QCOMPARE(countedAllocations, 0L);
}

VANTOR_TEST_GUILESS_MAIN(TestEffectsRealtime)
#include "tst_effects_realtime.moc"
