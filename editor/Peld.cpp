/*
 * Runs the editor window: it builds the toolbar, level scope, scrolling track rows and a time
 * scroll bar, and ties transport buttons and window shortcuts to a shared PeldEngine. One project
 * is held at a time; setProject is the only way one project replaces another, and each replacement
 * hands it to the engine and rebuilds the rows. Loads and saves run on their own QThread, and
 * their finished signal is checked against the current thread or save generation before the result
 * is used. Imports run one file after another inside importAudio, with conversion and summary
 * awaited on a worker through a local event loop. While a save runs, New, Open and Close wait in
 * afterSave and run afterwards through runAfterSave.
 */
#include "editor/Peld.h"

#include "appkit/Settings.h"
#include "appkit/ShortcutHelpWidget.h"
#include "appkit/ShortcutRegistry.h"
#include "appkit/Toolbar.h"
#include "appkit/UnifiedAudioScope.h"
#include "editor/AudioImporter.h"
#include "editor/PeldEngine.h"
#include "editor/PeldShortcuts.h"
#include "editor/Resampler.h"
#include "editor/ProjectFile.h"
#include "editor/StereoSeparationWidget.h"
#include "editor/TrackHeaderWidget.h"
#include "editor/TrackWidget.h"
#include "editor/Ui_Peld.h"
#include "editor/WaveformSummary.h"
#include "editor/WaveformView.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QThread>

#include <algorithm>
#include <utility>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Holds the path of the last file opened, saved or imported; dialogStart accepts either a file or
// a folder here.
const QString Peld::lastFileKey = QStringLiteral("peld/lastFileDir");
const QString Peld::fullScreenKey = QStringLiteral("peld/fullScreen");

namespace {

const QString playIcon = QStringLiteral(":/icons/media/play.svg");
const QString pauseIcon = QStringLiteral(":/icons/media/pause.svg");
const QString previousIcon = QStringLiteral(":/icons/media/previous.svg");
const QString stopIcon = QStringLiteral(":/icons/media/stop.svg");
const QString nextIcon = QStringLiteral(":/icons/media/next.svg");

// A file name in a progress bar's text is shortened to about this many average characters.
constexpr int barNameChars = 40;

// Shows the text (Qt's %p for the percentage) in the bar, widened so that the text at 100 %
// fits its label on one line.
void setBarText(QProgressBar *bar, const QString &format)
{
    bar->setFormat(format);
    const QFontMetrics metrics(bar->font());
    // Measured with 100 in place of %p, the widest the percentage gets, so the bar keeps one width
    // while the value climbs.
    const int text = metrics.horizontalAdvance(QString(format).replace(QLatin1String("%p"), QLatin1String("100")));
    QStyleOptionProgressBar option;
    option.initFrom(bar);
    // A trial rectangle 1000 pixels wide: whatever of it the style's label does not take is the
    // bar's own margin, whatever the bar's present width. A label 940 wide, for example, gives
    // margins of 60.
    option.rect = QRect(0, 0, 1000, std::max(bar->height(), bar->sizeHint().height()));
    option.textVisible = true;
    const int margins = 1000 - bar->style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, bar).width();
    // Never narrower than the 200 pixels makeProgress starts with, plus two average characters of
    // slack. With text 300, margins 60 and characters 7 wide, the bar becomes 374 pixels.
    bar->setFixedWidth(std::max(200, text + margins + 2 * metrics.averageCharWidth()));
}

QString barName(const QProgressBar *bar, const QString &name)
{
    const QFontMetrics metrics(bar->font());
    // Elided in the middle, so the start of a long name and its ending both stay readable. Forty
    // characters 7 pixels wide allow 280 pixels.
    return metrics.elidedText(name, Qt::ElideMiddle, barNameChars * metrics.averageCharWidth());
}

// One wheel notch.
constexpr double zoomStep = 0.8;
// Keeps the time scroll bar's values within int.
constexpr qint64 timeBarSteps = qint64(1) << 30;

} // namespace

Peld::Peld(QWidget *parent) : QWidget(parent), ui(new Ui_Peld)
{
    // The window starts with an empty 44100 Hz project before the UI exists; setProject at the end
    // of the constructor hands it to the engine and builds the rows once both are in place.
    project = createProject(44100);
    ui->setupUi(this);

    // Icon size and button size, passed to setupButton for every toolbar button.
    const QPair<QSize, QSize> sizes(QSize(24, 24), QSize(30, 30));
    setupButton(sizes, ui->pushButtonLoad, QStringLiteral(":/icons/app/load.svg"), tr("Open project"));
    setupButton(sizes, ui->pushButtonSave, QStringLiteral(":/icons/app/save.svg"), tr("Save project"));
    setupButton(sizes, ui->pushButtonClear, QStringLiteral(":/icons/app/clear.svg"), tr("New project"));
    setupButton(sizes, ui->pushButtonGoStart, previousIcon, tr("Go to start"));
    setupButton(sizes, ui->pushButtonPlayStop, playIcon, tr("Play / Stop (Space, Shift+Space = loop)"));
    setupButton(sizes, ui->pushButtonStop, stopIcon, tr("Stop"));
    setupButton(sizes, ui->pushButtonRecord, QStringLiteral(":/icons/media/record.svg"), tr("Record"));
    setupButton(sizes, ui->pushButtonGoEnd, nextIcon, tr("Go to end"));
    // Draws the transport icons in the palette's button text colour; changeEvent draws them again
    // when the palette or style changes.
    refreshTransportIcons();

    auto *helpButton = new QPushButton(this);
    helpButton->setObjectName(QStringLiteral("pushButtonHelp"));
    setupButton(sizes, helpButton, QStringLiteral(":/icons/app/help.svg"), tr("Keyboard shortcuts (F1)"));
    connect(helpButton, &QPushButton::clicked, this, &Peld::triggerKeyboardHelp);
    ui->toolbarLayout->addWidget(helpButton);

    // Long imports and saves show that they run; hidden while idle.
    auto makeProgress = [this](const QString &name) {
        auto *bar = new QProgressBar(this);
        bar->setObjectName(name);
        bar->setFixedWidth(200);
        bar->setTextVisible(true);
        bar->hide();
        ui->toolbarLayout->addWidget(bar);
        return bar;
    };
    // A busy bar draws no text: while the import waits for the decoder, this says so beside it.
    importLabel = new QLabel(this);
    importLabel->setObjectName(QStringLiteral("labelImport"));
    importLabel->hide();
    ui->toolbarLayout->addWidget(importLabel);
    // Its range drops to 0..0, a busy bar, while the decoder starts; importOne sets it back to
    // 0..100 afterwards.
    importProgress = makeProgress(QStringLiteral("progressImport"));
    importProgress->setRange(0, 100);
    loadProgress = makeProgress(QStringLiteral("progressLoad"));
    loadProgress->setRange(0, 100);
    // Stops the running load or import; its text says which.
    cancelButton = new QPushButton(this);
    cancelButton->setObjectName(QStringLiteral("pushButtonCancel"));
    cancelButton->hide();
    ui->toolbarLayout->addWidget(cancelButton);
    // One button stops both, because showFileButtons shows it whenever a load or an import runs
    // and its text names what it stops.
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        cancelLoad();
        cancelImports();
    });
    // Polled rather than signalled: the load thread only writes bytesRead into the shared
    // progress, which updateLoadProgress reads every 50 ms.
    loadPoll = new QTimer(this);
    loadPoll->setInterval(50);
    connect(loadPoll, &QTimer::timeout, this, &Peld::updateLoadProgress);
    // A busy bar shows no text of its own: the save's name stands beside it.
    savingLabel = new QLabel(this);
    savingLabel->setObjectName(QStringLiteral("labelSaving"));
    savingLabel->hide();
    ui->toolbarLayout->addWidget(savingLabel);
    saveProgress = makeProgress(QStringLiteral("progressSave"));
    saveProgress->setRange(0, 0); // the write tells no progress: a busy bar
    // Withdraws the command that waits for the save; the save goes on.
    withdrawButton = new QPushButton(this);
    withdrawButton->setObjectName(QStringLiteral("pushButtonWithdraw"));
    withdrawButton->hide();
    ui->toolbarLayout->addWidget(withdrawButton);
    connect(withdrawButton, &QPushButton::clicked, this, &Peld::withdrawAfterSave);

    // Tells about devices that went away; hidden while there is nothing to tell.
    deviceNotice = new QLabel(this);
    // Placed just before the position label, and added before the toolbar layout moves into its
    // scroll area.
    deviceNotice->setObjectName(QStringLiteral("labelDeviceNotice"));
    deviceNotice->hide();
    ui->toolbarLayout->insertWidget(ui->toolbarLayout->indexOf(ui->labelPosition), deviceNotice);
    QScrollArea *toolbar = moveIntoScrollingToolbar(ui->toolbarLayout);
    toolbar->setObjectName(QStringLiteral("scrollAreaToolbar"));
    ui->verticalLayout->insertWidget(0, toolbar);
    // A focused toolbar button would take Shift+Space as a click of its own.
    for (QAbstractButton *button : toolbar->widget()->findChildren<QAbstractButton *>())
        button->installEventFilter(this);

    // Two channels at mode 0, 50 pixels high; onMonitor feeds it the engine's left and right
    // blocks as channels 0 and 1.
    scope = new UnifiedAudioScope(this);
    scope->setMode(0);
    scope->setChannelCount(2);
    scope->setFixedHeight(50);
    scope->setModeBarVisible(false);
    scope->clear();
    ui->scopeLayout->addWidget(scope);
    stereoView = new StereoSeparationWidget(this);
    stereoView->setFixedHeight(50);
    ui->scopeLayout->addWidget(stereoView);

    // However many tracks there are, the rows scroll vertically; a scroll bar under the views
    // moves the visible range over the project.
    const int splitterIndex = ui->verticalLayout->indexOf(ui->trackSplitter);
    // The splitter leaves the layout and comes back at the same index inside a scroll area, with
    // stretch 1 so the rows take the free height. The time bar row goes right after it.
    ui->verticalLayout->removeWidget(ui->trackSplitter);
    trackArea = new QScrollArea(ui->widgetMain);
    trackArea->setObjectName(QStringLiteral("scrollAreaTracks"));
    trackArea->setFrameShape(QFrame::NoFrame);
    trackArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    trackArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    trackArea->setWidgetResizable(true);
    trackArea->setWidget(ui->trackSplitter);
    ui->verticalLayout->insertWidget(splitterIndex, trackArea, 1);
    timeBarRow = new QWidget(ui->widgetMain);
    auto *timeBarLayout = new QHBoxLayout(timeBarRow);
    timeBarLayout->setContentsMargins(0, 0, 0, 0);
    timeBarLayout->setSpacing(0);
    timeBarLayout->addSpacing(140);
    timeBar = new QScrollBar(Qt::Horizontal, timeBarRow);
    timeBar->setObjectName(QStringLiteral("scrollBarTime"));
    timeBarLayout->addWidget(timeBar, 1);
    ui->verticalLayout->insertWidget(splitterIndex + 1, timeBarRow);
    // updateTimeScrollBar blocks the bar's signals while it sets range and value, so only the
    // user's scrolling reaches onTimeScrolled.
    connect(timeBar, &QScrollBar::valueChanged, this, &Peld::onTimeScrolled);

    connect(ui->pushButtonLoad, &QPushButton::clicked, this, [this] { load(); });
    connect(ui->pushButtonSave, &QPushButton::clicked, this, [this] { save(); });
    connect(ui->pushButtonClear, &QPushButton::clicked, this, [this] { clear(); });
    // toggled rather than clicked, so Space's toggle() and every setChecked also reach
    // togglePlayStop; releaseButton blocks signals where that must not happen.
    connect(ui->pushButtonPlayStop, &QPushButton::toggled, this, &Peld::togglePlayStop);
    connect(ui->pushButtonStop, &QPushButton::clicked, this, &Peld::onStopClicked);
    connect(ui->pushButtonRecord, &QPushButton::toggled, this, &Peld::toggleRecord);
    connect(ui->pushButtonGoStart, &QPushButton::clicked, this, &Peld::goToStart);
    connect(ui->pushButtonGoEnd, &QPushButton::clicked, this, &Peld::goToEnd);

    // The engine exists only from here on. The destructor disconnects it from this window before
    // releasing it, so nothing it reports later reaches the deleted form.
    engine = std::make_shared<PeldEngine>();
    connect(engine.get(), &PeldEngine::positionChanged, this, [this] {
        updatePositionDisplay();
        updateTrackViews();
    });
    connect(engine.get(), &PeldEngine::playbackStopped, this,
            [this] { ui->pushButtonPlayStop->setChecked(false); });
    connect(engine.get(), &PeldEngine::structureChanged, this, &Peld::rebuildTrackWidgets);
    connect(engine.get(), &PeldEngine::deviceLost, this, &Peld::onDeviceLost);
    connect(engine.get(), &PeldEngine::deviceNotice, this, &Peld::showDeviceNotice);
    // The skipped time is frames over the project's rate: 22050 skipped frames at 44100 Hz read as
    // 0.50 s. std::max keeps the divisor at least 1.
    connect(engine.get(), &PeldEngine::takeTrimmed, this, [this](qint64 skipped, qint64 kept) {
        const double seconds = double(skipped) / std::max(1, project ? project->timeline.sampleRate : 44100);
        showDeviceNotice(kept > 0 ? tr("The first %1 s of the take were recorded before the project began to sound "
                                       "and were left out.").arg(seconds, 0, 'f', 2)
                                  : tr("The take was recorded before the project began to sound: nothing of it was "
                                       "kept."));
    });
    connect(engine.get(), &PeldEngine::takeEmpty, this, [this] {
        const QString input = engine->recordDevice().description();
        showDeviceNotice(input.isEmpty()
                             ? tr("The take recorded nothing: the input delivered no sound, so no track was added.")
                             : tr("The take recorded nothing: the input \"%1\" delivered no sound, so no track was "
                                  "added.").arg(input));
    });
    connect(engine.get(), &PeldEngine::startStateChanged, this, &Peld::showStartsPending);
    connect(engine.get(), &PeldEngine::playbackStarted, this, [this] {
        setPlayIcon(true);
        updateRefreshTimer();
        updatePositionDisplay();
    });
    connect(engine.get(), &PeldEngine::recordingStarted, this, &Peld::updateRefreshTimer);
    connect(engine.get(), &PeldEngine::startFailed, this, [this](bool playback, const QString &problem) {
        releaseButton(playback ? ui->pushButtonPlayStop : ui->pushButtonRecord);
        if (playback)
            setPlayIcon(false);
        updateRefreshTimer();
        showDeviceProblem(problem);
    });
    // Notices hide after 10 s. The notice for a missing output stops this timer, so it stays until
    // the output is back.
    deviceNoticeTimer = new QTimer(this);
    deviceNoticeTimer->setSingleShot(true);
    deviceNoticeTimer->setInterval(10000);
    connect(deviceNoticeTimer, &QTimer::timeout, deviceNotice, &QLabel::hide);
    connect(engine.get(), &PeldEngine::outputWaitingChanged, this, [this](bool waiting, const QString &device) {
        if (waiting) {
            showDeviceNotice(tr("The audio output \"%1\" is gone; playback goes on when it is back.").arg(device));
            deviceNoticeTimer->stop();
            ui->pushButtonPlayStop->setToolTip(tr("Waiting for the audio output \"%1\"").arg(device));
        } else {
            deviceNotice->hide();
            ui->pushButtonPlayStop->setToolTip(QString());
        }
    });

    // About 30 refreshes a second, only while playing or recording; updateRefreshTimer starts and
    // stops it.
    refreshTimer = new QTimer(this);
    refreshTimer->setInterval(33);
    connect(refreshTimer, &QTimer::timeout, this, &Peld::onRefresh);
    connect(engine.get(), &PeldEngine::monitor, this, &Peld::onMonitor);

    // Shared with the help window, which triggerKeyboardHelp creates on first use.
    shortcuts = std::make_shared<QList<ShortcutEntry>>();
    buildShortcutTable(*shortcuts);

    // Window-wide context: each shortcut fires whichever child of this window has focus.
    auto shortcut = [this](const QKeySequence &key, auto slot) {
        auto *s = new QShortcut(key, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    // Toggles the button rather than calling playback directly, so the button's state and
    // togglePlayStop stay in step.
    shortcut(QKeySequence(Qt::Key_Space), [this] { ui->pushButtonPlayStop->toggle(); });
    shortcut(QKeySequence(Qt::Key_Home), [this] { goToStart(); });
    shortcut(QKeySequence(Qt::Key_End), [this] { goToEnd(); });
    shortcut(QKeySequence(Qt::Key_F1), [this] { triggerKeyboardHelp(); });
    shortcut(QKeySequence(Qt::Key_F11), [this] { toggleFullscreen(!isFullScreen()); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { save(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { load(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { clear(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_T), [this] { addTrack(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { zoomToFit(); });
    // onStopClicked unchecks the record button as well, so Escape also ends a recording.
    shortcut(QKeySequence(Qt::Key_Escape), [this] { onStopClicked(); });
    shortcut(QKeySequence(Qt::Key_R), [this] { ui->pushButtonRecord->toggle(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { zoomIn(); });
    // Plus is a shifted key on most layouts: Ctrl with the key under it zooms in as well.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { zoomIn(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { zoomOut(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_E), [this] { zoomToSelection(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), [this] { removeCurrentTrack(); });
    shortcut(QKeySequence(Qt::Key_M), [this] { toggleMuteOfCurrentTrack(); });
    shortcut(QKeySequence(Qt::Key_S), [this] { toggleSoloOfCurrentTrack(); });
    shortcut(QKeySequence(Qt::Key_F2), [this] { renameCurrentTrack(); });

    // Now that the engine and the widgets exist, the initial project reaches the engine and gets
    // its rows.
    setProject(project);
}

Peld::~Peld()
{
    // Set first, so onSaveFinished and onLoadFinished, when reached from the waits below, show no
    // dialog and start no queued command.
    destroying = true;
    // cancelLoad leaves the load thread to delete itself when it ends; cancelImports only asks the
    // running importer to stop.
    cancelLoad();
    cancelImports();
    // Blocks until a running write ends, so the file is complete before the window goes.
    waitForSave();
    // The engine stops when released below; nothing it reports may reach the deleted form.
    if (engine)
        engine->disconnect(this);
    // Nulled after deletion because changeEvent tests ui: events may still arrive while the
    // remaining members are released.
    delete ui;
    ui = nullptr;
    trackWidgets.clear();
    helpWindow.reset();
    shortcuts.reset();
    // The engine is released after the rows, before the project it plays.
    engine.reset();
    project.reset();
    settings.reset();
}

void Peld::setSettings(const QSharedPointer<Settings> &store)
{
    settings = store;
}

QString Peld::lastDirectory() const
{
    // Falls back to the home folder when there are no settings or no store behind them.
    if (settings && settings->store())
        return settings->getCustomSetting(lastFileKey, QDir::homePath());
    return QDir::homePath();
}

void Peld::setProject(const PeldProjectPtr &newProject)
{
    // A running import belongs to the project it started in, and so does the file it came from.
    const PeldProjectPtr incoming = newProject; // may be `project` itself
    // Only a different project cancels imports and forgets the file path and the first import's
    // name; passing the current project again just rebuilds its views. The argument is copied into
    // incoming first because it may be a reference to project, which the exchange changes.
    if (incoming != project) {
        cancelImports();
        projectPath.clear();
        firstImport.clear();
    }
    // old keeps the previous project alive until the end of this method, after the engine and the
    // rows have let go of it.
    PeldProjectPtr old = std::exchange(project, incoming);
    currentIndex = -1;
    if (engine)
        engine->setProject(project);
    // A button left checked while the engine no longer plays or records is released without
    // running its command again.
    releaseIdleTransport();
    rebuildTrackWidgets();
    updatePositionDisplay();
    // Giving back the samples of a long project takes a while: not on this thread.
    if (old && old != project && old.use_count() == 1) {
        // The thread owns the pointer and deletes itself once it finishes.
        QThread *release = QThread::create([old = std::move(old)]() mutable { old.reset(); });
        connect(release, &QThread::finished, release, &QObject::deleteLater);
        release->start(QThread::LowPriority);
    }
}

void Peld::releaseButton(QAbstractButton *button)
{
    // Released without running its command again: nothing is running that it could stop.
    const QSignalBlocker blocker(button);
    button->setChecked(false);
}

void Peld::releaseIdleTransport()
{
    // For example, a replaced project whose engine has stopped leaves the play button checked: it
    // is released, and the icon goes back to play.
    if (ui->pushButtonPlayStop->isChecked() && !(engine && engine->isPlaying())) {
        releaseButton(ui->pushButtonPlayStop);
        setPlayIcon(false);
    }
    if (ui->pushButtonRecord->isChecked() && !(engine && engine->isRecording()))
        releaseButton(ui->pushButtonRecord);
    updateRefreshTimer();
}

void Peld::rebuildTrackWidgets()
{
    // The rows' views point into the timeline of a project that may be gone already: the resizes
    // that taking rows out of the splitter brings must not read it.
    for (TrackWidget *row : std::as_const(trackWidgets))
        row->view->setTimelineState(nullptr);
    // Each old row goes: setParent takes it out of the splitter at once, while deleteLater leaves
    // the deletion to the event loop.
    for (TrackWidget *row : std::as_const(trackWidgets)) {
        // A row going away holds its track no longer: the project it belongs to may be released.
        row->releaseTrack();
        row->setParent(nullptr);
        row->deleteLater();
    }
    trackWidgets.clear();
    if (project) {
        // One row per track in project order, so index i in trackWidgets matches index i in
        // project->tracks; removeTrack and finishLoad rely on that order.
        for (const AudioTrackPtr &track : std::as_const(project->tracks)) {
            auto *row = new TrackWidget();
            row->setTrack(track);
            row->view->setTimelineState(&project->timeline);
            row->view->update();
            ui->trackSplitter->addWidget(row);
            // A row's view range and cursor go to every row; its selection redraws them all;
            // activating it makes it current.
            connect(row, &TrackWidget::viewRangeChanged, this, &Peld::onViewRangeChanged);
            connect(row, &TrackWidget::cursorMoved, this, &Peld::onCursorMoved);
            connect(row, &TrackWidget::selectionChanged, this, [this] { updateTrackViews(); });
            connect(row, &TrackWidget::activated, this, [this, row] { setCurrentRow(row); });
            row->header->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(row->header, &QWidget::customContextMenuRequested, this,
                    [this, row](const QPoint &pos) { showTrackMenu(row, row->header->mapToGlobal(pos)); });
            // The file holds names, mute and solo: changing them is a change to save.
            const auto changed = [this](const char *reason) {
                return [this, reason] {
                    if (project)
                        project->markTainted(QLatin1String(reason));
                };
            };
            connect(row->header, &TrackHeaderWidget::nameChanged, this, changed("renameTrack"));
            connect(row->header, &TrackHeaderWidget::muteToggled, this, changed("muteTrack"));
            connect(row->header, &TrackHeaderWidget::soloToggled, this, changed("soloTrack"));
            // The event filter swallows Shift+Space on these buttons, so it toggles playback
            // instead of toggling mute or solo.
            row->header->muteButton->installEventFilter(this);
            row->header->soloButton->installEventFilter(this);
            trackWidgets.append(row);
        }
    }
    // Every row gets the same stretch, so rows share the height equally.
    for (int i = 0; i < ui->trackSplitter->count(); ++i)
        ui->trackSplitter->setStretchFactor(i, 1);
    showCurrentRow();
    updateProjectLength();
    // A view range that is empty or reversed, as in a new project, becomes the whole project;
    // otherwise the stored range is kept and the rows only redraw.
    if (project && project->timeline.viewEnd <= project->timeline.viewStart)
        zoomToFit();
    else
        updateTrackViews();
    // Last, because it reads the first row's view range, which the steps before set.
    updateTimeScrollBar();
}

TrackWidget *Peld::currentRow() const
{
    // Null when there are no rows.
    if (trackWidgets.isEmpty())
        return nullptr;
    // A stored index counts only while it is within the rows.
    if (currentIndex >= 0 && currentIndex < trackWidgets.size())
        return trackWidgets[currentIndex];
    // An index of -1, or one past the rows, falls back to the last row: after a rebuild the newest
    // track is current.
    return trackWidgets.last();
}

void Peld::setCurrentRow(TrackWidget *row)
{
    const int index = int(trackWidgets.indexOf(row));
    // A row no longer in the list, such as one from before a rebuild, is ignored.
    if (index < 0)
        return;
    currentIndex = index;
    showCurrentRow();
}

void Peld::showCurrentRow()
{
    TrackWidget *current = currentRow();
    for (TrackWidget *row : std::as_const(trackWidgets))
        row->header->setCurrent(row == current);
}

void Peld::showTrackMenu(TrackWidget *row, const QPoint &globalPos)
{
    setCurrentRow(row);
    // The menu deletes itself on close, so each opening builds a new one.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuTrack"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A rebuild while the menu is open deletes the row; the guarded pointer then turns each
    // command into nothing.
    const QPointer<TrackWidget> target(row);
    // Each command first makes its row current again, since the current row may change while the
    // menu is open.
    const auto onRow = [this, target](void (Peld::*command)()) {
        return [this, target, command] {
            if (!target)
                return;
            setCurrentRow(target);
            (this->*command)();
        };
    };
    QAction *rename = menu->addAction(tr("Rename Track"), this, onRow(&Peld::renameCurrentTrack));
    // Shows the same key as the window's shortcut for this command.
    rename->setShortcut(QKeySequence(Qt::Key_F2));
    QAction *mute = menu->addAction(tr("Mute"), this, onRow(&Peld::toggleMuteOfCurrentTrack));
    mute->setCheckable(true);
    // The check marks copy the header buttons' state at the moment the menu opens.
    mute->setChecked(row->header->muteButton->isChecked());
    mute->setShortcut(QKeySequence(Qt::Key_M));
    QAction *solo = menu->addAction(tr("Solo"), this, onRow(&Peld::toggleSoloOfCurrentTrack));
    solo->setCheckable(true);
    solo->setChecked(row->header->soloButton->isChecked());
    solo->setShortcut(QKeySequence(Qt::Key_S));
    menu->addSeparator();
    QAction *remove = menu->addAction(tr("Remove Track"), this, onRow(&Peld::removeCurrentTrack));
    remove->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    menu->popup(globalPos);
}

void Peld::updateProjectLength()
{
    // All rows share one project length, 0 without a project.
    const qint64 length = project ? project->length() : 0;
    for (TrackWidget *row : std::as_const(trackWidgets))
        row->view->setProjectLength(length);
}

void Peld::updateTimeScrollBar()
{
    // Blocked so that setting the range and value here does not call onTimeScrolled and move the
    // view again.
    const QSignalBlocker blocker(timeBar);
    if (!project || trackWidgets.isEmpty()) {
        timeBarRow->hide();
        timeBar->setRange(0, 0);
        return;
    }
    const WaveformView *view = trackWidgets.first()->view;
    const qint64 start = view->viewStart();
    // The visible span is at least one frame, so the page step and range stay positive.
    const qint64 span = std::max<qint64>(view->viewEnd() - start, 1);
    // The total also covers a view that reaches past the end of the project.
    const qint64 total = std::max(project->length(), start + span);
    // Frames per bar step, rounded up so the total fits in 2^30 steps. 3,000,000,000 frames give a
    // unit of 3 and a maximum near 10^9; below 2^30 frames the unit is 1.
    timeBarUnit = std::max<qint64>(1, (total + timeBarSteps - 1) / timeBarSteps);
    // The maximum is the start at which the view shows the last span.
    timeBar->setRange(0, int((total - span) / timeBarUnit));
    timeBar->setPageStep(int(std::max<qint64>(1, span / timeBarUnit)));
    // One arrow step is a tenth of a page, at least 1.
    timeBar->setSingleStep(std::max(1, timeBar->pageStep() / 10));
    timeBar->setValue(int(start / timeBarUnit));
    timeBarRow->show();
}

void Peld::onTimeScrolled(int value)
{
    if (!project || trackWidgets.isEmpty())
        return;
    WaveformView *view = trackWidgets.first()->view;
    const qint64 span = view->viewEnd() - view->viewStart();
    // The last step reaches the end, whatever the rounding to steps left.
    const qint64 total = std::max(project->length(), view->viewEnd());
    // Below the maximum, a value maps back to value × unit frames, held so the view ends within
    // the total; with unit 3, value 100 starts at frame 300.
    const qint64 start =
        value >= timeBar->maximum() ? total - span : std::min(qint64(value) * timeBarUnit, total - span);
    // Never before frame 0, and the span is kept as it was.
    view->setViewRange(std::max<qint64>(start, 0), std::max<qint64>(start, 0) + span);
}

bool Peld::confirmDiscard()
{
    // Without unsaved changes nothing is asked.
    if (!project || !project->tainted)
        return true;
    QMessageBox box;
    box.setWindowTitle(tr("Unsaved Changes"));
    box.setText(tr("The project has unsaved changes. Discard them?"));
    QPushButton *discard = box.addButton(tr("&Discard"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(tr("&Cancel"), QMessageBox::RejectRole);
    // Cancel is both default and escape button, so Enter, Escape and closing the box all keep the
    // project; only Discard returns true.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == discard;
}

bool Peld::clear()
{
    // The save under way may be what leaves nothing unsaved: the new project follows it.
    if (saveThread) {
        // Returns false because the new project comes later: runAfterSave calls clear again once
        // the save is done, and it asks about discarding then.
        queueAfterSave(AfterSave::New);
        return false;
    }
    if (!confirmDiscard())
        return false;
    // A new project replaces the one being opened as well.
    cancelLoad();
    // A new project always starts at 44100 Hz; its first import may change that rate.
    setProject(createProject(44100));
    return true;
}

QString Peld::dialogStart(const QString &suggestedName) const
{
    // The folder of the last file chosen, else the home folder; the name only when one is given.
    const QFileInfo last(lastDirectory());
    // A stored file gives its folder, a stored folder itself. If that folder is gone, the home
    // folder is used.
    QString directory = last.isDir() ? last.absoluteFilePath() : last.absolutePath();
    if (!QFileInfo(directory).isDir())
        directory = QDir::homePath();
    // With a name, the dialog opens on that name inside the folder.
    return suggestedName.isEmpty() ? directory : QDir(directory).filePath(suggestedName);
}

QString Peld::saveProposal(const QString &suggestedName) const
{
    if (!suggestedName.isEmpty())
        return dialogStart(suggestedName);
    // A project that has a file is saved there; one that never had a file is named after its
    // first imported sound, in the last folder.
    if (!projectPath.isEmpty())
        return projectPath;
    // For example, a first import of take.wav proposes take plus the project extension in the last
    // folder.
    return dialogStart(firstImport.isEmpty() ? QString() : firstImport + PROJECT_EXTENSION);
}

void Peld::storeLastFile(const QString &path)
{
    if (settings)
        settings->setCustomSetting(lastFileKey, path);
}

void Peld::save(const QString &suggestedName)
{
    // One save at a time: the running one shows in the toolbar.
    if (saveThread)
        return;
    // The dialog may return a name without the project extension; the extension is added below.
    const QString chosen =
        QFileDialog::getSaveFileName(this, tr("Save Project"), saveProposal(suggestedName), projectFileFilter);
    if (chosen.isEmpty())
        return;
    QString path = chosen;
    // The test ignores case, so a name that already ends in the extension in capitals is kept as
    // chosen.
    if (!path.endsWith(PROJECT_EXTENSION, Qt::CaseInsensitive))
        path += PROJECT_EXTENSION;
    if (path != chosen && QFileInfo::exists(path)) {
        // The dialog confirmed another name: ask before replacing the file with the extension.
        QMessageBox box(this);
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(tr("Replace File"));
        box.setText(tr("%1 already exists. Replace it?").arg(QFileInfo(path).fileName()));
        QPushButton *replace = box.addButton(tr("&Replace"), QMessageBox::DestructiveRole);
        QPushButton *cancel = box.addButton(tr("&Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() != replace)
            return;
    }
    // Nothing is written on this thread; startSave hands a snapshot to a worker.
    startSave(path);
}

void Peld::startSave(const QString &path)
{
    if (!project)
        return;
    // Held weakly, so a running save does not keep a replaced project alive; the revision tells
    // later whether the project changed after the snapshot.
    savingProject = project;
    savingRevision = project->revision;
    savingPath = path;
    // Each save gets its own outcome, shared with its thread, which fills in ok and why.
    saveOutcome = std::make_shared<SaveOutcome>();
    // Tracks share their samples with the snapshot: nothing is copied here, and the playback
    // this thread feeds never waits for the disk.
    saveThread = QThread::create([snapshot = project->snapshot(), path, outcome = saveOutcome] {
        // The write gives way to this thread, which feeds the output ring, when cores are short.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
        // ok is what writeFile returns; why receives its message.
        outcome->ok = ProjectFile::writeFile(path, snapshot, &outcome->why);
    });
    // A save that waitForSave already finished must not end a later one.
    connect(saveThread, &QThread::finished, this, [this, generation = ++saveGeneration] {
        // A finished signal that arrives after a later save began carries an older generation and
        // is dropped. One that arrives after waitForSave already finished its save finds
        // saveThread null in onSaveFinished.
        if (generation == saveGeneration)
            onSaveFinished();
    });
    // A new save starts with nothing queued; queueAfterSave sets a follow-up while it runs.
    afterSave = AfterSave::None;
    showSaveState();
    savingLabel->show();
    saveProgress->show();
    // Save stays disabled while the thread runs, and save() also returns early then.
    ui->pushButtonSave->setEnabled(false);
    saveThread->start();
}

void Peld::onSaveFinished()
{
    // Returns when waitForSave has already finished this save.
    if (!saveThread)
        return;
    // Waits until the thread has fully returned before it is deleted; after finished this takes no
    // time.
    saveThread->wait();
    delete saveThread;
    saveThread = nullptr;
    saveProgress->hide();
    savingLabel->hide();
    ui->pushButtonSave->setEnabled(true);
    // Saved is only what nothing has changed since the snapshot.
    const PeldProjectPtr saved = savingProject.lock();
    // Moved out, so saveOutcome is empty before any follow-up starts another save.
    const std::shared_ptr<SaveOutcome> outcome = std::move(saveOutcome);
    // Clean only when nothing changed since the snapshot: revision 7 then and 7 now clears the
    // taint, but an edit during the write makes it 8 and the project stays unsaved although the
    // file was written.
    if (outcome && outcome->ok && saved && saved == project && project->revision == savingRevision)
        project->unTaint(QStringLiteral("savePeldProject"));
    // The project has a file now: the next save goes there.
    if (outcome && outcome->ok && saved && saved == project)
        projectPath = savingPath;
    // Stored even when the project was replaced meanwhile, since the file itself was written.
    if (outcome && outcome->ok) {
        // Only a folder that took a project is offered again.
        storeLastFile(savingPath);
    } else if (outcome && !destroying) {
        showFileFailure(tr("Could Not Save"), tr("Could not save the project to %1: %2. The project is not saved.")
                                                  .arg(QDir::toNativeSeparators(savingPath), outcome->why));
    }
    // Runs what waited for the save: a new project, an open or a close.
    if (!destroying)
        runAfterSave();
}

void Peld::queueAfterSave(AfterSave action, const QString &path)
{
    // A later request replaces an earlier one: only one follow-up waits at a time.
    afterSave = action;
    afterSavePath = path;
    // A held load result belongs to the open being replaced and is dropped; finishLoad sets
    // heldLoad again right after calling this.
    heldLoad.reset();
    showSaveState();
    showFileButtons();
}

void Peld::withdrawAfterSave()
{
    afterSave = AfterSave::None;
    afterSavePath.clear();
    heldLoad.reset();
    // The saving label changes only while a save runs; without one it is hidden.
    if (saveThread)
        showSaveState();
    showFileButtons();
}

void Peld::showSaveState()
{
    // The label names the file being written and what follows, for example "Saving a…, then
    // opening b".
    const QString name = QFileInfo(savingPath).fileName();
    switch (afterSave) {
    case AfterSave::None:
        savingLabel->setText(tr("Saving %1…").arg(name));
        break;
    case AfterSave::New:
        savingLabel->setText(tr("Saving %1…, then a new project").arg(name));
        break;
    case AfterSave::Open:
        savingLabel->setText(tr("Saving %1…, then opening %2").arg(name, QFileInfo(afterSavePath).fileName()));
        break;
    case AfterSave::Close:
        savingLabel->setText(tr("Saving %1…, then closing").arg(name));
        break;
    }
}

void Peld::runAfterSave()
{
    // The follow-up is taken and cleared before it runs, so a command that queues another, such as
    // clear during a new save, is not erased afterwards.
    const AfterSave action = std::exchange(afterSave, AfterSave::None);
    const QString path = std::exchange(afterSavePath, QString());
    // heldLoad is moved out and then reset, so it is empty whatever the move left in it.
    const std::shared_ptr<LoadOutcome> held = std::move(heldLoad);
    heldLoad.reset();
    showFileButtons();
    switch (action) {
    case AfterSave::None:
        break;
    case AfterSave::New:
        // clear asks about unsaved changes again and may decline.
        clear();
        break;
    case AfterSave::Open:
        // A load that finished during the save is completed from its held result without reading
        // the file again; an open queued before reading starts reading now.
        if (held)
            finishLoad(held, path);
        else
            openProject(path);
        break;
    case AfterSave::Close:
        // close goes through closeEvent again, which now finds no save and asks about discarding.
        close();
        break;
    }
}

void Peld::waitForSave()
{
    if (!saveThread)
        return;
    // Blocks the GUI thread until the write ends. The finished signal that comes later finds
    // saveThread null.
    saveThread->wait();
    onSaveFinished();
}

void Peld::load(const QString &suggestedName)
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open File"), dialogStart(suggestedName), openFileFilter);
    if (path.isEmpty())
        return;
    // Any file without the project extension is taken as audio for the open project.
    if (!path.endsWith(PROJECT_EXTENSION, Qt::CaseInsensitive)) {
        // The sound goes into the open project, which a load under way would replace.
        cancelLoad();
        importAudio(path);
        return;
    }
    openProject(path);
}

void Peld::openProject(const QString &path)
{
    // The open runs after the save through runAfterSave, which calls this method again.
    if (saveThread) {
        queueAfterSave(AfterSave::Open, path);
        return;
    }
    if (!confirmDiscard())
        return;
    // An earlier load and any imports stop, since the imports belong to the project about to be
    // replaced.
    cancelLoad();
    cancelImports();
    startLoad(path);
}

void Peld::startLoad(const QString &path)
{
    loadingPath = path;
    // At least 1, so the percentage never divides by zero; an empty or missing file still shows 0
    // to 100.
    loadingBytes = std::max<qint64>(1, QFileInfo(path).size());
    // The project and revision the load started over; finishLoad compares them to see whether the
    // open project changed while the file was read.
    loadingOver = project;
    loadingOverRevision = project ? project->revision : 0;
    loadState = std::make_shared<ProjectFile::Progress>();
    loadOutcome = std::make_shared<LoadOutcome>();
    // The thread holds its own references to progress and outcome, so cancelLoad can drop this
    // window's while it still runs.
    loadThread = QThread::create([path, state = loadState, outcome = loadOutcome] {
        PeldProjectPtr loaded = ProjectFile::load(path, &outcome->why, state.get());
        // On failure outcome->project stays null, and onLoadFinished reports why.
        if (!loaded)
            return;
        // The list of values changed is shown once the project is opened.
        outcome->adjusted = ProjectFile::adjustToProject(*loaded);
        // The views find their tracks' summaries ready.
        for (const AudioTrackPtr &track : std::as_const(loaded->tracks)) {
            // A cancel between tracks ends the work, and the outcome gets no project.
            if (state->cancel)
                return;
            auto summary = std::make_shared<WaveformSummary>();
            summary->update(*track);
            outcome->summaries.append(summary);
        }
        // Set only after every summary is built, so a project in the outcome always comes with all
        // of them.
        outcome->project = std::move(loaded);
    });
    // Compared with the thread captured here, so the finished signal of a cancelled load, which
    // loadThread no longer holds, is ignored.
    connect(loadThread, &QThread::finished, this, [this, thread = loadThread] {
        if (thread == loadThread)
            onLoadFinished();
    });
    loadProgress->setValue(0);
    // The file name is elided to fit the bar's text.
    setBarText(loadProgress, tr("Opening %1: %p%").arg(barName(loadProgress, QFileInfo(path).fileName())));
    loadProgress->show();
    loadPoll->start();
    showFileButtons();
    loadThread->start();
}

void Peld::updateLoadProgress()
{
    // Percent is bytesRead × 100 / loadingBytes, held within 0..100: 5 MB read of 20 MB shows 25.
    if (loadState)
        loadProgress->setValue(int(std::clamp<qint64>(loadState->bytesRead * 100 / loadingBytes, 0, 100)));
}

void Peld::cancelLoad()
{
    if (!loadThread)
        return;
    // The worker stops at its next chunk and cleans up after itself; nothing waits for it here.
    loadState->cancel = true;
    // The thread deletes itself when it ends; this window no longer holds it.
    connect(loadThread, &QThread::finished, loadThread, &QObject::deleteLater);
    loadThread = nullptr;
    // With the outcome dropped here, a late result is never used.
    loadOutcome.reset();
    loadState.reset();
    loadPoll->stop();
    loadProgress->hide();
    showFileButtons();
}

void Peld::waitForLoad()
{
    if (!loadThread)
        return;
    // Blocks until the load thread ends, then finishes the load as its signal would.
    loadThread->wait();
    onLoadFinished();
}

void Peld::onLoadFinished()
{
    if (!loadThread)
        return;
    loadThread->wait();
    delete loadThread;
    loadThread = nullptr;
    loadPoll->stop();
    loadProgress->hide();
    showFileButtons();
    const std::shared_ptr<LoadOutcome> outcome = std::move(loadOutcome);
    loadState.reset();
    const QString path = loadingPath;
    // Nothing is shown or opened while the window is being destroyed.
    if (!outcome || destroying)
        return;
    // A failed read leaves no project; the reason reaches a dialog and the open project stays.
    if (!outcome->project) {
        showFileFailure(tr("Could Not Open"), tr("Could not open %1: %2.").arg(QDir::toNativeSeparators(path), outcome->why));
        return;
    }
    finishLoad(outcome, path);
}

void Peld::finishLoad(const std::shared_ptr<LoadOutcome> &outcome, const QString &path)
{
    // Work done on the open project while the file was read is asked about once more, after a
    // save under way, which may be what keeps that work.
    const bool changedMeanwhile =
        project && project->tainted && (loadingOver.lock() != project || project->revision != loadingOverRevision);
    // Changed meanwhile means tainted and either another project than the one the load started
    // over, or the same one at a newer revision. A load started at revision 4 with edits that
    // reach 6 asks again; a project already tainted at the start and untouched since is not asked
    // about twice.
    if (changedMeanwhile && saveThread) {
        queueAfterSave(AfterSave::Open, path);
        // The read project is kept, so runAfterSave finishes the open without reading the file
        // again.
        heldLoad = outcome;
        return;
    }
    if (changedMeanwhile && !confirmDiscard())
        return;
    // Summaries pair with tracks by index, and the loop stops at the shorter list.
    for (qsizetype i = 0; i < outcome->summaries.size() && i < outcome->project->tracks.size(); ++i)
        WaveformSummary::adopt(outcome->project->tracks[i], outcome->summaries[i]);
    // setProject frees the previous project on a background thread when nothing else holds it.
    setProject(outcome->project);
    // Set after setProject, which clears projectPath for a different project.
    projectPath = path;
    storeLastFile(path);
    // A non-empty list means adjustToProject changed values from the file; the project opens
    // anyway, and the user is told to save to keep the changes.
    if (!outcome->adjusted.isEmpty()) {
        qWarning().noquote() << "Peld: opened" << path << "with changes:" << outcome->adjusted.join(QLatin1Char(' '));
        showFileFailure(tr("Opened With Changes"),
                        tr("%1 holds values this editor cannot use; they were changed:\n\n%2\n\nSave the project to "
                           "keep the changes.")
                            .arg(QDir::toNativeSeparators(path), outcome->adjusted.join(QLatin1Char('\n'))));
    }
}

void Peld::showFileButtons()
{
    if (loadThread && runningImport) {
        cancelButton->setText(tr("Cancel Opening and Import"));
        cancelButton->setToolTip(tr("Stop opening %1 and importing").arg(QFileInfo(loadingPath).fileName()));
    } else if (loadThread) {
        cancelButton->setText(tr("Cancel Opening"));
        cancelButton->setToolTip(tr("Stop opening %1; the open project stays").arg(QFileInfo(loadingPath).fileName()));
    } else if (runningImport) {
        cancelButton->setText(tr("Cancel Import"));
        cancelButton->setToolTip(tr("Stop importing %1 and the files chosen after it").arg(importingName));
    }
    // Visible while a load or an import runs; the text set above names which.
    cancelButton->setVisible(loadThread || runningImport);

    switch (afterSave) {
    case AfterSave::None:
        break;
    case AfterSave::New:
        withdrawButton->setText(tr("No New Project"));
        withdrawButton->setToolTip(tr("Keep this project after the save; the save goes on"));
        break;
    case AfterSave::Open:
        withdrawButton->setText(tr("Don't Open"));
        withdrawButton->setToolTip(tr("Do not open %1 after the save; the save goes on")
                                       .arg(QFileInfo(afterSavePath).fileName()));
        break;
    case AfterSave::Close:
        withdrawButton->setText(tr("Don't Close"));
        withdrawButton->setToolTip(tr("Keep the window open after the save; the save goes on"));
        break;
    }
    // Visible only while a command waits for the save.
    withdrawButton->setVisible(afterSave != AfterSave::None);
}

bool Peld::projectHasAudio() const
{
    // Counts as having audio when it has length, or while the engine plays or records.
    return project && (project->length() > 0 || (engine && (engine->isPlaying() || engine->isRecording())));
}

void Peld::importAudio(const QString &path)
{
    importQueue.append(path);
    // The running import takes it when it is done.
    if (runningImport) {
        // Only the count in the bar changes; the running loop takes the file when it reaches it.
        showImportProgress();
        return;
    }
    // Imports one file after another; importOne returns only when its file is done. A project
    // change stops the loop, and the rest of the queue is dropped.
    const PeldProjectPtr into = project;
    importsStarted = 0;
    // Checked before each file, so a new or opened project ends the run.
    while (!importQueue.isEmpty() && project == into) {
        const QString next = importQueue.takeFirst();
        // Counts files begun in this run, for the "file n of m" text.
        ++importsStarted;
        if (importOne(next))
            storeLastFile(next);
    }
    // Cleared in case the project changed with files still queued.
    importQueue.clear();
    importsStarted = 0;
}

void Peld::showImportProgress()
{
    // Started plus waiting: the second file begun with one waiting reads "file 2 of 3".
    const int count = importsStarted + int(importQueue.size());
    const QString name = barName(importProgress, importingName);
    setBarText(importProgress, count > 1 ? tr("Importing %1 (file %2 of %3): %p%").arg(name).arg(importsStarted).arg(count)
                                         : tr("Importing %1: %p%").arg(name));
}

void Peld::cancelImports()
{
    importQueue.clear();
    // The running importer stops on its own; the loop in importAudio then finds the queue empty.
    if (runningImport)
        runningImport->cancel();
}

bool Peld::importOne(const QString &path)
{
    const PeldProjectPtr into = project;
    // Lives on this stack frame, and runningImport points at it only until this method returns.
    AudioImporter importer;
    // The first audio of a project sets its rate; later audio is converted to it.
    importer.setTargetRate(projectHasAudio() ? project->timeline.sampleRate : 0);
    runningImport = &importer;
    importingName = QFileInfo(path).fileName();
    importProgress->setValue(0);
    showImportProgress();
    importProgress->show();
    showFileButtons();
    // The importer's progress goes straight to the bar.
    connect(&importer, &AudioImporter::progressChanged, importProgress, &QProgressBar::setValue);
    // While the media backend loads, the bar runs busy and says so.
    connect(&importer, &AudioImporter::pendingChanged, this, [this](bool pending) {
        // A range of 0..0 draws a busy bar while the decoder starts.
        importProgress->setRange(0, pending ? 0 : 100);
        importLabel->setText(tr("Starting the audio decoder for %1").arg(barName(importProgress, importingName)));
        importLabel->setVisible(pending);
        if (!pending)
            showImportProgress();
    });
    QString why;
    // why is captured by reference; the importer and its connections end with this frame.
    connect(&importer, &AudioImporter::errorOccurred, this, [&why](const QString &message) { why = message; });
    // The checks after it allow for the project having changed by the time the import returns.
    const AudioTrackPtr track = importer.importFile(path);
    // Audio that arrived meanwhile sets the rate after all; the rows find the track's summary
    // ready. Both take a while on a long track: not on this thread, which goes on meanwhile.
    const bool ready = track && finishImportedTrack(track, into, importer);
    // Cleared before anything else runs, so cancelImports no longer reaches the importer on this
    // frame.
    runningImport = nullptr;
    importProgress->hide();
    importLabel->hide();
    showFileButtons();
    // A new project while it ran cancelled it; a cancelled import says nothing.
    if (!track && !why.isEmpty() && project == into)
        showFileFailure(tr("Could Not Import"),
                        tr("Could not import %1: %2.").arg(QDir::toNativeSeparators(path), why));
    if (!ready || !project || project != into)
        return false;
    // The first audio of a project sets the timeline's rate to its own.
    if (!projectHasAudio())
        project->timeline.sampleRate = track->sampleRate;
    project->insertTrack(track);
    // Only a project that was never saved or opened, and has no earlier import, takes this name
    // for saveProposal.
    if (projectPath.isEmpty() && firstImport.isEmpty())
        firstImport = QFileInfo(path).completeBaseName();
    rebuildTrackWidgets();
    // Each import zooms out to show the whole project.
    zoomToFit();
    updatePositionDisplay();
    return true;
}

bool Peld::finishImportedTrack(const AudioTrackPtr &track, const PeldProjectPtr &into, const AudioImporter &importer)
{
    for (;;) {
        // Gives up when cancelled or when the project was replaced.
        if (importer.wasCancelled() || !project || project != into)
            return false;
        // The rate to convert to: the project's when it has audio, else the track's own, which
        // leaves the track as it is.
        const int rate = projectHasAudio() ? project->timeline.sampleRate : track->sampleRate;
        auto summary = std::make_shared<WaveformSummary>();
        // A local event loop keeps the window responsive while the worker resamples and builds the
        // summary, and it quits when the worker finishes.
        QEventLoop waiting;
        QThread *worker = QThread::create([track, summary, rate] {
            if (track->sampleRate != rate)
                Resampler::resampleTrack(*track, rate);
            summary->update(*track);
        });
        connect(worker, &QThread::finished, &waiting, &QEventLoop::quit);
        worker->start(QThread::LowPriority);
        waiting.exec();
        // Makes sure the thread has ended before it is deleted.
        worker->wait();
        delete worker;
        if (importer.wasCancelled() || !project || project != into)
            return false;
        // Audio may have arrived at another rate while this ran: once more, at that rate.
        if (!projectHasAudio() || track->sampleRate == project->timeline.sampleRate) {
            // Example: a track converted to 48000 Hz while a recording gave the project 44100 Hz
            // loops once more and converts to 44100; only a matching rate adopts the summary.
            WaveformSummary::adopt(track, summary);
            return true;
        }
    }
}

void Peld::showFileFailure(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box.exec();
}

void Peld::togglePlayStop(bool play)
{
    if (!project)
        return;
    TimelineState &t = project->timeline;
    if (play) {
        // Shift held at the press, by Shift+Space or Shift-click, plays a loop: over the
        // selection, or from the cursor to the end of the project.
        if (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) {
            if (t.hasSelection()) {
                t.loopStart = t.selectionLow();
                t.loopEnd = t.selectionHigh();
            } else {
                t.loopStart = t.cursor.position;
                t.loopEnd = project->length();
            }
            // An empty range, such as a cursor at the end, turns looping off, and playback goes on
            // without a loop.
            t.looping = t.loopStart < t.loopEnd;
            // A cursor left inside the loop by a pause continues from there.
            if (t.looping && (t.cursor.position < t.loopStart || t.cursor.position >= t.loopEnd))
                t.cursor.position = t.loopStart;
        } else {
            // Without Shift, any earlier loop is dropped.
            t.looping = false;
            t.loopStart = 0;
            t.loopEnd = 0;
            // Likewise a cursor left inside the selection.
            if (t.hasSelection()
                && (t.cursor.position < t.selectionLow() || t.cursor.position >= t.selectionHigh()))
                t.cursor.position = t.selectionLow();
        }
    }
    bool started = true;
    QString problem;
    // Unchecking while a start is pending cancels the start instead of pausing.
    if (engine && !play && engine->isPlayStarting()) {
        // Pressed again while the start is pending: cancels it.
        engine->stopPlayback();
    } else if (engine && play != engine->isPlaying()) {
        // Reached only when the request differs from the engine's state, so unchecking after
        // playback stopped by itself leaves the engine alone.
        if (play) {
            // Answered by playbackStarted or startFailed; the button reads "Starting…" meanwhile.
            started = engine->startPlayback();
            // The problem is read at once, while it still describes this failed start.
            if (!started)
                problem = engine->deviceProblem();
        } else {
            // A pause: the next start continues where it was heard.
            engine->pausePlayback();
        }
    }
    // A start that failed at once unchecks the button without running this method again.
    if (play && !started)
        releaseButton(ui->pushButtonPlayStop);
    // The icon follows the engine rather than the button: a pending start keeps the play icon
    // until playbackStarted.
    setPlayIcon(engine && engine->isPlaying());
    updateRefreshTimer();
    updatePositionDisplay();
    // Shows a dialog only when there is a problem to tell.
    showDeviceProblem(problem);
}

void Peld::toggleRecord(bool record)
{
    if (!project)
        return;
    // Remembers where recording began, so the cursor goes back there when recording stops.
    if (record)
        recordStartCursor = project->timeline.cursor.position;
    // Acts when the wish differs from the engine or a start is still pending.
    if (engine && (record != engine->isRecording() || engine->isRecordStarting())) {
        if (!record) {
            // Also cancels a pending start.
            engine->stopRecording();
            // Back to where recording began, whatever the take's length moved the cursor to.
            project->timeline.cursor.position = recordStartCursor;
            updatePositionDisplay();
            updateTrackViews();
            updateRefreshTimer();
            return;
        }
        // A start refused at once releases the button quietly and shows why.
        if (!engine->startRecording()) {
            releaseButton(ui->pushButtonRecord);
            updateRefreshTimer();
            showDeviceProblem(engine->deviceProblem());
            return;
        }
    } else if (!record) {
        // Releasing with nothing recording still brings the cursor back.
        project->timeline.cursor.position = recordStartCursor;
        updatePositionDisplay();
        updateTrackViews();
    }
    updateRefreshTimer();
}

void Peld::updateRefreshTimer()
{
    if (engine && (engine->isPlaying() || engine->isRecording())) {
        if (!refreshTimer->isActive())
            refreshTimer->start();
    } else if (refreshTimer->isActive()) {
        // One last update after stopping shows the final position.
        refreshTimer->stop();
        updatePositionDisplay();
        updateTrackViews();
    }
}

void Peld::goToStart()
{
    if (project)
        project->timeline.cursor.position = 0;
    updatePositionDisplay();
    updateTrackViews();
}

void Peld::goToEnd()
{
    if (project)
        project->timeline.cursor.position = project->length();
    updatePositionDisplay();
    updateTrackViews();
}

void Peld::addTrack()
{
    if (!project)
        return;
    project->addTrack(QString(), 2);
    rebuildTrackWidgets();
}

void Peld::removeTrack(int index)
{
    if (!project)
        return;
    const int count = int(project->tracks.size());
    // A negative index means the last track; with no tracks that is -1 and nothing is removed.
    if (index < 0)
        index = count - 1;
    if (index < 0 || index >= count)
        return;
    // Indices in project->tracks and trackWidgets match, since the rows are built in track order.
    project->tracks.removeAt(index);
    // The markers, the selection and the loop come back within the shorter project, as a
    // project read from a file does.
    ProjectFile::adjustToProject(*project);
    // Marked as a change to save.
    project->markTainted(QStringLiteral("removeTrack"));
    updatePositionDisplay();
    // The row after the removed one takes its place as the current row; after the last, the new
    // last row is current.
    if (currentIndex > index)
        --currentIndex;
    else if (currentIndex == index && index == count - 1)
        currentIndex = -1;
    // For example, with four rows and current row 3, removing row 1 makes row 2 current, the same
    // row; removing the current last row leaves -1, so currentRow picks the new last one.
    rebuildTrackWidgets();
}

void Peld::removeCurrentTrack()
{
    // The current row's index in trackWidgets is its track's index.
    removeTrack(trackWidgets.isEmpty() ? -1 : int(trackWidgets.indexOf(currentRow())));
}

void Peld::toggleMuteOfCurrentTrack()
{
    // Clicks the header button as the mouse would, so the header's own handling and the taint
    // connection run.
    if (TrackWidget *row = currentRow())
        row->header->muteButton->click();
}

void Peld::toggleSoloOfCurrentTrack()
{
    if (TrackWidget *row = currentRow())
        row->header->soloButton->click();
}

void Peld::renameCurrentTrack()
{
    if (TrackWidget *row = currentRow()) {
        // Scrolls the row into view first, so its rename editor can be seen.
        trackArea->ensureWidgetVisible(row);
        row->header->startRename();
    }
}

void Peld::zoomToFit()
{
    if (!project || trackWidgets.isEmpty())
        return;
    // At least one frame wide, so an empty project still gets a valid range.
    trackWidgets.first()->view->setViewRange(0, std::max<qint64>(project->length(), 1));
}

void Peld::zoomBy(double factor)
{
    if (!project || trackWidgets.isEmpty())
        return;
    WaveformView *view = trackWidgets.first()->view;
    const qint64 start = view->viewStart();
    const qint64 span = view->viewEnd() - start;
    // A view with no width is left alone.
    if (span < 1)
        return;
    // Around the cursor while it is in view, else around the middle.
    const qint64 cursor = project->timeline.cursor.position;
    // While the cursor is in view it keeps the same fraction of the width: a cursor a quarter in
    // stays a quarter in. Otherwise the middle frame stays in the middle.
    if (cursor >= start && cursor <= start + span)
        view->zoomAround(factor, cursor, double(cursor - start) / double(span));
    else
        view->zoomAround(factor, start + span / 2, 0.5);
}

void Peld::zoomIn()
{
    // Zooming out passes the inverse of this factor, so one step in and one out cancel.
    zoomBy(zoomStep);
}

void Peld::zoomOut()
{
    zoomBy(1.0 / zoomStep);
}

void Peld::zoomToSelection()
{
    if (!project || trackWidgets.isEmpty() || !project->timeline.hasSelection())
        return;
    const qint64 low = project->timeline.selectionLow();
    // At least WaveformView::minimumSpan frames wide, so a tiny selection still gives a valid
    // view.
    const qint64 high = std::max(project->timeline.selectionHigh(), low + WaveformView::minimumSpan);
    trackWidgets.first()->view->setViewRange(low, high);
}

void Peld::toggleFullscreen(bool checked)
{
    if (checked)
        showFullScreen();
    else
        showNormal();
    // The choice is stored only when settings have a store behind them.
    if (settings && settings->store())
        settings->setCustomSettingBool(fullScreenKey, checked);
}

void Peld::triggerKeyboardHelp()
{
    // Created once and then kept; it has no parent, so closeEvent closes it explicitly.
    if (!helpWindow) {
        helpWindow = QSharedPointer<ShortcutHelpWidget>(new ShortcutHelpWidget());
        helpWindow->setShortcuts(*shortcuts, holdShortcutRegistry());
    }
    helpWindow->showForContext(globalShortcutContext);
}

void Peld::updatePositionDisplay()
{
    if (!project)
        return;
    const TimelineState &t = project->timeline;
    // While playing, the play position is shown; otherwise the cursor.
    ui->labelPosition->setText(t.formatTime(t.playing ? t.play.position : t.cursor.position));
}

void Peld::updateTrackViews()
{
    for (TrackWidget *row : std::as_const(trackWidgets))
        row->view->update();
}

void Peld::keyPressEvent(QKeyEvent *event)
{
    // The Space shortcut does not match Shift+Space, so it is handled here; togglePlayStop then
    // sees Shift held and plays a loop.
    if (event->key() == Qt::Key_Space && (event->modifiers() & Qt::ShiftModifier)) {
        ui->pushButtonPlayStop->toggle();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Peld::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        // On the filtered buttons a Shift+Space press toggles playback, and both press and release
        // are swallowed so the focused button never clicks.
        if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::ShiftModifier)) {
            if (event->type() == QEvent::KeyPress)
                keyPressEvent(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Peld::closeEvent(QCloseEvent *event)
{
    // The window closes once the save under way has ended (or asks then).
    if (saveThread) {
        // The close is refused for now and comes back through runAfterSave once the save has
        // ended.
        queueAfterSave(AfterSave::Close);
        event->ignore();
        return;
    }
    // Declining to discard keeps the window open.
    if (!confirmDiscard()) {
        event->ignore();
        return;
    }
    cancelLoad();
    cancelImports();
    // The help window has no parent: the program ends with this window, not with the last one.
    if (helpWindow)
        helpWindow->close();
    // The base class accepts the event, and the window closes.
    QWidget::closeEvent(event);
}

void Peld::onViewRangeChanged(qint64 start, qint64 end)
{
    for (TrackWidget *row : std::as_const(trackWidgets)) {
        // Signals are blocked per row, so setting its range does not send viewRangeChanged back
        // here; the earlier blocked state is restored afterwards.
        const bool blocked = row->view->blockSignals(true);
        row->view->setViewRange(start, end);
        row->view->blockSignals(blocked);
    }
    updateTimeScrollBar();
}

void Peld::onCursorMoved(qint64 frame)
{
    if (!project)
        return;
    project->timeline.cursor.position = frame;
    updatePositionDisplay();
    updateTrackViews();
}

void Peld::onDeviceLost(const QString &what)
{
    // "input" releases the record button and anything else the play button; releasing runs its
    // toggled handler, which stops that part of the engine.
    if (what == QLatin1String("input"))
        ui->pushButtonRecord->setChecked(false);
    else
        ui->pushButtonPlayStop->setChecked(false);
    updateRefreshTimer();
}

void Peld::showDeviceNotice(const QString &text)
{
    if (text.isEmpty()) {
        // The device is back: the stand-in's notice goes.
        deviceNoticeTimer->stop();
        deviceNotice->hide();
        return;
    }
    // Each notice restarts the 10-second timer, so the newest one stays its full time.
    deviceNotice->setText(text);
    deviceNotice->show();
    deviceNoticeTimer->start();
}

void Peld::showDeviceProblem(const QString &text)
{
    // Empty text means nothing went wrong, and no dialog is shown.
    if (text.isEmpty())
        return;
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(tr("Audio device"));
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void Peld::onStopClicked()
{
    if (project) {
        // The engine is stopped before the button is released, so togglePlayStop then finds it
        // stopped and does not pause it as well.
        if (engine && engine->isPlaying())
            engine->stopPlayback();
        setPlayIcon(false);
        updateRefreshTimer();
        updatePositionDisplay();
    }
    // Unchecking here also returns a pending start's button to its idle state.
    ui->pushButtonPlayStop->setChecked(false);
    // Stop ends a recording as well: the record button's release stops it.
    ui->pushButtonRecord->setChecked(false);
}

void Peld::showStartsPending()
{
    const auto show = [this](QPushButton *button, bool pending, const QString &toolTip) {
        // A button with text is already marked pending; an unchanged state returns early.
        if (pending == !button->text().isEmpty())
            return;
        button->setText(pending ? tr("Starting…") : QString());
        button->setToolTip(pending ? tr("Starting… (press again to cancel)") : toolTip);
        const int height = button->height();
        // A pending button widens to fit "Starting…"; once idle it is square again at its own
        // height.
        button->setFixedSize(pending ? std::max(height, button->sizeHint().width()) : height, height);
    };
    show(ui->pushButtonPlayStop, engine && engine->isPlayStarting(), tr("Play / Stop (Space, Shift+Space = loop)"));
    show(ui->pushButtonRecord, engine && engine->isRecordStarting(), tr("Record"));
}

void Peld::setPlayIcon(bool pause)
{
    // Remembered, so refreshTransportIcons draws the same icon again after a palette change.
    playShowsPause = pause;
    ui->pushButtonPlayStop->setIcon(transportIcon(pause ? pauseIcon : playIcon));
}

QIcon Peld::transportIcon(const QString &path) const
{
    const QColor colour = ui->pushButtonPlayStop->palette().color(QPalette::Active, QPalette::ButtonText);
    const QIcon source(path);
    QIcon icon;
    // Drawn at 1, 2 and 3 times 24 pixels, so screens of higher density get a sharp pixmap.
    for (int scale : {1, 2, 3}) {
        const QSize size = QSize(24, 24) * scale;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        source.paint(&painter, image.rect());
        // Keep the shape, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void Peld::refreshTransportIcons()
{
    ui->pushButtonGoStart->setIcon(transportIcon(previousIcon));
    ui->pushButtonStop->setIcon(transportIcon(stopIcon));
    ui->pushButtonGoEnd->setIcon(transportIcon(nextIcon));
    setPlayIcon(playShowsPause);
}

void Peld::changeEvent(QEvent *event)
{
    // ui is null during destruction; otherwise a palette or style change recolours the icons.
    if (ui && ui->pushButtonPlayStop
        && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        refreshTransportIcons();
    QWidget::changeEvent(event);
}

void Peld::onRefresh()
{
    if (project && engine && engine->isRecording() && !trackWidgets.isEmpty()) {
        if (const AudioTrackPtr target = engine->recordTarget()) {
            TimelineState &t = project->timeline;
            // While recording, the cursor follows the end of the take, and the rows learn the
            // longer length.
            const qint64 n = target->length();
            t.cursor.position = n;
            updateProjectLength();
            // When the end leaves the view, the view jumps so the end sits a tenth of the span in:
            // a 441000-frame span with the end at 1,000,000 starts at 955,900.
            if (n < t.viewStart || n > t.viewEnd) {
                qint64 span = t.viewEnd - t.viewStart;
                // A view narrower than one second widens to ten seconds while following.
                if (span < t.sampleRate)
                    span = qint64(10) * t.sampleRate;
                const qint64 start = std::max<qint64>(0, n - qint64(double(span) * 0.1));
                trackWidgets.first()->view->setViewRange(start, start + span);
            }
            updateTimeScrollBar();
        }
    }
    updatePositionDisplay();
    updateTrackViews();
}

void Peld::onMonitor(const QList<float> &left, const QList<float> &right)
{
    if (scope) {
        // The left block goes to channel 0 and the right to channel 1; each widget is fed only if
        // it exists.
        scope->pushSamples(0, left.constData(), int(left.size()));
        scope->pushSamples(1, right.constData(), int(right.size()));
    }
    if (stereoView)
        stereoView->pushSamples(left, right);
}
