/*
 * Builds the transport bar and keeps it in step with the current song's sequencer Position. The
 * play, loop and record toggles write their flags into the Position and emit a signal. The three
 * tempo boxes go through setNumber, which writes the number, lets the Position recompute, marks
 * the song changed when the number differs and stores it in the settings. setSong resets the bar
 * for a new song, setSettings loads stored numbers into the song, and playPositionChanged shows
 * each reported play point as step:tick.
 */
#include "tracker/app/TrackerTransport.h"

#include "appkit/Settings.h"
#include "tracker/app/StepTick.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/Song.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace {

// Every text in this file shares the one TrackerTransport translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("TrackerTransport", text);
}

QSpinBox *makeSpinBox(QWidget *parent, const char *name, int maximum)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // No more than the song file keeps: what a box shows is what a reopened song has.
    box->setRange(1, maximum);
    box->setMaximumHeight(30);
    // A typed number takes effect once it is whole (Return or leaving the box): typing 120
    // does not play at 1 and 12 on the way, nor mark the song changed by them. Whatever uses
    // the numbers takes a number still being typed first (commitTypedNumbers).
    box->setKeyboardTracking(false);
    return box;
}

QLabel *makeLabel(QWidget *parent, const char *name, const char *text, const char *toolTip)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setMaximumHeight(30);
    label->setText(tr(text));
    label->setToolTip(tr(toolTip));
    return label;
}

// Brings a toggle to the state without a second toggled().
void setCheckedQuietly(QPushButton *button, bool checked)
{
    if (button->isChecked() == checked)
        return;
    // The slots below are connected to toggled and also call this, so an unblocked setChecked
    // would run the same slot a second time.
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

void fixWidthToText(QLabel *label, const QString &text)
{
    // Leaves 8 pixels beyond the text's advance so the label does not clip.
    label->setFixedWidth(QFontMetrics(label->font()).horizontalAdvance(text) + 8);
}

} // namespace

void TrackerTransport::Form::setupUi(QWidget *form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("TrackerTransport"));
    form->resize(608, 46);
    form->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    horizontalLayout = new QHBoxLayout(form);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    auto makeToggle = [form](const char *name, const char *text) {
        auto *button = new QPushButton(form);
        button->setObjectName(QString::fromLatin1(name));
        button->setCheckable(true);
        button->setText(tr(text));
        return button;
    };
    toggleButtonPlay = makeToggle("toggleButtonPlay", "PLAY");
    toggleButtonPlay->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    toggleButtonPlay->setMinimumHeight(28);
    toggleButtonPlay->setMaximumHeight(30);
    toggleButtonLoop = makeToggle("toggleButtonLoop", "LOOP");
    toggleButtonRecord = makeToggle("toggleButtonRecord", "RECORD");
    labelBPM = makeLabel(form, "labelBPM", "BPM", "Beats Per Minute");
    spinBoxBPM = makeSpinBox(form, "spinBoxBPM", Position::maxTempoNumber);
    labelTPB = makeLabel(form, "labelTPB", "TPB", "Ticks Per Beat");
    spinBoxTPB = makeSpinBox(form, "spinBoxTPB", Position::maxTempoNumber);
    spinBoxTPB->setToolTip(tr("Ticks are rows in pattern editor"));
    labelTPS = makeLabel(form, "labelTPS", "TPS", "Ticks Per Step");
    spinBoxTPS = makeSpinBox(form, "spinBoxTPS", Sequencer::maxTicksPerStep);
    spinBoxTPS->setToolTip(tr("Ticks are rows in pattern editor"));
    labelPosition = new QLabel(form);
    labelPosition->setObjectName(QStringLiteral("labelPosition"));
    QFont font = labelPosition->font();
    font.setFamilies({QStringLiteral("White Rabbit")});
    labelPosition->setFont(font);
    labelPosition->setText(tr("STEP:TICK"));
    // The layout keeps this list's order from left to right; the casts give the initializer list
    // one element type.
    for (QWidget *w : {static_cast<QWidget *>(toggleButtonPlay), static_cast<QWidget *>(toggleButtonLoop),
                       static_cast<QWidget *>(toggleButtonRecord), static_cast<QWidget *>(labelBPM),
                       static_cast<QWidget *>(spinBoxBPM), static_cast<QWidget *>(labelTPB),
                       static_cast<QWidget *>(spinBoxTPB), static_cast<QWidget *>(labelTPS),
                       static_cast<QWidget *>(spinBoxTPS), static_cast<QWidget *>(labelPosition)})
        horizontalLayout->addWidget(w);
    form->setWindowTitle(tr("Form"));
}

TrackerTransport::TrackerTransport(QWidget *parent) : QWidget(parent), ui(new Form)
{
    ui->setupUi(this);
    // Before any report the play point has no provider.
    reported.playPos = Point();

    const QSize iconSize(24, 24);
    auto dress = [&](QPushButton *button, const char *icon, const char *toolTip) {
        button->setIcon(QIcon(QString::fromLatin1(icon)));
        button->setIconSize(iconSize);
        button->setToolTip(tr(toolTip));
        // The icon replaces the text set in setupUi, and the tooltip carries the name instead.
        button->setText(QString());
        button->setMinimumWidth(30);
    };
    dress(ui->toggleButtonPlay, ":/icons/media/play.svg", "Play (F5)");
    dress(ui->toggleButtonLoop, ":/icons/app/reload.svg", "Toggle loop");
    dress(ui->toggleButtonRecord, ":/icons/media/record.svg", "Record");
    ui->horizontalLayout->setSizeConstraint(QLayout::SetMinimumSize);
    ui->spinBoxBPM->setMinimumWidth(60);
    ui->spinBoxTPB->setMinimumWidth(50);
    ui->spinBoxTPS->setMinimumWidth(50);
    for (QLabel *label : {ui->labelBPM, ui->labelTPB, ui->labelTPS})
        fixWidthToText(label, label->text());
    // Wide enough for a position and for the text shown before the first one.
    const QFontMetrics positionMetrics(ui->labelPosition->font());
    // 0000:00 matches StepTick's zero-padded step:tick format.
    ui->labelPosition->setFixedWidth(std::max(positionMetrics.horizontalAdvance(QStringLiteral("0000:00")),
                                              positionMetrics.horizontalAdvance(ui->labelPosition->text()))
                                     + 8);

    // Made outside setupUi and added last, so it sits at the right end of the bar. Its checked
    // state stands for render mode and is passed on unchanged as playbackModeChanged.
    liveRenderButton = new QPushButton(this);
    liveRenderButton->setObjectName(QStringLiteral("toggleButtonRender"));
    liveRenderButton->setCheckable(true);
    liveRenderButton->setIcon(QIcon(QStringLiteral(":/icons/media/live.svg")));
    liveRenderButton->setIconSize(iconSize);
    liveRenderButton->setFixedSize(30, 30);
    liveRenderButton->setToolTip(tr("Toggle Live/Render mode"));
    ui->horizontalLayout->addWidget(liveRenderButton);
    connect(liveRenderButton, &QPushButton::toggled, this,
            [this](bool render) { emit playbackModeChanged(render); });

    connect(ui->toggleButtonPlay, &QPushButton::toggled, this, &TrackerTransport::togglePlay);
    connect(ui->toggleButtonLoop, &QPushButton::toggled, this, &TrackerTransport::toggleLoop);
    connect(ui->toggleButtonRecord, &QPushButton::toggled, this, &TrackerTransport::toggleRecord);
    // With keyboard tracking off, valueChanged fires on the step arrows, on Return or on leaving
    // the box, and each of these reaches setNumber.
    connect(ui->spinBoxBPM, &QSpinBox::valueChanged, this, &TrackerTransport::beatsPerMinuteChanged);
    connect(ui->spinBoxTPB, &QSpinBox::valueChanged, this, &TrackerTransport::ticksPerBeatChanged);
    connect(ui->spinBoxTPS, &QSpinBox::valueChanged, this, &TrackerTransport::ticksPerStepChanged);
    ui->horizontalLayout->activate();
}

TrackerTransport::~TrackerTransport()
{
    delete ui;
}

Position *TrackerTransport::songPosition() const
{
    // Null when there is no song or the song has no sequencer; callers then skip all Position
    // work.
    return song && song->sequencer() ? &song->sequencer()->position : nullptr;
}

void TrackerTransport::commitTypedNumbers()
{
    for (QSpinBox *box : {ui->spinBoxBPM, ui->spinBoxTPB, ui->spinBoxTPS})
        box->interpretText();
}

void TrackerTransport::updateLimits()
{
    const Position *position = songPosition();
    if (!position)
        return;
    // Each tempo number within what keeps a tick of a sample with the other one; both are
    // within them already, so no value changes here.
    const std::pair<QSpinBox *, int> limits[] = {{ui->spinBoxBPM, position->maxBeatsPerMinute()},
                                                 {ui->spinBoxTPB, position->maxTicksPerBeat()}};
    for (const auto &[box, maximum] : limits) {
        // The blocker keeps setMaximum from reaching setNumber through valueChanged. Only the BPM
        // and TPB caps move; the TPS box keeps the fixed cap set in setupUi.
        const QSignalBlocker blocker(box);
        box->setMaximum(maximum);
    }
}

void TrackerTransport::togglePlay(bool play)
{
    // Plays at the numbers the boxes show.
    if (play)
        commitTypedNumbers();
    ui->toggleButtonPlay->setIcon(
        QIcon(play ? QStringLiteral(":/icons/media/stop.svg") : QStringLiteral(":/icons/media/play.svg")));
    ui->toggleButtonPlay->setToolTip(play ? tr("Stop (F8)") : tr("Play (F5)"));
    // Called both from the button and from setSong. The quiet set keeps the button in step without
    // calling this slot again.
    setCheckedQuietly(ui->toggleButtonPlay, play);
    if (Position *position = songPosition()) {
        // A song that stopped at its end plays again from its start (a looping one wraps into
        // its loop by itself).
        if (play && !position->playing && !position->looping && position->sequenceEnd.sample > 0
            && position->playPos.sample >= position->sequenceEnd.sample)
            position->playPos = position->sequenceBegin;
        position->playing = play;
    }
    emit playingChanged(play);
}

void TrackerTransport::toggleLoop(bool loop)
{
    setCheckedQuietly(ui->toggleButtonLoop, loop);
    if (Position *position = songPosition()) {
        position->looping = loop;
        if (loop) {
            const qint64 play = position->playPos.sample;
            // Turning the loop on pulls a play point outside loopBegin..sequenceEnd back to
            // loopBegin: with loopBegin 1000, sequenceEnd 5000 and play 6000, it becomes 1000. A
            // sequenceEnd of 0 skips this step.
            if (position->sequenceEnd.sample > 0
                && (play >= position->sequenceEnd.sample || play < position->loopBegin.sample))
                position->playPos = position->loopBegin;
            position->wrapPlayPosition();
        }
    }
    emit loopingChanged(loop);
}

void TrackerTransport::toggleRecord(bool record)
{
    setCheckedQuietly(ui->toggleButtonRecord, record);
    if (Position *position = songPosition())
        position->recording = record;
    emit recordingChanged(record);
}

void TrackerTransport::playPositionChanged(Position position)
{
    // The report is kept whole. The label shows its play point, or ----:-- while that point has no
    // provider.
    reported = position;
    ui->labelPosition->setText(StepTick::of(reported.playPos).text());
}

// Shared by the three box slots and by callers outside the bar, which is why it first brings the
// box to value. With no song it does nothing: no box change and no settings write.
void TrackerTransport::setNumber(QSpinBox *box, int Position::*field, const QString &key, int value,
                                 const char *reason)
{
    Position *position = songPosition();
    if (!position)
        return;
    // A number that comes from elsewhere (the step chooser) shows in its box too.
    if (box->value() != value) {
        const QSignalBlocker blocker(box);
        box->setValue(value);
    }
    // changed is taken before the write, so repeating the same number does not mark the song
    // changed; the number is still stored in the settings.
    const bool changed = position->*field != value;
    position->*field = value;
    position->updateNumbers();
    // The song file keeps the tempo (as the length of a tick) and the ticks per step.
    if (changed)
        song->sequencer()->taint(QString::fromLatin1(reason));
    if (settings)
        settings->setCustomSettingInt(key, value);
    // The caps depend on the numbers just written, so they are recomputed after updateNumbers.
    updateLimits();
}

void TrackerTransport::beatsPerMinuteChanged(int bpm)
{
    setNumber(ui->spinBoxBPM, &Position::beatsPerMinute, keyBeatsPerMinute, bpm, "setBeatsPerMinute");
}

void TrackerTransport::ticksPerBeatChanged(int tpb)
{
    setNumber(ui->spinBoxTPB, &Position::ticksPerBeat, keyTicksPerBeat, tpb, "setTicksPerBeat");
}

void TrackerTransport::ticksPerStepChanged(int tps)
{
    setNumber(ui->spinBoxTPS, &Position::ticksPerStep, keyTicksPerStep, tps, "setTicksPerStep");
}

void TrackerTransport::displayModeChanged(DisplayMode displayMode)
{
    // Ticks per step shows only on the sequencer page; the other pages hide both the box and its
    // label.
    const bool sequencer = displayMode == DisplayModeSequencer;
    ui->spinBoxTPS->setVisible(sequencer);
    ui->labelTPS->setVisible(sequencer);
}

void TrackerTransport::setSong(std::shared_ptr<Song> newSong)
{
    song = std::move(newSong);
    // The last report belonged to the previous song.
    reported = Position();
    reported.playPos = Point();
    ui->labelPosition->setText(tr("STEP:TICK"));
    Position *position = songPosition();
    if (!position)
        return;
    // The new song's numbers are shown first. Then record off, loop on and play off are written
    // into its Position, each emitting its signal while the buttons follow quietly. Without a
    // sequencer none of this runs, and the toggles keep their previous state.
    showTiming();
    toggleRecord(false);
    toggleLoop(true);
    togglePlay(false);
    update();
}

void TrackerTransport::showTiming()
{
    const Position *position = songPosition();
    if (!position)
        return;
    // Shown as the song plays; only the user's own changes are stored.
    const std::pair<QSpinBox *, int> shown[] = {{ui->spinBoxBPM, position->beatsPerMinute},
                                                {ui->spinBoxTPB, position->ticksPerBeat},
                                                {ui->spinBoxTPS, position->ticksPerStep}};
    // The limits of this song's numbers first, so a previous song's do not clip them.
    updateLimits();
    for (const auto &[box, value] : shown) {
        // Blocked so that setNumber does not run for values that came from the song.
        const QSignalBlocker blocker(box);
        box->setValue(value);
    }
}

void TrackerTransport::giveStoredTiming(Position &position) const
{
    // Stored numbers beyond what the boxes allow (a hand-edited or older Kelt.ini) are brought
    // within them.
    const auto stored = [this](const QString &key, int fallback, int maximum) {
        const int value = settings ? settings->getCustomSettingInt(key, fallback) : fallback;
        return std::clamp(value, 1, maximum);
    };
    // Ticks per beat is set first because the BPM cap on the next lines is computed from the
    // Position, which by then holds the stored TPB. With no settings store the values are 16 TPB,
    // 120 BPM and 16 TPS; a stored 0 or below becomes 1.
    position.ticksPerBeat = stored(keyTicksPerBeat, 16, Position::maxTempoNumber);
    position.beatsPerMinute = stored(keyBeatsPerMinute, 120, Position::maxTempoNumber);
    position.beatsPerMinute = std::min(position.beatsPerMinute, position.maxBeatsPerMinute());
    position.ticksPerStep = stored(keyTicksPerStep, 16, Sequencer::maxTicksPerStep);
    // The numbers go straight into the Position without taint, so loading stored numbers does not
    // mark the song changed.
    position.updateNumbers();
}

void TrackerTransport::setSettings(QSharedPointer<Settings> store)
{
    settings = std::move(store);
    if (!settings)
        return;
    // Stored numbers replace the current song's own timing, and showTiming then puts them in the
    // boxes. With no song, showTiming returns at once.
    if (Position *position = songPosition())
        giveStoredTiming(*position);
    showTiming();
}
