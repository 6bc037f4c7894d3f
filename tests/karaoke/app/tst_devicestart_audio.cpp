// Starting the game's audio on a device that is silent or has just gone: the window never waits
// for it (a zero-timer on the window thread keeps firing; the longest gap is reported), the start
// shows that it is pending, its outcome is shown once the device answers, and once the device is
// back the start works. A chosen output that is gone has another stand in, with a notice, until
// it is listed again: then the sound plays on the chosen output and the notice goes.

#include "appkit/Settings.h"
#include "appkit/UnifiedAudioScope.h"
#include "karaoke/app/jingles/JingleAudioBackend.h"
#include "karaoke/app/pages/AudioSettings.h"
#include "karaoke/app/playback/MediaPlayer.h"
#include "karaoke/app/round/SessionWidget.h"
#include "karaoke/app/toast/NoticeStack.h"
#include "karaoke/app/toast/NoticeWidget.h"
#include "karaoke/app/voice/PlayerAudio.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"

#include "WavFile.h"
#include "common/AudioServer.h"
#include "common/EventLoopProbe.h"
#include "common/PipeSource.h"
#include "common/TestMain.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

using media::devices::DeviceManager;
using namespace vantor::test;

namespace {

// How far the window's longest gap may go: far below a device call's deadline, so a start that
// waited on its device fails here, while a loaded machine's own pauses do not.
constexpr qint64 kWaitedMs = 3000;

// A microphone of the test's own that can be unplugged and plugged again: a virtual source over
// the server's first sink's monitor.
class Microphone {
public:
    explicit Microphone(const QString &tag)
    {
        name = QStringLiteral("lumorastart_%1_%2").arg(tag).arg(QCoreApplication::applicationPid());
        description = QStringLiteral("Lumora_Start_%1_%2").arg(tag).arg(QCoreApplication::applicationPid());
    }
    ~Microphone() { unplug(); }
    bool plug()
    {
        if (module < 0)
            module = loadModule(QStringLiteral("module-virtual-source"),
                                QStringLiteral("source_name=%1 master=%2.monitor source_properties=device.description=%3")
                                    .arg(name, sinkName(), description));
        return module >= 0 && QTest::qWaitFor([&] { return listedByManager(); }, 15000);
    }
    bool unplug()
    {
        const bool ok = module >= 0 && unloadModule(module);
        module = -1;
        return ok;
    }
    // Gone for the host, Qt and the device manager alike.
    bool waitGone()
    {
        return QTest::qWaitFor([&] { return inputDevice(name).isNull() && !listedByManager(); }, 15000);
    }
    bool listedByManager() const
    {
        const QList<QAudioDevice> inputs = DeviceManager::instance()->audioInputs();
        return std::any_of(inputs.begin(), inputs.end(), [&](const QAudioDevice &d) { return d.id() == name.toUtf8(); });
    }

    QString name;
    QString description;

private:
    int module = -1;
};

bool managerListsOutput(const QString &sink)
{
    const QList<QAudioDevice> outputs = DeviceManager::instance()->audioOutputs();
    return std::any_of(outputs.begin(), outputs.end(), [&](const QAudioDevice &d) { return d.id() == sink.toUtf8(); });
}

// The text of the notice card a stack shows on screen; empty when it shows none.
QString shownNotice(toast::NoticeStack *stack)
{
    for (auto *card : stack->findChildren<toast::NoticeWidget *>()) {
        if (!card->isVisible())
            continue;
        QStringList texts;
        for (auto *label : card->findChildren<QLabel *>())
            if (label->isVisible() && !label->text().isEmpty())
                texts.append(label->text());
        return texts.join(QLatin1Char(' '));
    }
    return QString();
}

// The text of the notice a stack holds now, shown or about to be shown at the window's next events.
QString postedNotice(toast::NoticeStack *stack)
{
    QLayoutItem *item = stack->layout() ? stack->layout()->itemAt(0) : nullptr;
    if (!item || !item->widget())
        return QString();
    QStringList texts;
    for (auto *label : item->widget()->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts.append(label->text());
    return texts.join(QLatin1Char(' '));
}

QSharedPointer<Settings> storeIn(const QTemporaryDir &dir)
{
    return QSharedPointer<Settings>::create(QString(), QString(), QString(), dir.filePath(QStringLiteral("Lumora.ini")));
}

// Records the sink's monitor for a while; the peak of what it heard.
double heardPeak(const QString &sink, int ms)
{
    MonitorRecorder recorder(sink, 44100, 2);
    if (!recorder.start())
        return -1.0;
    QTest::qWait(ms);
    recorder.stop();
    double peak = 0.0;
    for (float s : recorder.samples())
        peak = std::max(peak, double(std::abs(s)));
    return peak;
}

} // namespace

class TestLumoraDeviceStart : public QObject {
    Q_OBJECT

    // Devices are unplugged here: on a server of the test's own.
    ScopedAudioServer server;

private slots:
    void initTestCase()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        QVERIFY(server.start());
        DeviceManager::instance()->initializeAudio();
    }

    // A round's microphone chosen on a source that is listed but silent, and on one unplugged
    // just before: the round's notice says it is opening at once, then how it went.
    void microphoneStartNeverWaits_data()
    {
        QTest::addColumn<bool>("unplugged");
        QTest::newRow("listed but silent") << false;
        QTest::newRow("unplugged just before") << true;
    }

    void microphoneStartNeverWaits()
    {
        QFETCH(bool, unplugged);
        ScopedPipeSource silent(QStringLiteral("silentmic"));
        Microphone microphone(QStringLiteral("mic"));
        QString chosen;
        if (unplugged) {
            QVERIFY(microphone.plug());
            QVERIFY(microphone.unplug());
            QVERIFY(microphone.waitGone());
            chosen = microphone.description;
        } else {
            QVERIFY(silent.load());
            chosen = silent.description();
        }
        QTemporaryDir dir;
        auto settings = storeIn(dir);
        SessionWidget session;
        session.resize(800, 600);
        session.show();
        QVERIFY(QTest::qWaitForWindowExposed(&session));
        session.setSettings(settings);

        EventLoopProbe probe;
        session.onInputChanged(0, chosen);
        // Pending, posted before the device has answered.
        QString shown = postedNotice(session.deviceNotices());
        QVERIFY2(shown.contains(QStringLiteral("Opening player 1's microphone")), qPrintable(shown));
        PlayerAudio *audio = session.players().at(0)->audio.data();
        QTRY_VERIFY_WITH_TIMEOUT(!postedNotice(session.deviceNotices()).contains(QStringLiteral("Opening")), 30000);
        shown = postedNotice(session.deviceNotices());
        if (unplugged) {
            // Another input stands in, and the notice names both.
            QVERIFY2(shown.contains(microphone.description) && shown.contains(QStringLiteral("instead")), qPrintable(shown));
            QVERIFY(audio->hasInput());
        } else {
            // A silent source opens; nothing to say about it.
            QVERIFY2(shown.isEmpty() || shown.contains(QStringLiteral("could not be opened")), qPrintable(shown));
        }
        // Give a silent stream's watchdog time to act while the window is watched.
        QTest::qWait(unplugged ? 500 : 4000);
        qInfo("longest window gap: %lld ms", probe.longestGapMs());
        QVERIFY2(probe.longestGapMs() < kWaitedMs, qPrintable(QString::number(probe.longestGapMs())));

        // Back (or delivering): the microphone hears.
        if (unplugged) {
            QVERIFY(microphone.plug());
            QTRY_COMPARE_WITH_TIMEOUT(audio->inputDescription(), microphone.description, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(shownNotice(session.deviceNotices()).isEmpty(), 20000);
        } else {
            silent.feed(440.0, 0.5);
            session.onInputChanged(0, chosen);
            QTRY_VERIFY_WITH_TIMEOUT(audio->hasInput(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(shownNotice(session.deviceNotices()).isEmpty(), 20000);
        }
        QVERIFY(audio->hasInput());
    }

    // A level meter on the settings page started on a microphone unplugged just before: its
    // label says it is starting, then that it could not open; chosen again once it is back it
    // captures.
    void meterStartNeverWaits()
    {
        Microphone microphone(QStringLiteral("meter"));
        QVERIFY(microphone.plug());
        QTemporaryDir dir;
        auto settings = storeIn(dir);
        AudioSettings page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.setSettings(settings);
        QComboBox *combo = page.combos.at(1);
        const int index = combo->findText(microphone.description);
        QVERIFY(index > 0);

        QVERIFY(microphone.unplug());
        QVERIFY(microphone.waitGone());
        QSignalSpy failed(page.scopes.at(1), &UnifiedAudioScope::captureFailed);
        EventLoopProbe probe;
        combo->setCurrentIndex(index);
        QVERIFY2(page.ui->deviceLabel_2->text().contains(QStringLiteral("starting")),
                 qPrintable(page.ui->deviceLabel_2->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 30000);
        QVERIFY2(page.ui->deviceLabel_2->text().contains(QStringLiteral("could not open"))
                     && page.ui->deviceLabel_2->text().contains(microphone.description),
                 qPrintable(page.ui->deviceLabel_2->text()));
        qInfo("longest window gap: %lld ms", probe.longestGapMs());
        QVERIFY2(probe.longestGapMs() < kWaitedMs, qPrintable(QString::number(probe.longestGapMs())));

        QVERIFY(microphone.plug());
        QSignalSpy started(page.scopes.at(1), &UnifiedAudioScope::captureStarted);
        combo->setCurrentIndex(0);
        combo->setCurrentIndex(index);
        QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty(), 30000);
        QCOMPARE(page.ui->deviceLabel_2->text(), QStringLiteral("Player 2"));
        QVERIFY(page.scopes.at(1)->isCapturing());
    }

    // The chosen output unplugged just before each of the game's outputs starts: another stands
    // in, with a notice where the output has one; plugged in again, the sound plays on the chosen
    // output (heard on its monitor) and the notice is gone.
    void chosenOutputComesBack_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("song") << QStringLiteral("song");
        QTest::newRow("test tone") << QStringLiteral("tone");
        QTest::newRow("jingles") << QStringLiteral("jingles");
    }

    void chosenOutputComesBack()
    {
        QFETCH(QString, output);
        ScopedNullSink sink(QStringLiteral("chosen"), 44100, 2);
        QVERIFY(sink.load());
        QVERIFY(!sink.waitForDevice().isNull());
        QTRY_VERIFY_WITH_TIMEOUT(managerListsOutput(sink.name()), 15000);
        const QString chosen = sink.description();
        QVERIFY(sink.unload());
        QTRY_VERIFY_WITH_TIMEOUT(outputDevice(sink.name()).isNull() && !managerListsOutput(sink.name()), 15000);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        // Each output: how to start it on the chosen name, what it plays on, its notice.
        std::unique_ptr<SessionWidget> session;
        std::unique_ptr<AudioSettings> page;
        std::unique_ptr<JingleAudioBackend> jingles;
        std::function<QString()> playsOn;
        std::function<QString()> notice = [] { return QString(); };
        EventLoopProbe probe;
        if (output == QLatin1String("song")) {
            const QString song = dir.filePath(QStringLiteral("song.wav"));
            QVERIFY(wavfile::writeSine(song, 1000.0, 0.5, 60.0));
            session = std::make_unique<SessionWidget>();
            session->resize(800, 600);
            session->show();
            QVERIFY(QTest::qWaitForWindowExposed(session.get()));
            session->setVolume(100);
            probe.reset();
            session->onOutputChanged(chosen);
            MediaPlayer *player = session->audioPlayer();
            player->prepare(QUrl::fromLocalFile(song));
            player->play();
            playsOn = [player] { return player->device().description(); };
            notice = [&session] { return shownNotice(session->deviceNotices()); };
        } else if (output == QLatin1String("tone")) {
            auto settings = storeIn(dir);
            settings->setCustomSetting(QStringLiteral("output_device"), chosen);
            page = std::make_unique<AudioSettings>();
            page->show();
            QVERIFY(QTest::qWaitForWindowExposed(page.get()));
            probe.reset();
            page->setSettings(settings);
            QVERIFY2(page->ui->outputNotice->text().contains(QStringLiteral("Starting")),
                     qPrintable(page->ui->outputNotice->text()));
            QTest::mousePress(page->ui->pushButton, Qt::LeftButton);
            playsOn = [&page] { return page->outputNode->deviceName(); };
            notice = [&page] { return page->ui->outputNotice->isVisible() ? page->ui->outputNotice->text() : QString(); };
        } else {
            jingles = std::make_unique<JingleAudioBackend>();
            probe.reset();
            jingles->setChoice(chosen);
            jingles->start();
            QVERIFY(jingles->isStarting());
            jingles->assistAmplitude = 1.0f;
            playsOn = [&jingles] { return jingles->outputNode->deviceName(); };
        }

        // Falls back, and says so where the output has a notice.
        QTRY_VERIFY_WITH_TIMEOUT(!playsOn().isEmpty() && playsOn() != chosen, 30000);
        if (session || page) {
            QTRY_VERIFY_WITH_TIMEOUT(notice().contains(QStringLiteral("is gone")), 30000);
            QVERIFY2(notice().contains(chosen) && notice().contains(playsOn()), qPrintable(notice()));
        }
        qInfo("longest window gap while starting on a gone output: %lld ms", probe.longestGapMs());
        QVERIFY2(probe.longestGapMs() < kWaitedMs, qPrintable(QString::number(probe.longestGapMs())));

        // Listed again: the sound moves back by itself, heard on the chosen output's monitor.
        QVERIFY(sink.load());
        QVERIFY(!sink.waitForDevice().isNull());
        QTRY_COMPARE_WITH_TIMEOUT(playsOn(), chosen, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(notice().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(heardPeak(sink.name(), 500) > 0.05, 30000);
        if (page)
            QTest::mouseRelease(page->ui->pushButton, Qt::LeftButton);
        if (jingles)
            jingles->stop();
        if (session)
            session->audioPlayer()->stop();
    }
};

VANTOR_TEST_MAIN(TestLumoraDeviceStart)
#include "tst_devicestart_audio.moc"
