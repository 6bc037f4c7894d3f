/*
 * Unit tests for the device manager's static matching helpers: extracting a vendor:product pair
 * from text, Levenshtein similarity, and bestMatch across its modes, plus the guard that refuses
 * audio initialization off the main thread. None of these need an audio server. The bestMatch rows
 * show how scores combine: pair matches score 1.0, case-insensitive equality scores 0.9, and plain
 * similarity is scaled by 0.9 unless the mode uses similarity alone.
 */
#include "common/TestMain.h"
#include "common/LogCatcher.h"
#include "media/DeviceManager.h"

#include <QTest>
#include <QThread>

using media::devices::DeviceManager;
using media::devices::DeviceMatch;

class DeviceMatchingTest : public QObject {
    Q_OBJECT
private slots:
    void extractVidPid_data();
    void extractVidPid();
    void similarity_data();
    void similarity();
    void bestMatch_data();
    void bestMatch();
    void emptyKeyOrListFindsNothing();
    void offThreadInitializationOnlyWarns();
};

void DeviceMatchingTest::extractVidPid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pair");
    // A parenthesised pair is found anywhere in the text and returned in lower case.
    QTest::newRow("group at the end") << "USB Audio (046D:0A44)" << "046d:0a44";
    QTest::newRow("group inside") << "Mic (1b3f:2008) analog" << "1b3f:2008";
    // A bare pair is accepted only when, after trimming, it is the whole text; extra words, as in
    // the next row, yield an empty result.
    QTest::newRow("bare pair, trimmed") << "  1B3F:2008 " << "1b3f:2008";
    QTest::newRow("bare pair with more text") << "1b3f:2008 mic" << "";
    QTest::newRow("no pair") << "Built-in Audio" << "";
    // Each side of the pair must have exactly four hex digits; three fail.
    QTest::newRow("too short") << "(1b3:2008)" << "";
}

void DeviceMatchingTest::extractVidPid()
{
    QFETCH(QString, text);
    QFETCH(QString, pair);
    QCOMPARE(DeviceManager::extractVidPid(text), pair);
}

void DeviceMatchingTest::similarity_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<double>("expected");
    // The score is 1 − distance / longer length, and two empty strings count as equal. For
    // example, "abcd" against "abce" is 1 − 1/4 = 0.75, and "abc" against "abcdef" is 1 − 3/6 =
    // 0.5.
    QTest::newRow("both empty") << "" << "" << 1.0;
    QTest::newRow("one empty") << "abc" << "" << 0.0;
    QTest::newRow("equal") << "speaker" << "speaker" << 1.0;
    QTest::newRow("one substitution") << "abcd" << "abce" << 0.75;
    QTest::newRow("insertions count") << "abc" << "abcdef" << 0.5;
    // Comparison is case-sensitive, so three substitutions over length 3 give 0.
    QTest::newRow("case matters") << "ABC" << "abc" << 0.0;
}

void DeviceMatchingTest::similarity()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(double, expected);
    QCOMPARE(DeviceManager::levenshteinSimilarity(a, b), expected);
    // Each row is also checked with the arguments swapped, so the score must be symmetric.
    QCOMPARE(DeviceManager::levenshteinSimilarity(b, a), expected);
}

void DeviceMatchingTest::bestMatch_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("score");
    const QStringList usb{"USB Headset (1111:2222)", "USB Headset Pro (3333:4444)"};
    // Mode 3 rows: matching only after ignoring letter case scores 0.9, below an exact pair match.
    QTest::newRow("letter case only") << "BUILT-IN AUDIO" << QStringList{"Speakers", "Built-in Audio"}
                                      << 3 << 1 << 0.9;
    // A shared vendor:product pair wins with 1.0 over a description that differs only in its pair.
    QTest::newRow("pair beats near-identical description")
        << "USB Headset Pro (1111:2222)" << QStringList{"USB Headset Pro (3333:4444)", "Other (1111:2222)"}
        << 3 << 1 << 1.0;
    QTest::newRow("pair in any letter case") << "x (ABCD:EF01)" << QStringList{"y (abcd:ef01)"} << 3 << 0 << 1.0;
    QTest::newRow("bare pair key") << "3333:4444" << usb << 3 << 1 << 1.0;
    // Similarity 0.75 is scaled by 0.9 to 0.675. When scores tie, the earlier candidate is kept.
    QTest::newRow("first of equal scores") << "abcd" << QStringList{"abce", "abcf"} << 3 << 0 << 0.675;
    // The threshold 0.5 is checked on the raw similarity, so 0.5 passes while the reported score
    // is 0.5 × 0.9 = 0.45.
    QTest::newRow("similarity exactly 0.5") << "abc" << QStringList{"abcdef"} << 3 << 0 << 0.45;
    // Here similarity is 1 − 4/7 ≈ 0.43, below 0.5: no match, index −1 and score 0.
    QTest::newRow("similarity below 0.5") << "abc" << QStringList{"abcdefg"} << 3 << -1 << 0.0;
    // Mode 0 accepts only equality ignoring case: "SPEAKERS" matches and "Speaker" does not.
    QTest::newRow("exact mode ignores case") << "speakers" << QStringList{"Speaker", "SPEAKERS"} << 0 << 1 << 1.0;
    QTest::newRow("exact mode needs equality") << "speaker" << QStringList{"Speakers"} << 0 << -1 << 0.0;
    // Mode 1 reports the raw similarity, with no 0.9 factor.
    QTest::newRow("similarity mode has no factor") << "abcd" << QStringList{"abce"} << 1 << 0 << 0.75;
    QTest::newRow("pair mode matches pairs") << "z (3333:4444)" << usb << 2 << 1 << 1.0;
    // Mode 2 finds nothing when the key carries no pair, however close the descriptions are.
    QTest::newRow("pair mode without key pair") << "USB Headset" << usb << 2 << -1 << 0.0;
}

void DeviceMatchingTest::bestMatch()
{
    QFETCH(QString, key);
    QFETCH(QStringList, candidates);
    QFETCH(int, mode);
    QFETCH(int, index);
    QFETCH(double, score);
    const DeviceMatch match = DeviceManager::bestMatch(key, candidates, 0.5, mode);
    QCOMPARE(match.index, index);
    QCOMPARE(match.found, index >= 0);
    // The scores come from floating-point products such as 0.75 × 0.9, so they are compared with a
    // tolerance, and the actual score is printed on failure.
    QVERIFY2(qAbs(match.score - score) < 1e-9, qPrintable(QString::number(match.score)));
}

void DeviceMatchingTest::emptyKeyOrListFindsNothing()
{
    // These calls use the default threshold and mode; an empty key or an empty candidate list
    // never matches.
    QVERIFY(!DeviceManager::bestMatch(QString(), {"a"}).found);
    QVERIFY(!DeviceManager::bestMatch("a", {}).found);
    QVERIFY(DeviceManager::findDevice("a", {}).isNull());
}

void DeviceMatchingTest::offThreadInitializationOnlyWarns()
{
    vantor::test::LogCatcher log;
    DeviceManager manager;
    // Seeded with one entry so that an empty list afterwards proves the worker's call replaced it.
    QList<QAudioDevice> outputs{QAudioDevice()};
    QAudioDevice found;
    QThread *worker = QThread::create([&] {
        outputs = manager.audioOutputs();
        found = manager.findAudioOutput(QStringLiteral("anything"));
    });
    worker->start();
    QVERIFY(worker->wait(10000));
    delete worker;
    QVERIFY(!manager.isInitialized());
    QVERIFY(outputs.isEmpty());
    QVERIFY(found.isNull());
    // Both calls from the worker try to initialize, and each logs one warning instead of
    // initializing, so there are two warnings and the manager stays uninitialized.
    QCOMPARE(log.count(QStringLiteral("DeviceManager::initializeAudio called off the main thread")), 2);
}

VANTOR_TEST_GUILESS_MAIN(DeviceMatchingTest)
#include "tst_devicematching.moc"
