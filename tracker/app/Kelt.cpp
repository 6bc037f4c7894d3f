/*
 * Main tracker window: builds the form, wraps the sequencer and pattern pages in splitters with
 * their choosers, wires the views, transport and KeltPlayer together, and carries the file
 * commands. The window owns the Song, the Settings store and the player. setSong hands the
 * window's current song to every view, the player and the transport, so each place that replaces
 * the song assigns it first and then calls setSong. File commands stop the engine and disable the
 * page stack while a dialog is open, then hand both back. Start and device state from the player
 * flows into updateDeviceNotice, which drives the status dot, the audio button's tooltip and the
 * notice line under the toolbar.
 */
#include "tracker/app/Kelt.h"

#include "appkit/Settings.h"
#include "media/DeviceSubgraph.h"
#include "appkit/ShortcutHelpWidget.h"
#include "appkit/ShortcutRegistry.h"
#include "appkit/Toolbar.h"
#include "appkit/Utilities.h"
#include "tracker/app/ConfigurationEditor.h"
#include "tracker/app/EngineStatusWidget.h"
#include "tracker/app/KeltForm.h"
#include "tracker/app/MixerView.h"
#include "tracker/app/SongInfoEditor.h"
#include "tracker/app/TrackerShortcuts.h"
#include "tracker/app/TrackerTransport.h"
#include "tracker/editors/ConnectionScope.h"
#include "tracker/editors/NodeView.h"
#include "tracker/editors/PatternCursor.h"
#include "tracker/editors/PatternView.h"
#include "tracker/editors/SequencerView.h"
#include "tracker/editors/SessionSelector.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/SongFile.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QThreadPool>
#include <QTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

// The shared icon and image bundles the window takes its icons from; registered once.
static void registerWindowBundles()
{
    // The lambda runs only on the first call, under C++'s thread-safe static initialisation; later
    // calls only read the flag.
    static const bool registered = [] {
        Q_INIT_RESOURCE(vantor_icons);
        Q_INIT_RESOURCE(vantor_images);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

// These are the labels in the sequencer's pattern list: pattern 0 gets '0', pattern 10 gets 'a',
// and pattern 36 gets 'A'. The 62 labels run out at pattern 62, whose name is listed without one.
const QString patternLabelAlphabet =
    QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");

// The pattern view and sequencer view keep the store as a std::shared_ptr: share ownership
// with the window's QSharedPointer.
std::shared_ptr<Settings> sharedStore(const QSharedPointer<Settings> &store)
{
    if (!store)
        return nullptr;
    // The deleter does nothing to the object. The captured QSharedPointer copy lives as long as
    // the std::shared_ptr's control block, so the store stays alive while either kind of pointer
    // holds it.
    return std::shared_ptr<Settings>(store.data(), [keep = store](Settings *) {});
}

QString valueText(ValueType type, quint32 value)
{
    // Switch and Byte read only the low byte, and Word the low 16 bits. For example, 0x1234 shows
    // as "0x34" for Byte and "0x1234" for Word, with hex digits upper-cased. A type not handled
    // here gives an empty string.
    switch (type) {
    case ValueType::Switch:
        return (value & 0xff) ? QStringLiteral("ON") : QStringLiteral("OFF");
    case ValueType::Byte:
        return QStringLiteral("0x") + QStringLiteral("%1").arg(value & 0xff, 2, 16, QLatin1Char('0')).toUpper();
    case ValueType::MidiNote:
        return noteName(int(value));
    case ValueType::Word:
        return QStringLiteral("0x") + QStringLiteral("%1").arg(value & 0xffff, 4, 16, QLatin1Char('0')).toUpper();
    }
    return QString();
}

QWidget *wrapperWithRow(QLabel *label, QComboBox *combo, QWidget *page)
{
    // Stacks a label-and-chooser row above the page with no outer margins. The 200-pixel minimums
    // keep the splitter, whose children cannot collapse, from squeezing the page away. show() is
    // called because a page taken out of a stacked widget may still be hidden.
    auto *container = new QWidget();
    auto *column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout();
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(label);
    row->addWidget(combo);
    row->addStretch();
    column->addLayout(row);
    page->setMinimumWidth(200);
    column->addWidget(page);
    page->show();
    container->setMinimumWidth(200);
    return container;
}

// The step chooser's own numbers.
const QList<int> &chooserTicksPerStep()
{
    // The list is in ascending order, ending at Sequencer::maxTicksPerStep; showInChooser relies
    // on that order when it slots in an extra number.
    static const QList<int> ticks{1, 2, 4, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, Sequencer::maxTicksPerStep};
    return ticks;
}

// Selects ticks in the chooser without its signal. A number it does not list (typed into the
// TPS box, or a song's) gets an item of its own in order while it is in use.
void showInChooser(QComboBox *chooser, int ticks)
{
    // Without the blocker, selecting here would run the chooser's handler, which pushes the number
    // to the grid and transport and calls syncTicksPerStep again.
    const QSignalBlocker blocker(chooser);
    // Walks backwards, so removing an item does not shift the ones still to be checked. An earlier
    // extra number is dropped unless it is the one being shown, so at most one unlisted number is
    // ever in the chooser.
    for (int i = chooser->count() - 1; i >= 0; --i) {
        const int item = chooser->itemData(i).toInt();
        if (item != ticks && !chooserTicksPerStep().contains(item))
            chooser->removeItem(i);
    }
    int index = chooser->findData(ticks);
    // An unlisted number goes before the first larger item. For example, 20 lands after 16 and
    // before 24.
    if (index < 0) {
        index = 0;
        while (index < chooser->count() && chooser->itemData(index).toInt() < ticks)
            ++index;
        chooser->insertItem(index, QString::number(ticks), ticks);
    }
    chooser->setCurrentIndex(index);
}

} // namespace

namespace {

// A file command that failed, told with the file's name and the reason.
void showFileFailure(QWidget *parent, const QString &title, const QString &text)
{
    // Modal: exec returns only once the user dismisses the box, so the caller carries on after the
    // message.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

// Abort is both the default and the escape button, so Escape, closing the box and Abort all give
// Abort. Only the Save and Discard buttons give other answers.
Kelt::UnsavedChangesAnswer askUnsavedChanges()
{
    QMessageBox box;
    // Qt 6.4 message boxes are never native: nothing to allow.
    box.setWindowTitle(QCoreApplication::translate("Kelt", "Unsaved Changes"));
    box.setText(QCoreApplication::translate(
        "Kelt", "The file has been changed since the last save. Do you want to proceed without saving changes?"));
    // Lets the message text be selected and copied.
    box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    QPushButton *save = box.addButton(QCoreApplication::translate("Kelt", "&Save"), QMessageBox::AcceptRole);
    QPushButton *discard =
        box.addButton(QCoreApplication::translate("Kelt", "&Discard"), QMessageBox::DestructiveRole);
    QPushButton *abort = box.addButton(QCoreApplication::translate("Kelt", "&Abort"), QMessageBox::RejectRole);
    box.setDefaultButton(abort);
    box.setEscapeButton(abort);
    box.exec();
    if (box.clickedButton() == discard)
        return Kelt::Discard;
    if (box.clickedButton() == save)
        return Kelt::Save;
    return Kelt::Abort;
}

Kelt::Kelt()
    : QWidget(nullptr)
{
    // Must run before the ":/icons/…" paths below are used, since setupButton loads its icons from
    // these bundles.
    registerWindowBundles();
    // Qt's raster painting spreads large fills and image conversions over the global pool, one
    // thread per core, and waits for all of them: on a busy machine the window then sleeps until
    // the last one is scheduled, and on few cores they crowd out the audio threads. One helper
    // thread keeps painting off the audio's back.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    // The song and player exist before setupUi, because setSong further down hands both to the
    // views.
    ui = new Ui::Kelt();
    song = Song::createDefault(16);
    player = std::make_shared<KeltPlayer>();
    buttonGroupPages = new QButtonGroup(this);

    ui->setupUi(this);

    // The same pair of sizes goes to every toolbar button.
    const QPair<QSize, QSize> sizes(QSize(24, 24), QSize(30, 30));
    const auto tr = [](const char *text) { return QCoreApplication::translate("Kelt", text); };
    setupButton(sizes, ui->pushButtonLoad, QStringLiteral(":/icons/app/load.svg"), tr("Open song file"));
    setupButton(sizes, ui->pushButtonSave, QStringLiteral(":/icons/app/save.svg"), tr("Save song file"));
    setupButton(sizes, ui->pushButtonClear, QStringLiteral(":/icons/app/clear.svg"), tr("Clear / new song"));
    setupButton(sizes, ui->pushButtonConfig, QStringLiteral(":/icons/app/settings.svg"), tr("Audio configuration"));
    setupButton(sizes, ui->pushButtonPatterns, QStringLiteral(":/icons/media/pattern.svg"), tr("Pattern editor (F2)"));
    setupButton(sizes, ui->pushButtonNodes, QStringLiteral(":/icons/media/nodes.svg"), tr("Node graph (F3)"));
    setupButton(sizes, ui->pushButtonSequencer, QStringLiteral(":/icons/media/sequence.svg"), tr("Sequencer (F4)"));
    setupButton(sizes, ui->pushButtonMixer, QStringLiteral(":/icons/media/mixer.svg"), tr("Mixer"));
    setupButton(sizes, ui->pushButtonInfo, QStringLiteral(":/icons/general/about.svg"), tr("Song info"));
    setupButton(sizes, ui->toggleButtonAudio, QStringLiteral(":/icons/pairing/audio.svg"), tr("Toggle audio engine"));
    setupButton(sizes, ui->toggleButtonXRay, QStringLiteral(":/icons/media/xray.svg"), tr("Toggle X-Ray debug view"));
    setupButton(sizes, ui->toggleButtonFullscreen, QStringLiteral(":/icons/app/expand.svg"),
                tr("Toggle fullscreen (F11)"));
    setupButton(sizes, ui->pushButtonArrange, QStringLiteral(":/icons/media/focus.svg"), tr("Auto-arrange nodes"));
    setupButton(sizes, ui->pushButtonZoomToFit, QStringLiteral(":/icons/app/expand_all.svg"), tr("Zoom to fit"));

    engineStatusWidget = new EngineStatusWidget(this);
    ui->horizontalLayout->addWidget(engineStatusWidget);

    // The toolbar row moves into a scrolling area at the top of the main column. The notice label
    // sits just under it at index 1 and stays hidden until updateDeviceNotice has text for it.
    scrollAreaToolbar = moveIntoScrollingToolbar(ui->horizontalLayout);
    ui->verticalLayout->insertWidget(0, scrollAreaToolbar);
    labelDeviceNotice = new QLabel(this);
    labelDeviceNotice->setObjectName(QStringLiteral("labelDeviceNotice"));
    labelDeviceNotice->setWordWrap(true);
    labelDeviceNotice->setStyleSheet(QStringLiteral("color: #e0a030;"));
    labelDeviceNotice->hide();
    ui->verticalLayout->insertWidget(1, labelDeviceNotice);

    // Must run before setSong, navigate and syncTicksPerStep, which read the splitters and
    // comboBoxTicksPerStep created here.
    wrapSequencerPage();
    wrapPatternPage();

    for (QPushButton *b : {ui->pushButtonPatterns, ui->pushButtonNodes, ui->pushButtonSequencer, ui->pushButtonMixer})
        buttonGroupPages->addButton(b);
    buttonGroupPages->setExclusive(true);

    player->setRunning(false);
    QGuiApplication::setQuitOnLastWindowClosed(true);
    ui->stackedWidgetMain->setCurrentWidget(ui->pageNodes);
    ui->pageNodes->setFocus();

    // setSong already brings the chooser in line with the song, so the next line passes the song's
    // ticks per step to the grid.
    setSong(song);
    ui->pageSequencer->setTicksPerStep(comboBoxTicksPerStep->currentData().toInt());

    // Group A: the views ask for pages and chooser refreshes.
    connect(ui->pageNodes, &NodeView::navigate, this, &Kelt::navigate);
    connect(ui->pagePatterns, &PatternView::navigateApp, this, &Kelt::navigate);
    connect(ui->pageSequencer, &SequencerView::navigate, this, &Kelt::navigate);
    connect(ui->pageMixer, &MixerView::navigate, this, &Kelt::navigate);
    connect(ui->pageNodes, &NodeView::updatePatterns, this, &Kelt::updatePatterns);
    connect(ui->pagePatterns, &PatternView::updatePatterns, this, &Kelt::updatePatterns);

    // One store serves the whole application. The pattern and sequencer views take it as a
    // std::shared_ptr through sharedStore; the other views take the QSharedPointer.
    settings = Settings::forApplication(QStringLiteral("Kelt"));
    ui->pageNodes->settings = settings;
    ui->pagePatterns->settings = sharedStore(settings);
    ui->pageSequencer->setSettings(sharedStore(settings));
    ui->pageMixer->setSettings(settings);
    ui->transportWidget->setSettings(settings);
    player->setSettings(settings);
    selector = std::make_shared<SessionSelector>();
    selector->settings = settings;

    syncTicksPerStep();

    // A stored rectangle of zero width means none was saved, and the window keeps its default
    // geometry. Full screen is applied after the geometry, so leaving full screen returns to the
    // stored rectangle.
    const bool fullScreen = settings->getCustomSettingBool(keyFullScreen, false);
    const bool xRay = settings->getCustomSettingBool(keyXRayMode, false);
    const QRect geometry = settings->getCustomSettingRect(keyWindowGeometry, QRect());
    if (geometry.width() > 0) {
        showNormal();
        setGeometry(geometry);
    }
    // toggleFullscreen returns early when the state already matches, so the button is checked here
    // as well.
    toggleFullscreen(fullScreen);
    ui->toggleButtonFullscreen->setChecked(fullScreen);
    toggleXRay(xRay);
    ui->toggleButtonXRay->setChecked(xRay);

    // Group B: the page mode, the play position, the engine status and the transport's switches.
    connect(this, &Kelt::changeDisplayMode, ui->transportWidget, &TrackerTransport::displayModeChanged);
    connect(this, &Kelt::changeDisplayMode, this, &Kelt::displayModeChanged);
    connect(player.get(), &KeltPlayer::positionChanged, ui->transportWidget, &TrackerTransport::playPositionChanged);
    connect(player.get(), &KeltPlayer::positionChanged, ui->pageSequencer, &SequencerView::playPositionChanged);
    connect(player.get(), &KeltPlayer::positionChanged, ui->pagePatterns, &PatternView::playPositionChanged);
    connect(player.get(), &KeltPlayer::engineStatusChanged, engineStatusWidget, &EngineStatusWidget::updateStatus);
    // The output device vanishing or coming back, and the engine starting or stopping.
    connect(player.get(), &KeltPlayer::deviceRebuilt, this, &Kelt::updateDeviceNotice);
    connect(player.get(), &KeltPlayer::deviceStateChanged, this, &Kelt::updateDeviceNotice);
    connect(player.get(), &KeltPlayer::engineStatusChanged, this, &Kelt::updateDeviceNotice);
    connect(player.get(), &KeltPlayer::deviceChoiceChanged, this, &Kelt::updateDeviceNotice);
    // A failed start keeps its reason for the notice line, and a successful one clears it. Only a
    // failure that has a reason turns the audio switch and the play button off.
    connect(player.get(), &KeltPlayer::startFinished, this, [this](bool ok, const QString &reason) {
        startFailure = ok ? QString() : reason;
        if (!ok && !reason.isEmpty()) {
            // The engine is off again: the switches say so.
            ui->toggleButtonAudio->setChecked(false);
            ui->transportWidget->togglePlay(false);
        }
        updateDeviceNotice();
    });
    connect(ui->transportWidget, &TrackerTransport::playbackModeChanged, this, [this](bool renderMode) {
        // The player takes render mode as 1 or 0. The dot shows its "R" only while the engine
        // runs.
        player->renderMode = renderMode ? 1 : 0;
        engineStatusWidget->setRenderMode(renderMode);
        engineStatusWidget->update();
    });
    connect(ui->pageSequencer, &SequencerView::cursorChanged, this, &Kelt::updateSequencerPatternList);
    connect(ui->pagePatterns, &PatternView::cursorChanged, this, &Kelt::updatePatternInfo);
    // Playing first commits numbers still being typed in the transport and song-info window, so
    // the song holds them, and switches the engine on if it was off.
    connect(ui->transportWidget, &TrackerTransport::playingChanged, this, [this](bool playing) {
        if (playing)
            commitTypedValues();
        if (playing && !ui->toggleButtonAudio->isChecked())
            ui->toggleButtonAudio->setChecked(true);
        // Stop silences every voice, also when the song had stopped already.
        if (!playing)
            player->silence();
    });
    // The song stopped at its end: the play button says so.
    connect(player.get(), &KeltPlayer::reachedEnd, ui->transportWidget, [this] {
        ui->transportWidget->togglePlay(false);
    });

    // The registry feeds the F1 help window; createShortcuts binds the window's own keys.
    registerTrackerShortcuts(shortcutRegistry());
    createShortcuts();
    updatePatterns();
    // "nodes" opens the node page because destinations match by prefix ("node").
    navigate(QStringLiteral("nodes"));
    player->setRunning(false);
    // A new song holds nothing of the user's yet: it counts as changed once they change it.
    song->untaint(QStringLiteral("newSong"));
    show();
}

Kelt::~Kelt()
{
    // The pages and the toolbar outlive this body (QWidget's destructor takes them down): none
    // of their signals may reach the window's slots and handlers after the form is gone.
    disconnectFromChildren(this);
    // updateDeviceNotice returns early on a null ui, so a call that reaches it after this point
    // does nothing.
    delete ui;
    ui = nullptr;
    // The auxiliary windows wired to the player go before it; the song and store go last.
    configurationEditor.reset();
    songInfoEditor.reset();
    player.reset();
    keyboardHelpWindow.reset();
    selector.reset();
    song.reset();
    settings.reset();
}

void Kelt::wrapSequencerPage()
{
    // A splitter takes the page's place at the same index, so the stack's order is kept. navigate,
    // focus handling and the help context then compare against splitterSequencer rather than the
    // page.
    const int index = ui->stackedWidgetMain->indexOf(ui->pageSequencer);
    ui->stackedWidgetMain->removeWidget(ui->pageSequencer);
    splitterSequencer = new QSplitter(Qt::Horizontal);
    splitterSequencer->setHandleWidth(6);
    splitterSequencer->setChildrenCollapsible(false);

    comboBoxTicksPerStep = new QComboBox();
    for (int ticks : chooserTicksPerStep())
        comboBoxTicksPerStep->addItem(QString::number(ticks), ticks);
    // Starts at 16 ticks, the number the constructor gives Song::createDefault.
    comboBoxTicksPerStep->setCurrentIndex(comboBoxTicksPerStep->findData(16));
    comboBoxTicksPerStep->setToolTip(QCoreApplication::translate("Kelt", "Ticks per step"));
    comboBoxTicksPerStep->setFixedWidth(70);
    // Pushes the chosen number to the grid and the transport. syncTicksPerStep then brings the
    // chooser and grid in line with the song's ticks per step.
    connect(comboBoxTicksPerStep, &QComboBox::currentIndexChanged, this, [this](int index) {
        const int ticks = comboBoxTicksPerStep->itemData(index).toInt();
        ui->pageSequencer->setTicksPerStep(ticks);
        // The TPS box shows it too.
        ui->transportWidget->ticksPerStepChanged(ticks);
        syncTicksPerStep();
    });
    // A number typed into the TPS box (the transport has taken it already): the chooser and
    // the grid follow.
    connect(ui->transportWidget->form()->spinBoxTPS, &QSpinBox::valueChanged, this, [this] { syncTicksPerStep(); });
    QWidget *left = wrapperWithRow(new QLabel(QCoreApplication::translate("Kelt", "Step")), comboBoxTicksPerStep,
                                   ui->pageSequencer);
    splitterSequencer->addWidget(left);
    listWidgetSequencerPatterns = new QListWidget();
    listWidgetSequencerPatterns->setFixedWidth(160);
    splitterSequencer->addWidget(listWidgetSequencerPatterns);
    splitterSequencer->setStretchFactor(0, 1);
    splitterSequencer->setStretchFactor(1, 0);
    // 10000 against 160 gives nearly all the width to the page; the list keeps its fixed 160
    // pixels.
    splitterSequencer->setSizes({10000, 160});
    ui->stackedWidgetMain->insertWidget(index, splitterSequencer);
}

void Kelt::wrapPatternPage()
{
    const int index = ui->stackedWidgetMain->indexOf(ui->pagePatterns);
    ui->stackedWidgetMain->removeWidget(ui->pagePatterns);
    splitterPatterns = new QSplitter(Qt::Horizontal);
    splitterPatterns->setHandleWidth(6);
    splitterPatterns->setChildrenCollapsible(false);

    comboBoxBaseOctave = new QComboBox();
    for (int octave = 0; octave < 10; ++octave)
        comboBoxBaseOctave->addItem(QString::number(octave), octave);
    // Items 0 to 9 sit at indexes 0 to 9, so index and octave are the same number in both
    // directions.
    comboBoxBaseOctave->setCurrentIndex(ui->pagePatterns->baseOctave);
    comboBoxBaseOctave->setToolTip(
        QCoreApplication::translate("Kelt", "Base octave for keyboard note entry (Numpad */ to change)"));
    comboBoxBaseOctave->setFixedWidth(50);
    connect(comboBoxBaseOctave, &QComboBox::currentIndexChanged, this,
            [this](int index) { ui->pagePatterns->setBaseOctave(index); });
    // The chooser follows an octave changed in the view with its signal blocked, so it does not
    // set the octave back into the view.
    connect(ui->pagePatterns, &PatternView::baseOctaveChanged, this, [this](int octave) {
        const bool blocked = comboBoxBaseOctave->blockSignals(true);
        comboBoxBaseOctave->setCurrentIndex(octave);
        comboBoxBaseOctave->blockSignals(blocked);
    });
    QWidget *left = wrapperWithRow(new QLabel(QCoreApplication::translate("Kelt", "Base octave")),
                                   comboBoxBaseOctave, ui->pagePatterns);
    splitterPatterns->addWidget(left);

    widgetPatternInfo = new QWidget();
    widgetPatternInfo->setFixedWidth(200);
    auto *infoLayout = new QVBoxLayout(widgetPatternInfo);
    infoLayout->setContentsMargins(8, 8, 8, 8);
    labelPatternInfo = new QLabel();
    labelPatternInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    labelPatternInfo->setWordWrap(true);
    infoLayout->addWidget(labelPatternInfo);
    infoLayout->addStretch();
    splitterPatterns->addWidget(widgetPatternInfo);
    splitterPatterns->setStretchFactor(0, 1);
    splitterPatterns->setStretchFactor(1, 0);
    ui->stackedWidgetMain->insertWidget(index, splitterPatterns);
}

void Kelt::createShortcuts()
{
    // Each shortcut belongs to the window and fires only while this window is active.
    const auto bind = [this](const QKeySequence &key, auto action) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    bind(QKeySequence(Qt::Key_F1), [this] { triggerKeyboardHelp(); });
    bind(QKeySequence(Qt::Key_F2), [this] { navigate(QStringLiteral("pattern")); });
    bind(QKeySequence(Qt::Key_F3), [this] { navigate(QStringLiteral("node")); });
    bind(QKeySequence(Qt::Key_F4), [this] { navigate(QStringLiteral("sequencer")); });
    bind(QKeySequence(Qt::Key_F5), [this] {
        // Pressed again while the output is still starting: the start is called off.
        if (player->isStartPending()) {
            ui->transportWidget->togglePlay(false);
            ui->toggleButtonAudio->setChecked(false);
            return;
        }
        // Otherwise F5 plays; the playingChanged handler switches the engine on if needed.
        ui->transportWidget->togglePlay(true);
    });
    bind(QKeySequence(Qt::Key_F6), [this] { playFromCursor(); });
    bind(QKeySequence(Qt::Key_F8), [this] { ui->transportWidget->togglePlay(false); });
    bind(QKeySequence(Qt::Key_F11), [this] { toggleFullscreen(!isFullScreen()); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { save(QString()); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { load(QString()); });
    // Works only on the pattern page, where the octave chooser is visible.
    bind(QKeySequence(Qt::ALT | Qt::Key_B), [this] {
        if (ui->stackedWidgetMain->currentWidget() != splitterPatterns)
            return;
        comboBoxBaseOctave->setFocus();
        comboBoxBaseOctave->showPopup();
    });
}

void Kelt::playFromCursor()
{
    // Moves the play position to the cursor's sample. The sequencer is marked changed and
    // repainted only when the position really moved, so pressing F6 again on the same spot leaves
    // the song untainted. Playing then starts as with F5.
    const std::shared_ptr<Sequencer> sequencer = ui->pageSequencer->sequencer;
    if (sequencer) {
        Position &position = sequencer->position;
        const qint64 before = position.playPos.sample;
        position.playPos = Point(position.cursor.sample, &position);
        if (position.playPos.sample != before) {
            sequencer->taint(QStringLiteral("setPlayPositionAtCursor"));
            ui->pageSequencer->update();
        }
    }
    ui->transportWidget->togglePlay(true);
}

// Page buttons and small slots

void Kelt::goToMixer() { navigate(QStringLiteral("mixer")); }
void Kelt::goToNodes() { navigate(QStringLiteral("node")); }
void Kelt::goToPatterns() { navigate(QStringLiteral("pattern")); }
void Kelt::goToSequencer() { navigate(QStringLiteral("sequencer")); }

void Kelt::autoArrange()
{
    // The node view arranges into the window's whole area, not only the page's.
    ui->pageNodes->autoArrange(QRectF(0, 0, width(), height()));
}

void Kelt::zoomToFit()
{
    ui->pageNodes->zoomToFit(QRectF(0, 0, width(), height()));
}

void Kelt::selectedNodeChanged(QString)
{
    // The name passed in is unused: both choosers are rebuilt from the song, and the pattern
    // editor takes focus.
    updatePatterns();
    ui->pagePatterns->setFocus();
}

void Kelt::selectedPatternChanged(QString)
{
    updatePatterns();
    ui->pagePatterns->setFocus();
}

// Navigation

void Kelt::navigate(QString destination)
{
    // Destinations match by prefix against this table, for example "sequencer…" or "pattern…". A
    // pattern destination may also carry node and pattern ids, read through
    // patternDestinationExpression. Without a match, the pattern page opens on its current
    // pattern.
    struct Page {
        const char *word;
        QWidget *page;
        QPushButton *button;
        DisplayMode mode;
        QWidget *focus;
    };
    const Page pages[] = {
        {"sequencer", splitterSequencer, ui->pushButtonSequencer, DisplayModeSequencer, ui->pageSequencer},
        {"mixer", ui->pageMixer, ui->pushButtonMixer, DisplayModeMixer, ui->pageMixer},
        {"pattern", splitterPatterns, ui->pushButtonPatterns, DisplayModePattern, ui->pagePatterns},
        {"node", ui->pageNodes, ui->pushButtonNodes, DisplayModeNodes, ui->pageNodes},
    };
    for (const Page &page : pages) {
        if (!destination.startsWith(QLatin1String(page.word)))
            continue;
        if (page.mode == DisplayModePattern) {
            const QRegularExpressionMatch match = patternDestinationExpression.match(destination);
            if (match.hasMatch()) {
                const QString nodeId = match.captured(QStringLiteral("node_name")).trimmed();
                const QString patternId = match.captured(QStringLiteral("pattern_name")).trimmed();
                // Both choosers are set with their signals blocked, so setting them does not run
                // the handlers connected to them.
                const bool nodeBlocked = ui->comboBoxNode->blockSignals(true);
                ui->comboBoxNode->setCurrentIndex(ui->comboBoxNode->findData(nodeId, Qt::UserRole, Qt::MatchExactly
                                                                                 | Qt::MatchCaseSensitive));
                ui->comboBoxNode->blockSignals(nodeBlocked);
                const bool patternBlocked = ui->comboBoxPattern->blockSignals(true);
                // The pattern chooser is refilled from the destination node. For an unknown node
                // it stays empty, findData gives −1, and nothing is selected.
                ui->comboBoxPattern->clear();
                std::shared_ptr<kelt::Node> node =
                    song && song->graph() ? song->graph()->nodeById(nodeId) : std::shared_ptr<kelt::Node>();
                if (node) {
                    for (const auto &pattern : node->patterns)
                        ui->comboBoxPattern->addItem(pattern->name, pattern->uniqueID);
                }
                ui->comboBoxPattern->setCurrentIndex(ui->comboBoxPattern->findData(
                    patternId, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
                ui->comboBoxPattern->blockSignals(patternBlocked);
                ui->pagePatterns->selectPattern(nodeId, patternId);
            }
        }
        // The exclusive group unchecks the other page buttons.
        page.button->setChecked(true);
        // The mode goes out before the stack switches, so the transport and displayModeChanged
        // update the toolbar first.
        emit changeDisplayMode(page.mode);
        if (page.mode == DisplayModeSequencer)
            updateSequencerPatternList();
        else if (page.mode == DisplayModePattern)
            updatePatternInfo();
        // Focus goes to the view itself, not to its splitter wrapper.
        ui->stackedWidgetMain->setCurrentWidget(page.page);
        page.focus->setFocus();
        return;
    }
    // No prefix matched, so the page shown stays as it was.
    qWarning() << "Unknown destination:" << destination;
}

void Kelt::displayModeChanged(DisplayMode displayMode)
{
    // Arrange and zoom-to-fit show only on the node page; the node and pattern choosers show only
    // on the pattern page.
    ui->pushButtonArrange->setVisible(displayMode == DisplayModeNodes);
    ui->pushButtonZoomToFit->setVisible(displayMode == DisplayModeNodes);
    ui->comboBoxNode->setVisible(displayMode == DisplayModePattern);
    ui->comboBoxPattern->setVisible(displayMode == DisplayModePattern);
}

std::shared_ptr<kelt::Node> Kelt::selectedNode() const
{
    // Returns null when there is no graph or the node chooser reads empty (index −1).
    if (!song || !song->graph() || ui->comboBoxNode->currentIndex() < 0)
        return nullptr;
    return song->graph()->nodeById(ui->comboBoxNode->currentData().toString());
}

void Kelt::updatePatterns()
{
    // Signals stay blocked for the whole rebuild, so clearing and refilling the choosers fires
    // none of their handlers.
    const bool nodeBlocked = ui->comboBoxNode->blockSignals(true);
    const bool patternBlocked = ui->comboBoxPattern->blockSignals(true);
    // Read before the choosers are cleared, since both lookups go through the choosers' current
    // data.
    const std::shared_ptr<kelt::Node> node = selectedNode();
    std::shared_ptr<Pattern> pattern;
    if (node && ui->comboBoxPattern->currentIndex() >= 0)
        pattern = node->patternById(ui->comboBoxPattern->currentData().toString());
    ui->comboBoxNode->clear();
    ui->comboBoxPattern->clear();
    if (song && song->graph()) {
        int nodeIndex = -1;
        const auto nodes = song->graph()->nodes();
        for (int i = 0; i < nodes.size(); ++i) {
            if (nodes[i] == node)
                nodeIndex = i;
            ui->comboBoxNode->addItem(nodes[i]->name, nodes[i]->uniqueID);
        }
        if (nodeIndex >= 0) {
            ui->comboBoxNode->setCurrentIndex(nodeIndex);
            int patternIndex = -1;
            // With no pattern chosen, the first pattern is taken: pattern is set at j = 0, and
            // later candidates can match only that same pointer. With patterns A, B, C and none
            // chosen, A is shown. A chosen pattern no longer in the node leaves the chooser with
            // no current item.
            for (int j = 0; j < node->patterns.size(); ++j) {
                const auto &candidate = node->patterns[j];
                if (!pattern || candidate == pattern) {
                    patternIndex = j;
                    pattern = candidate;
                }
                ui->comboBoxPattern->addItem(candidate->name, candidate->uniqueID);
            }
            if (patternIndex >= 0)
                ui->comboBoxPattern->setCurrentIndex(patternIndex);
        } else {
            // No node shown (none chosen yet, or the chosen one is gone): the chooser reads
            // empty, so that picking any node, the first one too, changes it and shows that node.
            ui->comboBoxNode->setCurrentIndex(-1);
        }
        // The pattern view follows the choosers, with an empty id where no node or pattern is
        // kept.
        ui->pagePatterns->selectPattern(node ? node->uniqueID : QString(), pattern ? pattern->uniqueID : QString());
    }
    ui->comboBoxNode->blockSignals(nodeBlocked);
    ui->comboBoxPattern->blockSignals(patternBlocked);
}

void Kelt::updateSequencerPatternList()
{
    // Without a song, the list keeps its old content. With a song but no sequencer, no track under
    // the cursor column or no node, it is left empty.
    if (!song)
        return;
    listWidgetSequencerPatterns->clear();
    const std::shared_ptr<Sequencer> sequencer = song->sequencer();
    if (!sequencer)
        return;
    const int column = sequencer->position.cursorColumn;
    if (column < 0 || column >= sequencer->tracks.size())
        return;
    // The track holds its node weakly, so a node gone from the graph gives an empty list with no
    // header.
    const std::shared_ptr<kelt::Node> node = sequencer->tracks[column]->node.lock();
    if (!node)
        return;
    // A bold header that cannot be selected names the track's node. One row per pattern follows,
    // labelled from patternLabelAlphabet.
    auto *header = new QListWidgetItem(node->name);
    header->setFlags(Qt::NoItemFlags);
    QFont bold = listWidgetSequencerPatterns->font();
    bold.setBold(true);
    header->setFont(bold);
    listWidgetSequencerPatterns->addItem(header);
    for (int i = 0; i < node->patterns.size(); ++i) {
        const QString name = node->patterns[i]->name;
        if (i < patternLabelAlphabet.size())
            listWidgetSequencerPatterns->addItem(QStringLiteral("[%1] %2").arg(patternLabelAlphabet.at(i), name));
        else
            listWidgetSequencerPatterns->addItem(name);
    }
}

void Kelt::updatePatternInfo()
{
    // Names and descriptions come from song files: escaped, so they show as text.
    const std::shared_ptr<kelt::Node> node = ui->pagePatterns->node;
    const std::shared_ptr<Pattern> pattern = ui->pagePatterns->pattern;
    const std::shared_ptr<PatternCursor> cursor = ui->pagePatterns->cursor;
    QString h;
    if (!node) {
        labelPatternInfo->setText(QStringLiteral("<i>No node selected</i>"));
        return;
    }
    h = QStringLiteral("<b>Node:</b> ") + node->name.toHtmlEscaped() + QStringLiteral("<br>");
    if (!pattern) {
        labelPatternInfo->setText(h + QStringLiteral("<i>No pattern selected</i>"));
        return;
    }
    h += QStringLiteral("<b>Pattern:</b> ") + pattern->name.toHtmlEscaped() + QStringLiteral("<br>");
    h += QStringLiteral("<b>Rows:</b> %1<br>").arg(pattern->length);
    h += QStringLiteral("<b>Lanes:</b> %1<br>").arg(pattern->lanes);
    // Every early return after this point still shows the text gathered so far.
    const auto finish = [this, &h] { labelPatternInfo->setText(h); };
    if (!cursor)
        return finish();
    h += QStringLiteral("<hr><b>Tick:</b> %1<br>").arg(cursor->tick);
    // Column 0 holds the node's parameters; columns from 1 are lanes, shown as, for example, "2 /
    // 4".
    if (cursor->column == 0)
        h += QStringLiteral("<b>Column:</b> Node params<br>");
    else
        h += QStringLiteral("<b>Lane:</b> %1 / %2<br>").arg(cursor->column).arg(pattern->lanes);
    // The parameter comes from the node processor's schema at the cursor's value index. A missing
    // processor, schema or parameter ends the text after the cursor lines.
    const std::shared_ptr<Processor> processor = node->processor();
    const Schema::Ptr schema = processor ? processor->schema() : Schema::Ptr();
    const ParameterSchema::Ptr parameter = schema ? schema->parameter(cursor->valueIndex) : ParameterSchema::Ptr();
    if (!parameter)
        return finish();
    h += QStringLiteral("<b>Parameter:</b> ") + parameter->name.toHtmlEscaped() + QStringLiteral("<br>");
    h += QStringLiteral("<b>Type:</b> ") + valueTypeText(parameter->valueType) + QStringLiteral("<br>");
    if (!parameter->description.isEmpty())
        h += QStringLiteral("<b>Description:</b> ") + parameter->description.toHtmlEscaped() + QStringLiteral("<br>");
    // A tick outside the pattern shows no value line. A value index outside the row reads as 0.
    const std::shared_ptr<Row> row =
        cursor->tick >= 0 && cursor->tick < pattern->rows.size() ? pattern->rows[cursor->tick] : nullptr;
    if (row) {
        const quint32 value =
            cursor->valueIndex >= 0 && cursor->valueIndex < row->size() ? row->at(cursor->valueIndex) : 0;
        h += QStringLiteral("<hr><b>Value:</b> ");
        // A value equal to the parameter's neutral shows as "(empty)".
        h += value == parameter->neutral ? QStringLiteral("<i>(empty)</i>") : valueText(parameter->valueType, value);
        h += QStringLiteral("<br>");
    }
    // The default is shown only when it differs from neutral.
    if (parameter->defaultValue != parameter->neutral)
        h += QStringLiteral("<b>Default:</b> ") + valueText(parameter->valueType, parameter->defaultValue)
             + QStringLiteral("<br>");
    finish();
}

// Song files

void Kelt::setSong(const std::shared_ptr<Song> &)
{
    // The node view's connection scope is detached before the views take the song.
    if (ui->pageNodes->connectionScope)
        ui->pageNodes->connectionScope->detach();
    // Every consumer gets the window's song member, so callers assign it before calling.
    ui->pageNodes->setSong(song);
    ui->pagePatterns->setSong(song);
    ui->pageSequencer->setSong(song);
    ui->pageMixer->setSong(song);
    player->setSong(song);
    ui->transportWidget->setSong(song);
    syncTicksPerStep();
    updatePatterns();
    // An open song information window shows the new song's figures.
    if (songInfoEditor)
        songInfoEditor->showFigures(song);
}

// Without a sequencer, the chooser's own number goes to the grid and the chooser is left as it is.
void Kelt::syncTicksPerStep()
{
    // The chooser shows the song's ticks per step; the song keeps them.
    int ticksPerStep = comboBoxTicksPerStep->currentData().toInt();
    if (song && song->sequencer()) {
        ticksPerStep = song->sequencer()->position.ticksPerStep;
        showInChooser(comboBoxTicksPerStep, ticksPerStep);
    }
    ui->pageSequencer->setTicksPerStep(ticksPerStep);
}

QString Kelt::dialogStartPath(const QString &suggestedName) const
{
    // The stored value is the last file's full path: its folder is kept, and the file name is
    // replaced by the suggestion when one is given. For example, stored "/music/a" with suggestion
    // "b" gives "/music/b", and with no suggestion gives "/music/a". With nothing stored, the
    // desktop path comes back as it is.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString stored = settings ? settings->getCustomSetting(keyLastFileDir, desktop) : desktop;
    const QFileInfo info(stored);
    const QString name = suggestedName.isEmpty() ? info.fileName() : suggestedName;
    return QDir(info.absolutePath()).filePath(name);
}

void Kelt::commitTypedValues()
{
    ui->transportWidget->commitTypedNumbers();
    if (songInfoEditor)
        songInfoEditor->commitEdit();
}

// Commits typed values, disables the pages and stops the engine. It returns true when the song may
// be replaced: there is no song, the song is unchanged, or the user chose Discard. On true, the
// caller must run restore once done. On false (Save or Abort), restore has already run.
bool Kelt::holdForNewSong(std::function<void()> &restore)
{
    commitTypedValues();
    ui->stackedWidgetMain->setEnabled(false);
    // setRunning returns whether the engine ran, so restore brings back exactly that state.
    const bool wasRunning = player->setRunning(false);
    restore = [this, wasRunning] {
        ui->stackedWidgetMain->setEnabled(true);
        player->setRunning(wasRunning);
    };
    if (!song || !song->tainted)
        return true;
    switch (askUnsavedChanges()) {
    case Discard:
        return true;
    case Save:
        // Saved, and the song stays: replacing it takes another go.
        save(QString());
        break;
    case Abort:
        break;
    }
    restore();
    return false;
}

bool Kelt::clear()
{
    std::function<void()> restore;
    if (!holdForNewSong(restore))
        return false;
    // The new song takes the chooser's current ticks per step.
    song = Song::createDefault(comboBoxTicksPerStep->currentData().toInt());
    // Every new song starts with the timing the start-up song had.
    if (song->sequencer())
        ui->transportWidget->giveStoredTiming(song->sequencer()->position);
    setSong(song);
    // Nothing of the user's in it yet: it counts as changed once they change it.
    song->untaint(QStringLiteral("newSong"));
    // Runs after setSong, so the views hold the new song before the pages are enabled and the
    // engine restarts.
    restore();
    return true;
}

void Kelt::load(QString suggestedName)
{
    // The song on screen stays until a file has really been loaded: a cancelled dialog or a
    // refused file changes nothing.
    std::function<void()> restore;
    if (!holdForNewSong(restore))
        return;
    const QString start = dialogStartPath(suggestedName);
    const QString path = QFileDialog::getOpenFileName(this, QCoreApplication::translate("Kelt", "Open File"), start,
                                                      songFileFilter);
    if (!path.isEmpty()) {
        // The file loads into a fresh song rather than the shown one, so a failed load leaves the
        // shown song whole. It gets the stored timing first, as a new song does.
        const std::shared_ptr<Song> loaded = Song::createDefault(comboBoxTicksPerStep->currentData().toInt());
        if (loaded->sequencer())
            ui->transportWidget->giveStoredTiming(loaded->sequencer()->position);
        QString why;
        QStringList changes;
        // loadSong fills why on failure and changes with each value it had to alter.
        if (loadSong(loaded, path, &why, &changes)) {
            // The file keeps the length of a tick: the transport shows the tempo that gives it,
            // and playing starts at the song's start.
            if (const std::shared_ptr<Sequencer> sequencer = loaded->sequencer()) {
                Position &position = sequencer->position;
                // If no tempo up to Position::maxTempoNumber gives the file's tick length,
                // matchTempoToSamplesPerTick changes samplesPerTick. The old and new lengths are
                // then reported among the changes.
                const int tick = position.samplesPerTick;
                position.matchTempoToSamplesPerTick();
                if (position.samplesPerTick != tick) {
                    const auto samples = [](qint64 n) {
                        return countedText(n, Kelt::tr("sample"), Kelt::tr("samples"));
                    };
                    const auto perMinute = [](qint64 n) {
                        return countedText(n, Kelt::tr("beat per minute"), Kelt::tr("beats per minute"));
                    };
                    changes << tr("The song has a tick of %1, which no tempo of %2 at most gives; it now has %3 (%4 "
                                  "at %5).")
                                   .arg(samples(tick), perMinute(Position::maxTempoNumber),
                                        samples(position.samplesPerTick), perMinute(position.beatsPerMinute),
                                        countedText(position.ticksPerBeat, tr("tick per beat"), tr("ticks per beat")));
                }
                // Playing restarts at sequenceBegin whatever position the file held.
                position.playPos = position.sequenceBegin;
            }
            song = loaded;
            setSong(song);
            // Marked unchanged only after setSong, so only later edits, or the adjustments below,
            // count as changes.
            song->untaint(QStringLiteral("loadSong"));
            // The full path is stored; dialogStartPath keeps its folder for the next dialog.
            if (settings)
                settings->setCustomSetting(keyLastFileDir, path);
            if (!changes.isEmpty()) {
                // The song on screen is not the file any more.
                song->taint(QStringLiteral("adjustLoadedValues"));
                qWarning().noquote() << "Kelt: opened" << path << "with changes:" << changes.join(QLatin1Char(' '));
                showFileFailure(this, tr("Opened With Changes"),
                                tr("%1 holds values this program cannot use; they were changed:\n\n%2\n\nSave the "
                                   "song to keep the changes.")
                                    .arg(QDir::toNativeSeparators(path), changes.join(QLatin1Char('\n'))));
            }
        } else {
            showFileFailure(this, QCoreApplication::translate("Kelt", "Could Not Open"),
                            QCoreApplication::translate("Kelt", "Could not open %1: %2.")
                                .arg(QDir::toNativeSeparators(path), why));
        }
    }
    // Runs on every path, including a cancelled dialog, before the pages and engine are handed
    // back.
    ui->pageNodes->updateCables();
    restore();
}

void Kelt::save(QString suggestedName)
{
    // Stops the engine and disables the pages while the dialog is open, and restores both on every
    // path at the end.
    commitTypedValues();
    ui->stackedWidgetMain->setEnabled(false);
    const QString start = dialogStartPath(suggestedName);
    const bool wasRunning = player->setRunning(false);
    QString path = QFileDialog::getSaveFileName(this, QCoreApplication::translate("Kelt", "Save File"), start,
                                                songFileFilter);
    if (!path.isEmpty()) {
        // The extension is added when the name lacks it in any letter case.
        if (!path.endsWith(songFileExtension, Qt::CaseInsensitive))
            path += songFileExtension;
        if (verbose)
            qDebug() << "Saving" << path;
        QString why;
        if (!song) {
            qWarning() << "No song to save, skipping...";
        } else if (saveSong(song, path, &why)) {
            // Only a folder that took a song is offered again.
            if (settings)
                settings->setCustomSetting(keyLastFileDir, path);
        } else {
            qWarning() << "Could not save song to" << path;
            showFileFailure(this, QCoreApplication::translate("Kelt", "Could Not Save"),
                            QCoreApplication::translate("Kelt", "Could not save the song to %1: %2. The song is "
                                                                "not saved.")
                                .arg(QDir::toNativeSeparators(path), why));
        }
    }
    ui->stackedWidgetMain->setEnabled(true);
    player->setRunning(wasRunning);
}

void Kelt::closeEvent(QCloseEvent *event)
{
    commitTypedValues();
    const bool wasFullScreen = isFullScreen();
    // Full screen is left first; wasFullScreen lets a refused close return to it.
    showNormal();
    bool accept = true;
    if (song && song->tainted) {
        switch (askUnsavedChanges()) {
        case Discard:
            break;
        case Abort:
            accept = false;
            break;
        case Save:
            save(QString());
            // The window stays open while the song is still marked changed after the save, for
            // example when the save dialog was cancelled.
            accept = !song->tainted;
            break;
        }
    }
    if (!accept) {
        // Staying open: as it was, in step with the button and the stored flag.
        if (wasFullScreen)
            showFullScreen();
        event->ignore();
        return;
    }
    event->accept();
    // Auxiliary windows have no parent: the program ends with this window whatever else is open.
    QCoreApplication::quit();
}

// Toggles and help

void Kelt::toggleFullscreen(bool checked)
{
    // Returns early when the state already matches, which keeps the button's toggled signal from
    // calling back in a loop.
    if (checked == isFullScreen())
        return;
    ui->toggleButtonFullscreen->setChecked(checked);
    if (checked) {
        // The normal geometry is stored before entering full screen.
        if (settings)
            settings->setCustomSettingRect(keyWindowGeometry, geometry());
        showFullScreen();
    } else {
        showNormal();
    }
    if (settings)
        settings->setCustomSettingBool(keyFullScreen, checked);
}

void Kelt::toggleAudio(bool checked)
{
    // Switching on clears an old failure, so the notice shows only this start's outcome.
    if (checked) {
        commitTypedValues();
        startFailure.clear();
    }
    player->setRunning(checked);
    updateDeviceNotice();
}

void Kelt::updateDeviceNotice()
{
    // Also reached through player signals; with no form, player or device subgraph, there is
    // nothing to show.
    if (!ui || !player || !player->deviceSubgraph)
        return;
    const std::shared_ptr<media::audio::AudioOutputNode> output = player->deviceSubgraph->output();
    const bool starting = player->status.running && player->isStartPending();
    const bool gone = player->status.running && !starting && output && output->isDeviceMissing();
    const QString name = gone ? output->deviceName() : QString();
    const bool standIn = player->status.running && output && output->isStandIn();
    engineStatusWidget->setStarting(starting);
    engineStatusWidget->setWaitingFor(name);
    // The starting text waits 400 ms, so a start that ends sooner shows only the ring. The timer
    // is made once and started only when idle, so repeated calls during one start do not push the
    // text back.
    if (!starting) {
        startingLong = false;
        if (startingNoticeTimer)
            startingNoticeTimer->stop();
    } else if (!startingLong) {
        if (!startingNoticeTimer) {
            startingNoticeTimer = new QTimer(this);
            startingNoticeTimer->setSingleShot(true);
            startingNoticeTimer->setInterval(400);
            connect(startingNoticeTimer, &QTimer::timeout, this, [this] {
                startingLong = true;
                updateDeviceNotice();
            });
        }
        if (!startingNoticeTimer->isActive())
            startingNoticeTimer->start();
    }
    QString notice;
    if (starting && startingLong) {
        notice = tr("Starting the audio output…; F5 again cancels.");
    } else if (!startFailure.isEmpty()) {
        notice = startFailure;
    } else if (gone && name.isEmpty()) {
        notice = tr("No audio output is available; playback resumes when one is back.");
    } else if (gone) {
        notice = tr("The audio output \"%1\" is gone; playback resumes when it is back.").arg(name);
    } else if (standIn) {
        notice = tr("The audio output \"%1\" is gone; playback goes through \"%2\" until it is back.")
                     .arg(output->wantedDevice(), output->deviceName());
    }
    // The tooltip follows the same states, so it says the button cancels while a start is pending.
    if (starting)
        ui->toggleButtonAudio->setToolTip(tr("Toggle audio engine (starting…; press again to cancel)"));
    else if (gone && name.isEmpty())
        ui->toggleButtonAudio->setToolTip(tr("Toggle audio engine (on, waiting for an audio output)"));
    else if (gone)
        ui->toggleButtonAudio->setToolTip(tr("Toggle audio engine (on, waiting for the audio output \"%1\")").arg(name));
    else
        ui->toggleButtonAudio->setToolTip(tr("Toggle audio engine"));
    labelDeviceNotice->setText(notice);
    labelDeviceNotice->setVisible(!notice.isEmpty());
}

void Kelt::toggleXRay(bool checked)
{
    // Sets every view's debug flag and the debug panel, and stores the flag for the next start.
    ui->pageSequencer->xRayMode = checked;
    ui->pageSequencer->update();
    ui->pagePatterns->xray = checked;
    ui->pagePatterns->update();
    ui->pageNodes->xray = checked;
    ui->pageNodes->update();
    ui->widgetDebug->setVisible(checked);
    if (settings)
        settings->setCustomSettingBool(keyXRayMode, checked);
}

void Kelt::triggerKeyboardHelp()
{
    // The help window is made on the first F1. Each call shows the context of the page on screen,
    // and "global" for the mixer or any other page.
    if (!keyboardHelpWindow) {
        keyboardHelpWindow = std::make_shared<ShortcutHelpWidget>();
        keyboardHelpWindow->resize(633, 520);
        keyboardHelpWindow->setWindowTitle(QCoreApplication::translate("Kelt", "Keyboard Shortcuts"));
        keyboardHelpWindow->setShortcuts(shortcutRegistry(), {});
    }
    QWidget *page = ui->stackedWidgetMain->currentWidget();
    QString context = QStringLiteral("global");
    if (page == splitterSequencer)
        context = sequencerContext;
    else if (page == splitterPatterns)
        context = patternEditorContext;
    else if (page == ui->pageNodes)
        context = nodeGraphContext;
    keyboardHelpWindow->showForContext(context);
}

void Kelt::showSongInfo()
{
    if (!songInfoEditor) {
        // The first opening gives the editor the whole song. Later openings refresh only the
        // figures.
        songInfoEditor = std::make_shared<SongInfoEditor>();
        songInfoEditor->setSong(song);
    } else {
        // The figures of the song as it is now; the tags are the user's own.
        songInfoEditor->showFigures(song);
    }
    // The window's top edge goes to the pointer, centred across it: a 400-pixel-wide window starts
    // 200 pixels to its left.
    songInfoEditor->move(QCursor::pos() - QPoint(qRound(songInfoEditor->width() / 2.0), 0));
    songInfoEditor->show();
}

void Kelt::showConfiguration()
{
    // Made and wired on first use. Until the window is first opened, the player receives no output
    // or buffer-size changes from it.
    if (!configurationEditor) {
        configurationEditor = std::make_shared<ConfigurationEditor>();
        // setUp runs before the connections, so its first selections emit nothing the player
        // hears.
        configurationEditor->setUp(settings);
        connect(configurationEditor.get(), &ConfigurationEditor::outputChanged, player.get(),
                &KeltPlayer::onOutputChanged);
        connect(configurationEditor.get(), &ConfigurationEditor::outputChanged, this, &Kelt::updateDeviceNotice);
        connect(configurationEditor.get(), &ConfigurationEditor::bufferSizeChanged, player.get(),
                &KeltPlayer::onBufferSizeChanged);
        connect(player.get(), &KeltPlayer::engineStatusChanged, configurationEditor.get(),
                &ConfigurationEditor::onEngineStatusReceived);
    }
    configurationEditor->showUnderPointer();
}

void Kelt::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    QWidget *page = ui->stackedWidgetMain->currentWidget();
    if (!page)
        return;
    // Focus passes to the view inside the shown splitter; for other pages, the window keeps it.
    if (page == splitterSequencer)
        ui->pageSequencer->setFocus();
    else if (page == splitterPatterns)
        ui->pagePatterns->setFocus();
    else
        setFocus();
}

void Kelt::keyPressEvent(QKeyEvent *event)
{
    QWidget::keyPressEvent(event);
}

void Kelt::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every resize is written to the store, full screen included.
    if (settings)
        settings->setCustomSettingRect(keyWindowGeometry, geometry());
}
