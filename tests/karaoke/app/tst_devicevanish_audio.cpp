// The game's microphones and jingle output when their device is unplugged and then used at once:
// the calls come back within the call deadline, the game hears why, and the device works again
// once it is back.

#include "appkit/Settings.h"
#include "karaoke/app/jingles/JingleAudioBackend.h"
#include "karaoke/app/jingles/Jinglemaster.h"
#include "karaoke/app/pages/AudioSettings.h"
#include "karaoke/app/round/PlayerBadge.h"
#include "karaoke/app/round/SessionWidget.h"
#include "karaoke/app/toast/NoticeStack.h"
#include "karaoke/app/toast/NoticeWidget.h"
#include "karaoke/app/voice/PlayerAudio.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/RunOnNodeThread.h"

#include "karaoke/library/Track.h"

#include "common/AudioServer.h"
#include "common/EventLoopProbe.h"
#include "common/PipeSource.h"
#include "common/SignalAnalysis.h"
#include "common/TestMain.h"

#include "VoiceRig.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using media::devices::DeviceManager;
using namespace vantor::test;

namespace {

// Room over the call deadline for a loaded machine or a sanitizer build.
constexpr int margin = 15000;

// A microphone of the test's own: a virtual source over the server's first sink's monitor.
class Microphone {
public:
    Microphone()
    {
        name = QStringLiteral("lumoramic_%1").arg(QCoreApplication::applicationPid());
        description = QStringLiteral("Lumora_Microphone_%1").arg(QCoreApplication::applicationPid());
    }
    ~Microphone() { unplug(); }
    bool plug()
    {
        if (module < 0)
            module = loadModule(QStringLiteral("module-virtual-source"),
                                QStringLiteral("source_name=%1 master=%2.monitor source_properties=device.description=%3")
                                    .arg(name, sinkName(), description));
        return module >= 0 && QTest::qWaitFor([&] { return !inputDevice(name).isNull(); }, 15000);
    }
    bool unplug()
    {
        const bool ok = module >= 0 && unloadModule(module);
        module = -1;
        return ok;
    }

    QString name;
    QString description;

private:
    int module = -1;
};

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

// Whether the device manager's input list holds the source (a stand-in moves back only once the
// manager has seen its device go and come).
bool managerLists(const QString &source)
{
    const QList<QAudioDevice> inputs = DeviceManager::instance()->audioInputs();
    return std::any_of(inputs.begin(), inputs.end(), [&](const QAudioDevice &d) { return d.id() == source.toUtf8(); });
}

// Whether the sink plays a tone of the frequency at an amplitude above the level within 30 s,
// recorded from its monitor.
bool hearsTone(const QString &sink, double frequency, double level)
{
    MonitorRecorder recorder(sink, voicerig::kRate, 2);
    if (!recorder.start())
        return false;
    int from = 0;
    constexpr int window = 4096;
    return QTest::qWaitFor(
        [&] {
            recorder.drain();
            const int frames = int(recorder.samples().size() / 2);
            for (; from + window <= frames; from += window / 2)
                if (toneAmplitude(recorder.samples(), 2, 0, from, window, frequency, voicerig::kRate) > level)
                    return true;
            return false;
        },
        30000);
}

// The sink (its name) that an output node plays on now.
QString playsOn(const media::audio::DeviceNode &node)
{
    return QString::fromUtf8(node.device().id());
}

// A song of its own in the directory, long enough to outlast a case; parsed.
QSharedPointer<Track> longSong(const QString &dir)
{
    auto track = QSharedPointer<Track>::create();
    track->path = voicerig::writeRoundSong(dir, QStringLiteral("Device Song"), 40000);
    return track->path.isEmpty() ? nullptr : parseTrack(track);
}

// The text of the last status a player's input announced.
QString lastStatus(const QSignalSpy &statuses)
{
    return statuses.isEmpty() ? QString() : statuses.last().at(1).toString();
}

} // namespace

class TestLumoraDeviceVanish : public QObject {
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

    // A player's microphone is unplugged and opened again at once: the system's default input
    // stands in, with a notice; once it is listed again the player hears it again by itself and
    // the notice goes.
    void microphoneGivesWayToDefault()
    {
        Microphone microphone;
        QVERIFY(microphone.plug());
        PlayerAudio audio;
        QSignalSpy statuses(&audio, &PlayerAudio::inputStatus);
        audio.setupInput(0, microphone.description);
        QTRY_VERIFY_WITH_TIMEOUT(audio.hasInput(), 15000);
        QVERIFY(lastStatus(statuses).isEmpty());

        QVERIFY(microphone.unplug());
        QTRY_VERIFY_WITH_TIMEOUT(inputDevice(microphone.name).isNull() && !managerLists(microphone.name), 15000);
        EventLoopProbe probe;
        audio.setupInput(0, microphone.description);
        QTRY_VERIFY_WITH_TIMEOUT(audio.hasInput() && lastStatus(statuses).contains(QStringLiteral("instead")), 15000);
        const QString notice = lastStatus(statuses);
        QVERIFY2(notice.contains(microphone.description) && notice.contains(QStringLiteral("Player 1's microphone"))
                     && notice.contains(QStringLiteral("is gone")),
                 qPrintable(notice));
        qInfo("longest window gap while the microphone opened on its stand-in: %lld ms", probe.longestGapMs());

        statuses.clear();
        QVERIFY(microphone.plug());
        // No new choice: the next look at the host's list brings the chosen microphone back.
        QTRY_VERIFY_WITH_TIMEOUT(!statuses.isEmpty() && lastStatus(statuses).isEmpty() && audio.hasInput(), 15000);
        QCOMPARE(audio.inputDescription(), microphone.description);
    }

    // A microphone that goes away while it listens is named at once, and again when it is back.
    void roundNamesVanishedMicrophone()
    {
        Microphone microphone;
        QVERIFY(microphone.plug());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto settings = QSharedPointer<Settings>::create(QString(), QString(), QString(), dir.filePath(QStringLiteral("Lumora.ini")));
        settings->setCustomSetting(QStringLiteral("input_device_3"), microphone.description);
        SessionWidget session;
        session.resize(800, 600);
        session.show();
        QVERIFY(QTest::qWaitForWindowExposed(&session));
        session.setSettings(settings);
        QTRY_VERIFY_WITH_TIMEOUT(session.players().at(2)->audio->hasInput(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(shownNotice(session.deviceNotices()).isEmpty(), 15000);

        QVERIFY(microphone.unplug());
        QTRY_VERIFY_WITH_TIMEOUT(shownNotice(session.deviceNotices()).contains(QStringLiteral("is gone")), 15000);
        QString shown = shownNotice(session.deviceNotices());
        QVERIFY2(shown.contains(QStringLiteral("Player 3's microphone")) && shown.contains(microphone.description),
                 qPrintable(shown));

        QVERIFY(microphone.plug());
        QTRY_VERIFY_WITH_TIMEOUT(shownNotice(session.deviceNotices()).contains(QStringLiteral("is back")), 15000);
        shown = shownNotice(session.deviceNotices());
        QVERIFY2(shown.contains(QStringLiteral("Player 3's microphone")) && shown.contains(microphone.description),
                 qPrintable(shown));
        QVERIFY(session.players().at(2)->audio->hasInput());
    }

    // The round's player whose microphone is gone sees it on screen, over the round: which
    // player, which microphone and what stands in. Once it is listed again the notice goes.
    void roundShowsGoneMicrophone()
    {
        Microphone microphone;
        QVERIFY(microphone.plug());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto settings = QSharedPointer<Settings>::create(QString(), QString(), QString(), dir.filePath(QStringLiteral("Lumora.ini")));
        settings->setCustomSetting(QStringLiteral("input_device_2"), microphone.description);
        SessionWidget session;
        session.resize(800, 600);
        session.show();
        QVERIFY(QTest::qWaitForWindowExposed(&session));
        session.setSettings(settings);
        QTRY_VERIFY_WITH_TIMEOUT(session.players().at(1)->audio->hasInput(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(shownNotice(session.deviceNotices()).isEmpty(), 15000);

        QVERIFY(microphone.unplug());
        QTRY_VERIFY_WITH_TIMEOUT(inputDevice(microphone.name).isNull() && !managerLists(microphone.name), 15000);
        session.setSettings(settings);
        QTRY_VERIFY_WITH_TIMEOUT(shownNotice(session.deviceNotices()).contains(QStringLiteral("instead")), 15000);
        const QString shown = shownNotice(session.deviceNotices());
        const QString standIn = DeviceManager::instance()->defaultAudioInput().description();
        QVERIFY2(shown.contains(microphone.description) && shown.contains(QStringLiteral("Player 2's microphone"))
                     && shown.contains(QStringLiteral("is gone")) && shown.contains(standIn),
                 qPrintable(shown));
        QVERIFY(!session.showsMessage());
        QVERIFY(session.players().at(1)->audio->hasInput());

        // Listed again: the chosen microphone takes over by itself and the notice goes.
        QVERIFY(microphone.plug());
        QTRY_VERIFY_WITH_TIMEOUT(shownNotice(session.deviceNotices()).isEmpty(), 15000);
        QCOMPARE(session.players().at(1)->audio->inputDescription(), microphone.description);
    }

    // The settings page's test tone whose output is gone says so under the output, with the
    // stand-in; choosing the output again once it is back clears it.
    void testToneShowsGoneOutput()
    {
        ScopedNullSink sink(QStringLiteral("tonegone"), 44100, 2);
        QVERIFY(sink.load());
        const QAudioDevice device = sink.waitForDevice();
        QVERIFY(!device.isNull());
        const QString gone = device.description();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto settings = QSharedPointer<Settings>::create(QString(), QString(), QString(), dir.filePath(QStringLiteral("Lumora.ini")));
        settings->setCustomSetting(QStringLiteral("output_device"), gone);
        QVERIFY(sink.unload());
        QTRY_VERIFY_WITH_TIMEOUT(outputDevice(sink.name()).isNull(), 15000);
        auto *devices = DeviceManager::instance();
        devices->refreshAudio();

        AudioSettings page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.setSettings(settings);
        QTRY_VERIFY_WITH_TIMEOUT(page.ui->outputNotice->text().contains(QStringLiteral("is gone")), 15000);
        // The stand-in, when the host has a default output left, or that none is left.
        const QString shown = page.ui->outputNotice->text();
        QVERIFY2(shown.contains(gone) && shown.contains(QStringLiteral("is gone")), qPrintable(shown));
        if (page.outputNode && !page.outputNode->device().isNull())
            QVERIFY2(shown.contains(page.outputNode->device().description()), qPrintable(shown));
        else
            QVERIFY2(shown.contains(QStringLiteral("no other output")), qPrintable(shown));

        // Listed again: the tone moves back by itself and the notice goes.
        QVERIFY(sink.load());
        QVERIFY(!sink.waitForDevice().isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!page.ui->outputNotice->isVisible(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(page.outputNode->device().description(), gone, 15000);
        // Gone again, and listed gone, before the next case loads outputs of its own.
        QVERIFY(sink.unload());
        QTRY_VERIFY_WITH_TIMEOUT(outputDevice(sink.name()).isNull(), 15000);
    }

    // A microphone that goes away while it listens and comes back is taken as back as soon as
    // it delivers sound again, and the player is heard and scores.
    void microphoneBackOnceItSounds()
    {
        ScopedPipeSource pipe(QStringLiteral("micback"));
        QVERIFY(pipe.load());
        pipe.feed(440.0, 0.5);
        PlayerAudio audio;
        QSignalSpy statuses(&audio, &PlayerAudio::inputStatus);
        QSignalSpy voicelets(&audio, &PlayerAudio::voicelet);
        audio.setupInput(0, pipe.description());
        QTRY_VERIFY_WITH_TIMEOUT(audio.hasInput() && !voicelets.isEmpty(), 20000);

        QVERIFY(pipe.unload());
        QTRY_VERIFY_WITH_TIMEOUT(audio.isGone() && lastStatus(statuses).contains(QStringLiteral("is gone")), 20000);
        QVERIFY2(lastStatus(statuses).contains(pipe.description()), qPrintable(lastStatus(statuses)));
        // Gone, it is not also reported as silent.
        QVERIFY(!audio.isSilent());

        QVERIFY(pipe.load());
        pipe.feed(440.0, 0.5);
        QTRY_VERIFY_WITH_TIMEOUT(!audio.isGone(), 30000);
        QVERIFY2(lastStatus(statuses).contains(QStringLiteral("is back")) || lastStatus(statuses).isEmpty(),
                 qPrintable(lastStatus(statuses)));
        voicelets.clear();
        QTRY_VERIFY_WITH_TIMEOUT(voicelets.size() > 5, 20000);
        QCOMPARE(audio.inputDescription(), pipe.description());
    }

    // During a round, a listed microphone that delivers no sound is named over the round, below
    // the badges, until it sounds; only players with a microphone have a badge.
    void roundNamesSilentMicrophone()
    {
        ScopedPipeSource pipe(QStringLiteral("micsilent"));
        QVERIFY(pipe.load());
        pipe.feed(440.0, 0.0);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QSharedPointer<Track> track = longSong(dir.filePath(QStringLiteral("song")));
        QVERIFY(track && track->valid);
        auto settings = QSharedPointer<Settings>::create(QString(), QString(), QString(), dir.filePath(QStringLiteral("Lumora.ini")));
        for (int n = 1; n <= 4; ++n)
            settings->setCustomSetting(QStringLiteral("input_device_%1").arg(n),
                                       n == 2 ? pipe.description() : QStringLiteral("None"));
        SessionWidget session;
        session.resize(1280, 720);
        session.show();
        QVERIFY(QTest::qWaitForWindowExposed(&session));
        session.setSettings(settings);
        QTRY_VERIFY_WITH_TIMEOUT(session.players().at(1)->audio->hasInput(), 20000);

        const QList<PlayerBadge *> badges = session.findChildren<PlayerBadge *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(badges.size(), 4);
        for (int i = 0; i < badges.size(); ++i)
            QCOMPARE(badges.at(i)->isVisible(), i == 1);
        const QList<PlayerBadge *> shown{badges.at(1)};

        // Silent between rounds: nothing is said.
        QTRY_VERIFY_WITH_TIMEOUT(session.players().at(1)->audio->isSilent(), 20000);
        QVERIFY(shownNotice(session.deviceNotices()).isEmpty());

        session.start(track, PlayMode::SongBars);
        QVERIFY(!session.showsMessage());
        QTRY_VERIFY_WITH_TIMEOUT(shownNotice(session.deviceNotices()).contains(QStringLiteral("no sound")), 20000);
        const QString notice = shownNotice(session.deviceNotices());
        QVERIFY2(notice.contains(QStringLiteral("Player 2's microphone")) && notice.contains(pipe.description()),
                 qPrintable(notice));
        // Below the badges: no part of the notice lies under one.
        for (auto *card : session.deviceNotices()->findChildren<toast::NoticeWidget *>()) {
            if (!card->isVisible())
                continue;
            const QRect area(card->mapTo(&session, QPoint(0, 0)), card->size());
            for (PlayerBadge *badge : shown)
                QVERIFY2(!area.intersects(badge->geometry()),
                         qPrintable(QStringLiteral("notice %1,%2 %3x%4 under a badge")
                                        .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())));
        }

        // It sounds: the notice goes.
        pipe.setAmplitude(0.5);
        QTRY_VERIFY_WITH_TIMEOUT(shownNotice(session.deviceNotices()).isEmpty(), 20000);
        QVERIFY(!session.players().at(1)->audio->isSilent());
        session.stop();
    }

    // The test tone whose output goes away while it runs moves to a stand-in and says so, and
    // goes back once the output is listed again.
    void testToneTakesStandIn()
    {
        ScopedNullSink sink(QStringLiteral("tonestand"), 44100, 2);
        QVERIFY(sink.load());
        QVERIFY(!sink.waitForDevice().isNull());
        DeviceManager::instance()->refreshAudio();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto settings = QSharedPointer<Settings>::create(QString(), QString(), QString(), dir.filePath(QStringLiteral("Lumora.ini")));
        const QString chosen = sink.waitForDevice().description();
        settings->setCustomSetting(QStringLiteral("output_device"), chosen);
        AudioSettings page;
        page.setSettings(settings);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE_WITH_TIMEOUT(playsOn(*page.outputNode), sink.name(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(page.outputNode->isStarted() && !page.outputNode->isStartPending(), 20000);
        page.on_pushButton_pressed();
        QVERIFY(hearsTone(sink.name(), 440.0, 0.1));

        // Gone: the tone goes on elsewhere, and the page says where, without being touched.
        QVERIFY(sink.unload());
        QTRY_VERIFY_WITH_TIMEOUT(page.ui->outputNotice->isVisible()
                                     && page.ui->outputNotice->text().contains(QStringLiteral("instead")),
                                 20000);
        const QString standIn = playsOn(*page.outputNode);
        QVERIFY(!standIn.isEmpty() && standIn != sink.name());
        const QString notice = page.ui->outputNotice->text();
        QVERIFY2(notice.contains(chosen) && notice.contains(page.outputNode->deviceName()), qPrintable(notice));
        QVERIFY(hearsTone(standIn, 440.0, 0.1));

        // Back: the tone moves back and the notice goes.
        QVERIFY(sink.load());
        QVERIFY(!sink.waitForDevice().isNull());
        QTRY_COMPARE_WITH_TIMEOUT(playsOn(*page.outputNode), sink.name(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!page.ui->outputNotice->isVisible(), 20000);
        QVERIFY(hearsTone(sink.name(), 440.0, 0.1));
        page.on_pushButton_released();
        QVERIFY(sink.unload());
        QTRY_VERIFY_WITH_TIMEOUT(outputDevice(sink.name()).isNull(), 15000);
    }

    // The jingles, the menu music and the assist tone whose output goes away move to a stand-in
    // with a notice, and go back once the output is listed again.
    void jinglesTakeStandIn()
    {
        ScopedNullSink sink(QStringLiteral("jinglestand"), 44100, 2);
        QVERIFY(sink.load());
        QVERIFY(!sink.waitForDevice().isNull());
        DeviceManager::instance()->refreshAudio();
        const QString chosen = sink.waitForDevice().description();
        Jinglemaster master(nullptr, true);
        QSignalSpy notices(&master, &Jinglemaster::outputNotice);
        master.onOutputChanged(chosen);
        JingleAudioBackend &backend = *master.backend;
        QTRY_COMPARE_WITH_TIMEOUT(playsOn(*backend.outputNode), sink.name(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(backend.isRunning(), 20000);
        emit master.assistNoteChanged(440.0f, 1.0f);
        QVERIFY(hearsTone(sink.name(), 440.0, 0.1));

        QVERIFY(sink.unload());
        QTRY_VERIFY_WITH_TIMEOUT(!notices.isEmpty() && notices.last().at(1).toString().contains(QStringLiteral("instead")),
                                 20000);
        const QString standIn = playsOn(*backend.outputNode);
        QVERIFY(!standIn.isEmpty() && standIn != sink.name());
        const QString notice = notices.last().at(1).toString();
        QVERIFY2(notice.contains(chosen) && notice.contains(backend.outputNode->deviceName()), qPrintable(notice));
        QVERIFY(backend.isRunning());
        QVERIFY(hearsTone(standIn, 440.0, 0.1));

        QVERIFY(sink.load());
        QVERIFY(!sink.waitForDevice().isNull());
        QTRY_COMPARE_WITH_TIMEOUT(playsOn(*backend.outputNode), sink.name(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(notices.last().at(1).toString().isEmpty(), 20000);
        QVERIFY(hearsTone(sink.name(), 440.0, 0.1));
        emit master.assistNoteChanged(440.0f, 0.0f);
        QVERIFY(sink.unload());
        QTRY_VERIFY_WITH_TIMEOUT(outputDevice(sink.name()).isNull(), 15000);
    }

    // The jingles' output is unplugged while they play and the player is started again at once:
    // it comes back within the deadline, and plays again once the output is back.
    void jingleOutputComesBack()
    {
        ScopedNullSink sink(QStringLiteral("jinglegone"), 44100, 2);
        QVERIFY(sink.load());
        const QAudioDevice device = sink.waitForDevice();
        QVERIFY(!device.isNull());
        DeviceManager::instance()->refreshAudio();
        JingleAudioBackend backend;
        QSignalSpy failures(&backend, &JingleAudioBackend::startFailed);
        backend.setDevice(device);
        backend.start();
        QTRY_VERIFY_WITH_TIMEOUT(backend.isRunning(), 20000);
        auto progresses = [&] {
            const auto node = backend.outputNode;
            const uint64_t from = node->processedSamples();
            return QTest::qWaitFor([&] { return node->processedSamples() > from + 8820; }, 20000);
        };
        QVERIFY(progresses());

        // Started again on the output just gone: the window goes on, the start fails and says why.
        QVERIFY(sink.unload());
        EventLoopProbe probe;
        backend.stop();
        backend.start();
        QVERIFY(backend.isStarting());
        QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), 30000);
        QVERIFY(!backend.isRunning() && !backend.isStarting());
        QVERIFY(!failures.first().first().toString().isEmpty());
        qInfo("longest window gap while the jingles started on a gone output: %lld ms", probe.longestGapMs());

        QVERIFY(sink.load());
        QVERIFY(!sink.waitForDevice().isNull());
        backend.start();
        QTRY_VERIFY_WITH_TIMEOUT(backend.isRunning(), 20000);
        QVERIFY(progresses());
        backend.stop();
    }
};

VANTOR_TEST_MAIN(TestLumoraDeviceVanish)
#include "tst_devicevanish_audio.moc"
