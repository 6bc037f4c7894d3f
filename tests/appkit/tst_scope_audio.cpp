#include "common/TestMain.h"
#include "appkit/UnifiedAudioScope.h"
#include "common/AudioServer.h"
#include "common/SignalAnalysis.h"
#include "media/AudioInputNode.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <thread>

class TestScopeCapture : public QObject {
    Q_OBJECT
private slots:
    void liveCaptureFromPipe();
};

void TestScopeCapture::liveCaptureFromPipe()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    // A pipe source of this test's own, so no other test writes into it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("scope.fifo"));
    const QString name = QStringLiteral("vantor_scope_%1").arg(QCoreApplication::applicationPid());
    const QString arguments =
        QStringLiteral("source_name=%1 file=%2 format=float32le rate=44100 channels=2 "
                       "source_properties=device.description=Vantor_Scope_%3")
            .arg(name, fifo)
            .arg(QCoreApplication::applicationPid());
    const int module = vantor::test::loadModule(QStringLiteral("module-pipe-source"), arguments);
    QVERIFY(module >= 0);
    auto unload = qScopeGuard([module]() { vantor::test::unloadModule(module); });
    QTRY_VERIFY_WITH_TIMEOUT(!vantor::test::inputDevice(name).isNull(), 10000);
    const QAudioDevice device = vantor::test::inputDevice(name);

    UnifiedAudioScope scope;
    scope.resize(200, 100);
    scope.setMode(UnifiedAudioScope::Level);
    scope.setCaptureDevice(device);
    QCOMPARE(scope.captureDevice().id(), device.id());
    QCOMPARE(scope.channelCount(), device.preferredFormat().channelCount());
    QCOMPARE(scope.channelCount(), 2);
    QCOMPARE(scope.sampleRate(), 44100);

    // The capture starts without the window waiting; it counts as capturing from the request.
    QSignalSpy started(&scope, &UnifiedAudioScope::captureStarted);
    scope.setLiveCapture(true);
    QVERIFY(scope.isCapturing());
    const auto node = scope.captureNode();
    QVERIFY(node);
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
    QVERIFY(!scope.isCaptureStarting());
    QVERIFY(node->isStarted());
    QCOMPARE(node->format().sampleFormat(), QAudioFormat::Int16);
    QCOMPARE(scope.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    scope.setLiveCapture(true);
    QCOMPARE(scope.captureNode(), node);

    // Left channel loud, right quiet, written while the event loop drains the capture.
    QVector<float> tone = vantor::test::sine(440.0, 0.8, 44100, 44100, 2);
    for (int i = 1; i < tone.size(); i += 2)
        tone[i] *= 0.25f;
    std::atomic<bool> written{false};
    std::atomic<bool> done{false};
    // Paced near real time, so the capture ring never overflows and frames stay whole.
    std::thread writer([&]() {
        bool ok = true;
        const int chunk = 882 * 2;
        for (int start = 0; ok && start < tone.size(); start += chunk) {
            ok = vantor::test::writeToPipe(fifo, tone.mid(start, chunk), 10000);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        written = ok;
        done = true;
    });
    auto join = qScopeGuard([&]() { writer.join(); });

    const std::vector<ScopeChannel> &channels = scope.channels();
    QTRY_VERIFY_WITH_TIMEOUT(channels[0].hold > 0.7f && channels[1].hold > 0.15f, 10000);
    QVERIFY(channels[0].hold < 0.9f);
    QVERIFY(channels[1].hold < 0.3f);
    QVERIFY(scope.hasShownLevels());
    // Keep draining while the writer finishes.
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    join.dismiss();
    writer.join();
    QVERIFY(written);

    // Interleaved samples are split per channel; a sample beyond the last whole frame is dropped.
    node->stop();
    QTRY_COMPARE_WITH_TIMEOUT(node->ring().readAvailable(), uint64_t(0), 5000);
    scope.reset();
    const float odd[5] = {0.5f, 0.25f, 0.5f, 0.25f, 0.9f};
    QCOMPARE(node->ring().write(odd, 5), uint64_t(5));
    QTRY_VERIFY_WITH_TIMEOUT(scope.hasShownLevels(), 5000);
    QCOMPARE(channels[0].hold, 0.5f);
    QCOMPARE(channels[1].hold, 0.25f);
    QCOMPARE(node->ring().readAvailable(), uint64_t(0));

    // A new device while capturing restarts the capture on it.
    const QAudioDevice mono = vantor::test::inputDevice(vantor::test::monoPipeSourceName());
    QVERIFY(!mono.isNull());
    scope.setCaptureDevice(mono);
    QVERIFY(scope.isCapturing());
    QVERIFY(scope.captureNode() != node);
    QCOMPARE(scope.channelCount(), 1);

    scope.setLiveCapture(false);
    QVERIFY(!scope.isCapturing());
    QVERIFY(!scope.captureNode());
    QCOMPARE(scope.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
}

VANTOR_TEST_MAIN(TestScopeCapture)
#include "tst_scope_audio.moc"
