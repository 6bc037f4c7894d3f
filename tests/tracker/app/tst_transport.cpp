// The transport bar: position text, tempo numbers and their store, toggles and the song.
#include "ShellTestTools.h"

#include "tracker/app/TrackerTransport.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/Song.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include "common/TestMain.h"

#include <QtTest>

namespace {

// Pairs a default song with a transport. Bar(false) leaves the song unattached, so a test can
// change it before setSong or leave the transport songless.
struct Bar {
    std::shared_ptr<Song> song = Song::createDefault(16);
    TrackerTransport transport;

    explicit Bar(bool withSong = true)
    {
        if (withSong)
            transport.setSong(song);
    }
    // A reference into the song's sequencer, so tests write timing and flags directly and read
    // back what the transport changed.
    Position &position() const { return song->sequencer()->position; }
    TrackerTransport::Form *ui() const { return transport.form(); }
};

// A provider with fixed numbers.
class Numbers : public GranularityProvider {
public:
    // Reports fixed granularity numbers; zero in either is used below to reach the dashed position
    // text.
    Numbers(int tps, int spt) : tps(tps), spt(spt) {}

protected:
    int providedTicksPerStep() const override { return tps; }
    int providedSamplesPerTick() const override { return spt; }

private:
    int tps;
    int spt;
};

} // namespace

class TestTransport : public QObject {
    Q_OBJECT
private slots:
    void positionText_data();
    void positionText();
    void positionFromReportedPosition();
    void tempoNumbers_data();
    void tempoNumbers();
    void tempoWithoutStore();
    void storedNumbersReachTheSong();
    void storedNumbersBeyondTheBoxes_data();
    void storedNumbersBeyondTheBoxes();
    void ticksPerStepOnlyInSequencer_data();
    void ticksPerStepOnlyInSequencer();
    void loopMovesPlayPoint_data();
    void loopMovesPlayPoint();
    void playToggle();
    void playButtonClicks();
    void setSongResetsFlags();
    void noSongChangesNothing();
    void renderSwitch();
};

void TestTransport::positionText_data()
{
    QTest::addColumn<qint64>("sample");
    QTest::addColumn<int>("ticksPerStep");
    QTest::addColumn<int>("samplesPerTick");
    QTest::addColumn<bool>("provider");
    QTest::addColumn<QString>("text");
    // 100000 samples / 1378 = 72 whole ticks, and 72 / 16 = step 4, tick 8. Steps are padded to
    // four digits and ticks to two.
    QTest::newRow("step 4 tick 8") << qint64(100000) << 16 << 1378 << true << "0004:08";
    QTest::newRow("zero") << qint64(0) << 16 << 1378 << true << "0000:00";
    // With 64 samples per tick this is 12345 × 16 + 3 ticks, which is step 12345, tick 3. The step
    // field grows past four digits instead of being cut.
    QTest::newRow("five-digit step") << qint64(12345) * 16 * 64 + 3 * 64 << 16 << 64 << true << "12345:03";
    // Without a provider: 64 ticks per step, 64 samples per tick.
    QTest::newRow("no provider") << qint64(64 * 64 * 3 + 64 * 5 + 7) << 0 << 0 << false << "0003:05";
    // A zero divisor shows dashes instead of a position.
    QTest::newRow("zero samples per tick") << qint64(5000) << 16 << 0 << true << "----:--";
    QTest::newRow("zero ticks per step") << qint64(5000) << 0 << 64 << true << "----:--";
    // 3 × 2^30 samples at 1 sample per tick and 16 ticks per step gives step 201326592. The sample
    // count is beyond signed 32 bits, so the arithmetic must stay 64-bit.
    QTest::newRow("beyond 32 bits") << qint64(3) * 1024 * 1024 * 1024 << 16 << 1 << true << "201326592:00";
}

void TestTransport::positionText()
{
    QFETCH(qint64, sample);
    QFETCH(int, ticksPerStep);
    QFETCH(int, samplesPerTick);
    QFETCH(bool, provider);
    QFETCH(QString, text);
    Bar bar;
    Numbers numbers(ticksPerStep, samplesPerTick);
    Position report;
    // A null provider makes the point fall back to the defaults given in the row above.
    report.playPos = Point(sample, provider ? &numbers : nullptr);
    bar.transport.playPositionChanged(report);
    QCOMPARE(bar.ui()->labelPosition->text(), text);
    // The transport keeps the reported sample itself, not only the text made from it.
    QCOMPARE(bar.transport.playPoint().sample, sample);
}

void TestTransport::positionFromReportedPosition()
{
    Bar bar;
    // Before any report, the label shows its placeholder text.
    QCOMPARE(bar.ui()->labelPosition->text(), QStringLiteral("STEP:TICK"));
    // The label is wide enough for its first text and for a position.
    QLabel *label = bar.ui()->labelPosition;
    for (const QString &text : {QStringLiteral("STEP:TICK"), QStringLiteral("0000:00")})
        QVERIFY2(label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(text),
                 qPrintable(QStringLiteral("%1 in %2").arg(text).arg(label->contentsRect().width())));
    QVERIFY(!bar.transport.playPoint().provider);
    {
        // The report is a copy that dies after the call; the transport keeps its own.
        Position report = bar.position();
        // These are the same numbers as the "step 4 tick 8" row, giving the same text.
        report.ticksPerStep = 16;
        report.samplesPerTick = 1378;
        report.playPos.sample = 100000;
        bar.transport.playPositionChanged(report);
    }
    QCOMPARE(bar.ui()->labelPosition->text(), QStringLiteral("0004:08"));
    // This is read after the report went out of scope, so it comes from the transport's own copy.
    QCOMPARE(bar.transport.playPoint().samplesPerTick(), 1378);
    // A new song: the report of the old one is forgotten.
    bar.transport.setSong(Song::createDefault(16));
    QCOMPARE(bar.ui()->labelPosition->text(), QStringLiteral("STEP:TICK"));
    QVERIFY(!bar.transport.playPoint().provider);
}

void TestTransport::tempoNumbers_data()
{
    QTest::addColumn<QString>("spinBox");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("samplesPerTick");
    // 44100 x 60 / (16 x 140) and (32 x 120), with 120 BPM and 16 TPB otherwise.
    QTest::newRow("bpm") << "spinBoxBPM" << "kelt_beats_per_minute" << 140 << 1181;
    // 44100 × 60 / (32 × 120) = 689.06, cut to 689.
    QTest::newRow("tpb") << "spinBoxTPB" << "kelt_ticks_per_beat" << 32 << 689;
    // The ticks-per-step box is stored under "kelt_beats_per_step". It leaves samples per tick at
    // the default 44100 × 60 / (16 × 120) = 1378.
    QTest::newRow("tps") << "spinBoxTPS" << "kelt_beats_per_step" << 8 << 1378;
}

void TestTransport::tempoNumbers()
{
    QFETCH(QString, spinBox);
    QFETCH(QString, key);
    QFETCH(int, value);
    QFETCH(int, samplesPerTick);
    TrackerStore store;
    Bar bar;
    bar.transport.setSettings(store.settings);
    QCOMPARE(bar.position().beatsPerMinute, 120);
    QCOMPARE(bar.position().ticksPerBeat, 16);
    auto *box = bar.transport.findChild<QSpinBox *>(spinBox);
    QVERIFY(box);
    // Typed into the spin box as a user does.
    box->setFocus();
    // The whole old value is selected so the typed digits replace it. Return then commits the new
    // value.
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->value(), value);
    QCOMPARE(bar.position().samplesPerTick, samplesPerTick);
    // The typed value reaches the store under its key.
    QCOMPARE(store.settings->getCustomSettingInt(key, -1), value);
    // Editing a tempo number must not mark the song as changed by the transport.
    QVERIFY(!bar.song->tainted || bar.song->taintedBy != QStringLiteral("transport"));
}

void TestTransport::tempoWithoutStore()
{
    TrackerStore store;
    Bar bar;
    // Without setSettings, the numbers still reach the song and the boxes, but nothing is stored.
    bar.transport.ticksPerBeatChanged(16);
    bar.transport.beatsPerMinuteChanged(140);
    QCOMPARE(bar.position().samplesPerTick, 1181);
    // Called directly, as the main window's ticks-per-step chooser does: the box shows the
    // number in use.
    QCOMPARE(bar.ui()->spinBoxBPM->value(), 140);
    QCOMPARE(bar.ui()->spinBoxTPB->value(), 16);
    QVERIFY(!store.has(QStringLiteral("kelt_beats_per_minute")));
    // The store stays completely empty, not merely without this one key.
    QVERIFY(store.settings->store()->allKeys().isEmpty());
}

void TestTransport::storedNumbersReachTheSong()
{
    TrackerStore store;
    store.settings->setCustomSettingInt(QStringLiteral("kelt_beats_per_minute"), 100);
    // Ticks per beat is deliberately left out of the store.
    store.settings->setCustomSettingInt(QStringLiteral("kelt_beats_per_step"), 8);
    Bar bar;
    bar.transport.setSettings(store.settings);
    QCOMPARE(bar.position().beatsPerMinute, 100);
    // The missing ticks-per-beat key falls back to 16.
    QCOMPARE(bar.position().ticksPerBeat, 16);
    QCOMPARE(bar.position().ticksPerStep, 8);
    QCOMPARE(bar.ui()->spinBoxTPS->value(), 8);
    // Absent keys read their defaults; reading stores nothing.
    QCOMPARE(bar.ui()->spinBoxTPB->value(), 16);
    QVERIFY(!store.has(QStringLiteral("kelt_ticks_per_beat")));
    // Only the two keys written above exist.
    QCOMPARE(store.settings->store()->allKeys().size(), 2);

    // Another song shows its own numbers and stores none of them; the stored ones are what a
    // new song is given.
    auto other = Song::createDefault(16);
    Position &timing = other->sequencer()->position;
    timing.beatsPerMinute = 140;
    timing.ticksPerBeat = 4;
    timing.ticksPerStep = 12;
    // setSong shows the new song's timing in the boxes but writes none of it to the store.
    bar.transport.setSong(other);
    QCOMPARE(bar.ui()->spinBoxBPM->value(), 140);
    QCOMPARE(bar.ui()->spinBoxTPB->value(), 4);
    QCOMPARE(bar.ui()->spinBoxTPS->value(), 12);
    QCOMPARE(store.settings->getCustomSettingInt(QStringLiteral("kelt_beats_per_minute"), -1), 100);
    QCOMPARE(store.settings->store()->allKeys().size(), 2);
    Position fresh;
    // giveStoredTiming fills a position from the stored numbers, not from the song on display.
    bar.transport.giveStoredTiming(fresh);
    QCOMPARE(fresh.beatsPerMinute, 100);
    QCOMPARE(fresh.ticksPerBeat, 16);
    QCOMPARE(fresh.ticksPerStep, 8);
    // 44100 × 60 / (16 × 100) = 1653.75, cut to 1653.
    QCOMPARE(fresh.samplesPerTick, 44100 * 60 / (16 * 100));
}

// A Kelt.ini holding numbers beyond the boxes' ranges: the song and the boxes get numbers
// within them, and the tick stays at least a sample long.
void TestTransport::storedNumbersBeyondTheBoxes_data()
{
    QTest::addColumn<int>("bpm");
    QTest::addColumn<int>("tpb");
    QTest::addColumn<int>("tps");
    QTest::addColumn<int>("wantBpm");
    QTest::addColumn<int>("wantTpb");
    QTest::addColumn<int>("wantTps");
    // Out-of-range ticks per step is clamped to Sequencer::maxTicksPerStep, and 0 is raised to 1.
    QTest::newRow("tps 1000") << 120 << 16 << 1000 << 120 << 16 << Sequencer::maxTicksPerStep;
    QTest::newRow("tps 0") << 120 << 16 << 0 << 120 << 16 << 1;
    // An oversized tempo is clamped to Position::maxTempoNumber.
    QTest::newRow("bpm 500000") << 500000 << 16 << 16 << Position::maxTempoNumber << 16 << 16;
    // A negative ticks per beat is raised to 1.
    QTest::newRow("tpb -3") << 120 << -3 << 16 << 120 << 1 << 16;
    // 44100 x 60 / 99999 = 26: the fastest tempo whose tick is a sample at that many ticks.
    QTest::newRow("bpm and tpb at most") << 99999 << 99999 << 16 << 26 << 99999 << 16;
}

void TestTransport::storedNumbersBeyondTheBoxes()
{
    QFETCH(int, bpm);
    QFETCH(int, tpb);
    QFETCH(int, tps);
    QFETCH(int, wantBpm);
    QFETCH(int, wantTpb);
    QFETCH(int, wantTps);
    TrackerStore store;
    store.settings->setCustomSettingInt(QStringLiteral("kelt_beats_per_minute"), bpm);
    store.settings->setCustomSettingInt(QStringLiteral("kelt_ticks_per_beat"), tpb);
    store.settings->setCustomSettingInt(QStringLiteral("kelt_beats_per_step"), tps);
    Bar bar;
    bar.transport.setSettings(store.settings);
    const Position &position = bar.position();
    QCOMPARE(position.beatsPerMinute, wantBpm);
    QCOMPARE(position.ticksPerBeat, wantTpb);
    QCOMPARE(position.ticksPerStep, wantTps);
    // Every row keeps the tick at least one sample long after clamping.
    QVERIFY(position.samplesPerTick >= 1);
    QCOMPARE(bar.ui()->spinBoxBPM->value(), wantBpm);
    QCOMPARE(bar.ui()->spinBoxTPB->value(), wantTpb);
    QCOMPARE(bar.ui()->spinBoxTPS->value(), wantTps);
    // The boxes go no further than the song keeps.
    QCOMPARE(bar.ui()->spinBoxTPS->maximum(), Sequencer::maxTicksPerStep);
    // Each box's maximum times the other number stays within 44100 × 60. Any value the box allows
    // then still gives at least one sample per tick; with 99999 ticks per beat, the BPM box may
    // reach no more than 26.
    QVERIFY(qint64(bar.ui()->spinBoxBPM->maximum()) * wantTpb <= 44100 * 60);
    QVERIFY(qint64(bar.ui()->spinBoxTPB->maximum()) * wantBpm <= 44100 * 60);
}

void TestTransport::ticksPerStepOnlyInSequencer_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("shown");
    QTest::newRow("sequencer") << int(DisplayModeSequencer) << true;
    QTest::newRow("pattern") << int(DisplayModePattern) << false;
    QTest::newRow("nodes") << int(DisplayModeNodes) << false;
    QTest::newRow("mixer") << int(DisplayModeMixer) << false;
}

void TestTransport::ticksPerStepOnlyInSequencer()
{
    QFETCH(int, mode);
    QFETCH(bool, shown);
    Bar bar;
    // The transport must be shown for isVisible to report anything. Passing through pattern mode
    // first makes the sequencer row prove the boxes come back after being hidden.
    bar.transport.show();
    bar.transport.displayModeChanged(DisplayModePattern);
    bar.transport.displayModeChanged(DisplayMode(mode));
    QCOMPARE(bar.ui()->spinBoxTPS->isVisible(), shown);
    QCOMPARE(bar.ui()->labelTPS->isVisible(), shown);
    // Ticks per beat stays visible in every mode.
    QVERIFY(bar.ui()->spinBoxTPB->isVisible());
}

void TestTransport::loopMovesPlayPoint_data()
{
    QTest::addColumn<qint64>("sequenceEnd");
    QTest::addColumn<qint64>("loopBegin");
    QTest::addColumn<qint64>("play");
    QTest::addColumn<qint64>("expected");
    // Turning looping on moves a play point at or past the sequence end back to loopBegin: 12000 ≥
    // 10000 gives 2000.
    QTest::newRow("past the end") << qint64(10000) << qint64(2000) << qint64(12000) << qint64(2000);
    // A play point before loopBegin is also moved to loopBegin.
    QTest::newRow("before loop begin") << qint64(10000) << qint64(2000) << qint64(500) << qint64(2000);
    QTest::newRow("inside the loop") << qint64(10000) << qint64(2000) << qint64(5000) << qint64(5000);
    // With a zero sequence end, the play point is left where it is.
    QTest::newRow("no sequence end") << qint64(0) << qint64(2000) << qint64(12000) << qint64(12000);
}

void TestTransport::loopMovesPlayPoint()
{
    QFETCH(qint64, sequenceEnd);
    QFETCH(qint64, loopBegin);
    QFETCH(qint64, play);
    QFETCH(qint64, expected);
    Bar bar;
    // Looping starts off so the click turns it on and emits loopingChanged exactly once.
    bar.transport.toggleLoop(false);
    bar.position().sequenceEnd.sample = sequenceEnd;
    bar.position().loopBegin.sample = loopBegin;
    bar.position().playPos.sample = play;
    QSignalSpy looping(&bar.transport, &TrackerTransport::loopingChanged);
    QTest::mouseClick(bar.ui()->toggleButtonLoop, Qt::LeftButton);
    QCOMPARE(looping.size(), 1);
    QVERIFY(bar.position().looping);
    QCOMPARE(bar.position().playPos.sample, expected);
    // The copy of the play position moves along with it.
    QCOMPARE(bar.position().playPosCopy.sample, expected);
}

void TestTransport::playToggle()
{
    Bar bar;
    QSignalSpy toggled(bar.ui()->toggleButtonPlay, &QPushButton::toggled);
    QSignalSpy playing(&bar.transport, &TrackerTransport::playingChanged);
    bar.transport.togglePlay(true);
    // The repeated true still emits playingChanged, for two signals in all. The button ends
    // checked without its toggled signal being seen.
    bar.transport.togglePlay(true);
    QCOMPARE(toggled.size(), 0);
    QCOMPARE(playing.size(), 2);
    QVERIFY(bar.ui()->toggleButtonPlay->isChecked());
    QVERIFY(bar.position().playing);
    // The tooltip names the action the next click performs.
    QCOMPARE(bar.ui()->toggleButtonPlay->toolTip(), QStringLiteral("Stop (F8)"));
    bar.transport.togglePlay(false);
    QVERIFY(!bar.position().playing);
    QCOMPARE(bar.ui()->toggleButtonPlay->toolTip(), QStringLiteral("Play (F5)"));
}

void TestTransport::playButtonClicks()
{
    Bar bar;
    QSignalSpy playing(&bar.transport, &TrackerTransport::playingChanged);
    QTest::mouseClick(bar.ui()->toggleButtonPlay, Qt::LeftButton);
    QCOMPARE(playing.size(), 1);
    // The first click starts playback and reports true.
    QCOMPARE(playing.last().first().toBool(), true);
    QVERIFY(bar.position().playing);
    // Clicking again while playing stops.
    QTest::mouseClick(bar.ui()->toggleButtonPlay, Qt::LeftButton);
    QCOMPARE(playing.size(), 2);
    QCOMPARE(playing.last().first().toBool(), false);
    QVERIFY(!bar.position().playing);
    QCOMPARE(bar.ui()->toggleButtonPlay->toolTip(), QStringLiteral("Play (F5)"));
    // The play button shows only an icon, which must render at 24 × 24.
    QVERIFY(bar.ui()->toggleButtonPlay->text().isEmpty());
    QVERIFY(!bar.ui()->toggleButtonPlay->icon().isNull());
    QVERIFY(!bar.ui()->toggleButtonPlay->icon().pixmap(24, 24).isNull());
}

void TestTransport::setSongResetsFlags()
{
    // The song is left unattached so its flags can be set before setSong sees them.
    Bar bar(false);
    bar.position().recording = true;
    bar.position().looping = false;
    bar.position().playing = true;
    bar.position().beatsPerMinute = 133;
    QSignalSpy recording(&bar.transport, &TrackerTransport::recordingChanged);
    QSignalSpy looping(&bar.transport, &TrackerTransport::loopingChanged);
    QSignalSpy playing(&bar.transport, &TrackerTransport::playingChanged);
    // setSong turns recording and playback off and looping on, emitting each flag's signal once.
    // The song's own BPM of 133 is kept and shown.
    bar.transport.setSong(bar.song);
    QVERIFY(!bar.position().recording);
    QVERIFY(bar.position().looping);
    QVERIFY(!bar.position().playing);
    QVERIFY(!bar.ui()->toggleButtonRecord->isChecked());
    QVERIFY(bar.ui()->toggleButtonLoop->isChecked());
    QVERIFY(!bar.ui()->toggleButtonPlay->isChecked());
    QCOMPARE(recording.size(), 1);
    QCOMPARE(looping.size(), 1);
    QCOMPARE(playing.size(), 1);
    QCOMPARE(bar.ui()->spinBoxBPM->value(), 133);
    QCOMPARE(bar.position().beatsPerMinute, 133);
}

void TestTransport::noSongChangesNothing()
{
    TrackerStore store;
    Bar bar(false);
    bar.transport.setSettings(store.settings);
    // With no song attached, the calls below leave the old song's position as it was.
    bar.transport.setSong(nullptr);
    const Position before = bar.position();
    bar.transport.beatsPerMinuteChanged(200);
    bar.transport.togglePlay(true);
    bar.transport.toggleLoop(true);
    bar.transport.toggleRecord(true);
    QCOMPARE(bar.position().beatsPerMinute, before.beatsPerMinute);
    QCOMPARE(bar.position().playing, before.playing);
    QCOMPARE(bar.position().recording, before.recording);
    // The play button still takes the checked state even though nothing played.
    QVERIFY(bar.ui()->toggleButtonPlay->isChecked());
}

void TestTransport::renderSwitch()
{
    Bar bar;
    QPushButton *render = bar.transport.renderSwitch();
    // The render switch starts unchecked at 30 × 30.
    QVERIFY(render->isCheckable());
    QVERIFY(!render->isChecked());
    QCOMPARE(render->size(), QSize(30, 30));
    QCOMPARE(render->toolTip(), QStringLiteral("Toggle Live/Render mode"));
    QSignalSpy mode(&bar.transport, &TrackerTransport::playbackModeChanged);
    QTest::mouseClick(render, Qt::LeftButton);
    QTest::mouseClick(render, Qt::LeftButton);
    QCOMPARE(mode.size(), 2);
    // Each click toggles the switch and reports the new mode: true after the first click, false
    // after the second.
    QCOMPARE(mode.at(0).first().toBool(), true);
    QCOMPARE(mode.at(1).first().toBool(), false);
}

VANTOR_TEST_MAIN(TestTransport)
#include "tst_transport.moc"
