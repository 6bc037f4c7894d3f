// A player's microphone while the window is busy: the capture ring is emptied away from the
// window, so a window that stays out of its event loop for several times what the ring holds
// drops no samples, and the voice heard meanwhile reaches it once it is free again.

#include "karaoke/app/voice/LevelDetector.h"
#include "karaoke/app/voice/PlayerAudio.h"
#include "karaoke/app/voice/Voicelet.h"
#include "media/DeviceManager.h"

#include "WavFile.h"
#include "common/AudioServer.h"
#include "common/TestMain.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

using media::devices::DeviceManager;
using namespace vantor::test;

class TestMicrophone : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        DeviceManager::instance()->initializeAudio();
    }

    void busyWindowDropsNothing_data()
    {
        // How long the window stays busy, in seconds of captured audio (the ring holds 0.19 s).
        QTest::addColumn<double>("busySeconds");
        QTest::newRow("a moment") << 0.5;
        QTest::newRow("a long load") << 3.0;
    }

    void busyWindowDropsNothing()
    {
        QFETCH(double, busySeconds);
        constexpr int rate = 44100;
        constexpr double toneHz = 440.0;
        // The microphone listens to a sink of the test's own, which plays a steady tone.
        ScopedNullSink sink(QStringLiteral("mic"), rate, 1);
        QVERIFY(sink.load());
        QVERIFY(!sink.waitForDevice().isNull());
        const QString microphone = sink.name() + QStringLiteral("_mic");
        const int source = loadModule(QStringLiteral("module-virtual-source"),
                                      QStringLiteral("source_name=%1 master=%2.monitor").arg(microphone, sink.name()));
        QVERIFY(source >= 0);
        const auto unplug = qScopeGuard([source] { unloadModule(source); });
        QTRY_VERIFY_WITH_TIMEOUT(!inputDevice(microphone).isNull(), 15000);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString tone = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(wavfile::writeSine(tone, toneHz, 0.5, 60.0));
        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink.name(), tone});
        QVERIFY(player.waitForStarted());

        PlayerAudio audio;
        QSignalSpy voicelets(&audio, &PlayerAudio::voicelet);
        audio.setupInput(0, QString::fromLatin1(microphone.toUtf8().toHex()));
        QTRY_VERIFY_WITH_TIMEOUT(audio.hasInput(), 20000);
        std::atomic<qint64> heard{0};
        connect(audio.levelDetector(), &LevelDetector::levelChanged, this,
                [&heard](float, float, int count) { heard += count; }, Qt::DirectConnection);
        // The tone is heard before the window gets busy.
        QTRY_VERIFY_WITH_TIMEOUT(!voicelets.isEmpty(), 20000);

        const quint64 droppedBefore = audio.droppedSamples();
        const qint64 target = heard.load() + qint64(busySeconds * rate);
        const int voiceletsBefore = int(voicelets.size());
        // The window is busy (out of its event loop) until the microphone has been drained of
        // that much audio, or the deadline passes.
        QElapsedTimer busy;
        busy.start();
        while (heard.load() < target && busy.elapsed() < 30000)
            QThread::msleep(1);
        QVERIFY2(heard.load() >= target, "the microphone was not drained while the window was busy");
        QCOMPARE(audio.droppedSamples(), droppedBefore);

        // What was sung meanwhile arrives once the window is free: a report every 20 ms hop.
        const int hops = int(busySeconds * 1000.0 / 20.0);
        QTRY_VERIFY_WITH_TIMEOUT(voicelets.size() >= voiceletsBefore + hops * 3 / 4, 20000);
        for (int i = voiceletsBefore; i < voicelets.size(); ++i) {
            const double pitch = voicelets.at(i).first().value<QSharedPointer<Voicelet>>()->pitch;
            QVERIFY2(std::abs(pitch - toneHz) < toneHz * 0.03, qPrintable(QString::number(pitch)));
        }
        player.kill();
        player.waitForFinished();
    }
};

VANTOR_TEST_MAIN(TestMicrophone)
#include "tst_microphone_audio.moc"
