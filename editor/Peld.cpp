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
#include "editor/WaveformView.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

const QString Peld::lastFileKey = QStringLiteral("peld/lastFileDir");
const QString Peld::fullScreenKey = QStringLiteral("peld/fullScreen");

namespace {

const QString playIcon = QStringLiteral(":/icons/media/play.svg");
const QString pauseIcon = QStringLiteral(":/icons/media/pause.svg");

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

} // namespace

Peld::Peld(QWidget *parent) : QWidget(parent), ui(new Ui_Peld)
{
    project = createProject(44100);
    ui->setupUi(this);

    const QPair<QSize, QSize> sizes(QSize(24, 24), QSize(30, 30));
    setupButton(sizes, ui->pushButtonLoad, QStringLiteral(":/icons/app/load.svg"), tr("Open project"));
    setupButton(sizes, ui->pushButtonSave, QStringLiteral(":/icons/app/save.svg"), tr("Save project"));
    setupButton(sizes, ui->pushButtonClear, QStringLiteral(":/icons/app/clear.svg"), tr("New project"));
    setupButton(sizes, ui->pushButtonGoStart, QStringLiteral(":/icons/media/previous.svg"), tr("Go to start"));
    setupButton(sizes, ui->pushButtonPlayStop, playIcon, tr("Play / Stop (Space, Shift+Space = loop)"));
    setupButton(sizes, ui->pushButtonStop, QStringLiteral(":/icons/media/stop.svg"), tr("Stop"));
    setupButton(sizes, ui->pushButtonRecord, QStringLiteral(":/icons/media/record.svg"), tr("Record"));
    setupButton(sizes, ui->pushButtonGoEnd, QStringLiteral(":/icons/media/next.svg"), tr("Go to end"));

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
    importProgress = makeProgress(QStringLiteral("progressImport"));
    importProgress->setRange(0, 100);
    saveProgress = makeProgress(QStringLiteral("progressSave"));
    saveProgress->setRange(0, 0); // the write tells no progress: a busy bar

    QScrollArea *toolbar = moveIntoScrollingToolbar(ui->toolbarLayout);
    toolbar->setObjectName(QStringLiteral("scrollAreaToolbar"));
    ui->verticalLayout->insertWidget(0, toolbar);
    // A focused toolbar button would take Shift+Space as a click of its own.
    for (QAbstractButton *button : toolbar->widget()->findChildren<QAbstractButton *>())
        button->installEventFilter(this);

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

    connect(ui->pushButtonLoad, &QPushButton::clicked, this, [this] { load(); });
    connect(ui->pushButtonSave, &QPushButton::clicked, this, [this] { save(); });
    connect(ui->pushButtonClear, &QPushButton::clicked, this, [this] { clear(); });
    connect(ui->pushButtonPlayStop, &QPushButton::toggled, this, &Peld::togglePlayStop);
    connect(ui->pushButtonStop, &QPushButton::clicked, this, &Peld::onStopClicked);
    connect(ui->pushButtonRecord, &QPushButton::toggled, this, &Peld::toggleRecord);
    connect(ui->pushButtonGoStart, &QPushButton::clicked, this, &Peld::goToStart);
    connect(ui->pushButtonGoEnd, &QPushButton::clicked, this, &Peld::goToEnd);

    engine = std::make_shared<PeldEngine>();
    connect(engine.get(), &PeldEngine::positionChanged, this, [this] {
        updatePositionDisplay();
        updateTrackViews();
    });
    connect(engine.get(), &PeldEngine::playbackStopped, this,
            [this] { ui->pushButtonPlayStop->setChecked(false); });
    connect(engine.get(), &PeldEngine::structureChanged, this, &Peld::rebuildTrackWidgets);
    connect(engine.get(), &PeldEngine::deviceLost, this, &Peld::onDeviceLost);

    refreshTimer = new QTimer(this);
    refreshTimer->setInterval(33);
    connect(refreshTimer, &QTimer::timeout, this, &Peld::onRefresh);
    connect(engine.get(), &PeldEngine::monitor, this, &Peld::onMonitor);

    shortcuts = std::make_shared<QList<ShortcutEntry>>();
    buildShortcutTable(*shortcuts);

    auto shortcut = [this](const QKeySequence &key, auto slot) {
        auto *s = new QShortcut(key, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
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

    setProject(project);
}

Peld::~Peld()
{
    if (runningImport)
        runningImport->cancel();
    waitForSave();
    // The engine stops when released below; nothing it reports may reach the deleted form.
    if (engine)
        engine->disconnect(this);
    delete ui;
    ui = nullptr;
    trackWidgets.clear();
    helpWindow.reset();
    shortcuts.reset();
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
    if (settings && settings->store())
        return settings->getCustomSetting(lastFileKey, desktopFolder());
    return desktopFolder();
}

void Peld::setProject(const PeldProjectPtr &newProject)
{
    // A running import belongs to the project it started in.
    if (runningImport && newProject != project)
        runningImport->cancel();
    project = newProject;
    if (engine)
        engine->setProject(project);
    releaseIdleTransport();
    rebuildTrackWidgets();
    updatePositionDisplay();
}

void Peld::releaseButton(QAbstractButton *button)
{
    // Released without running its command again: nothing is running that it could stop.
    const QSignalBlocker blocker(button);
    button->setChecked(false);
}

void Peld::releaseIdleTransport()
{
    if (ui->pushButtonPlayStop->isChecked() && !(engine && engine->isPlaying())) {
        releaseButton(ui->pushButtonPlayStop);
        ui->pushButtonPlayStop->setIcon(QIcon(playIcon));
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
    for (TrackWidget *row : std::as_const(trackWidgets)) {
        row->setParent(nullptr);
        row->deleteLater();
    }
    trackWidgets.clear();
    if (project) {
        for (const AudioTrackPtr &track : std::as_const(project->tracks)) {
            auto *row = new TrackWidget();
            row->setTrack(track);
            row->view->setTimelineState(&project->timeline);
            row->view->update();
            ui->trackSplitter->addWidget(row);
            connect(row, &TrackWidget::viewRangeChanged, this, &Peld::onViewRangeChanged);
            connect(row, &TrackWidget::cursorMoved, this, &Peld::onCursorMoved);
            connect(row, &TrackWidget::selectionChanged, this, [this] { updateTrackViews(); });
            row->header->muteButton->installEventFilter(this);
            row->header->soloButton->installEventFilter(this);
            trackWidgets.append(row);
        }
    }
    for (int i = 0; i < ui->trackSplitter->count(); ++i)
        ui->trackSplitter->setStretchFactor(i, 1);
    if (project && project->timeline.viewEnd <= project->timeline.viewStart)
        zoomToFit();
    else
        updateTrackViews();
}

bool Peld::confirmDiscard()
{
    // A save under way may be what leaves nothing unsaved.
    waitForSave();
    if (!project || !project->tainted)
        return true;
    QMessageBox box;
    box.setWindowTitle(tr("Unsaved Changes"));
    box.setText(tr("The project has unsaved changes. Discard them?"));
    QPushButton *discard = box.addButton(tr("&Discard"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(tr("&Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == discard;
}

bool Peld::clear()
{
    if (!confirmDiscard())
        return false;
    setProject(createProject(44100));
    return true;
}

QString Peld::dialogStart(const QString &suggestedName) const
{
    const QString last = lastDirectory();
    const QFileInfo info(last);
    QString directory;
    QString name;
    if (info.isDir()) {
        // A folder (the desktop by default) is where the dialog starts, not a name to offer.
        directory = info.absoluteFilePath();
    } else {
        directory = info.absolutePath();
        name = info.fileName();
    }
    if (!suggestedName.isEmpty())
        name = suggestedName;
    return name.isEmpty() ? directory : QDir(directory).filePath(name);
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
    const QString chosen =
        QFileDialog::getSaveFileName(this, tr("Save Project"), dialogStart(suggestedName), projectFileFilter);
    if (chosen.isEmpty())
        return;
    QString path = chosen;
    if (!path.endsWith(PROJECT_EXTENSION, Qt::CaseInsensitive))
        path += PROJECT_EXTENSION;
    bool write = true;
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
        write = box.clickedButton() == replace;
    }
    if (write)
        startSave(path);
    storeLastFile(path);
}

void Peld::startSave(const QString &path)
{
    if (!project)
        return;
    savingProject = project;
    savingRevision = project->revision;
    savingPath = path;
    saveOutcome = std::make_shared<SaveOutcome>();
    // Tracks share their samples with the snapshot: nothing is copied here, and the playback
    // this thread feeds never waits for the disk.
    saveThread = QThread::create([snapshot = project->snapshot(), path, outcome = saveOutcome] {
        outcome->ok = ProjectFile::save(path, snapshot);
    });
    // A save that waitForSave already finished must not end a later one.
    connect(saveThread, &QThread::finished, this, [this, generation = ++saveGeneration] {
        if (generation == saveGeneration)
            onSaveFinished();
    });
    saveProgress->setFormat(tr("Saving %1…").arg(QFileInfo(path).fileName()));
    saveProgress->show();
    ui->pushButtonSave->setEnabled(false);
    saveThread->start();
}

void Peld::onSaveFinished()
{
    if (!saveThread)
        return;
    saveThread->wait();
    delete saveThread;
    saveThread = nullptr;
    saveProgress->hide();
    ui->pushButtonSave->setEnabled(true);
    // Saved is only what nothing has changed since the snapshot.
    const PeldProjectPtr saved = savingProject.lock();
    if (saveOutcome && saveOutcome->ok && saved && saved == project && project->revision == savingRevision)
        project->unTaint(QStringLiteral("savePeldProject"));
    saveOutcome.reset();
}

void Peld::waitForSave()
{
    if (!saveThread)
        return;
    saveThread->wait();
    onSaveFinished();
}

void Peld::load(const QString &suggestedName)
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open File"), dialogStart(suggestedName), openFileFilter);
    if (path.isEmpty())
        return;
    storeLastFile(path);
    if (!path.endsWith(PROJECT_EXTENSION, Qt::CaseInsensitive)) {
        importAudio(path);
        return;
    }
    if (!clear())
        return;
    // A refused file leaves the empty project that clear installed.
    if (PeldProjectPtr loaded = ProjectFile::load(path))
        setProject(loaded);
}

bool Peld::projectHasAudio() const
{
    return project && (project->length() > 0 || (engine && (engine->isPlaying() || engine->isRecording())));
}

void Peld::importAudio(const QString &path)
{
    // One import at a time: the running one shows its progress and can be cancelled.
    if (runningImport) {
        qWarning() << "Peld: an import is running, not importing" << path;
        return;
    }
    const PeldProjectPtr into = project;
    AudioImporter importer;
    // The first audio of a project sets its rate; later audio is converted to it.
    importer.setTargetRate(projectHasAudio() ? project->timeline.sampleRate : 0);
    runningImport = &importer;
    importProgress->setValue(0);
    importProgress->setFormat(tr("Importing %1: %p%").arg(QFileInfo(path).fileName()));
    importProgress->show();
    connect(&importer, &AudioImporter::progressChanged, importProgress, &QProgressBar::setValue);
    const AudioTrackPtr track = importer.importFile(path);
    runningImport = nullptr;
    importProgress->hide();
    // A new project while it ran cancelled it.
    if (!track || !project || project != into)
        return;
    if (!projectHasAudio())
        project->timeline.sampleRate = track->sampleRate;
    else if (track->sampleRate != project->timeline.sampleRate)
        Resampler::resampleTrack(*track, project->timeline.sampleRate); // audio arrived meanwhile
    project->insertTrack(track);
    rebuildTrackWidgets();
    zoomToFit();
    updatePositionDisplay();
}

void Peld::togglePlayStop(bool play)
{
    if (!project)
        return;
    TimelineState &t = project->timeline;
    if (play) {
        if (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) {
            if (t.hasSelection()) {
                t.loopStart = t.selectionLow();
                t.loopEnd = t.selectionHigh();
            } else {
                t.loopStart = t.cursor.position;
                t.loopEnd = project->length();
            }
            t.looping = t.loopStart < t.loopEnd;
            // A cursor left inside the loop by a pause continues from there.
            if (t.looping && (t.cursor.position < t.loopStart || t.cursor.position >= t.loopEnd))
                t.cursor.position = t.loopStart;
        } else {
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
    if (engine && play != engine->isPlaying()) {
        if (play) {
            engine->startPlayback();
            started = engine->isPlaying();
        } else {
            // A pause: the next start continues where it was heard.
            engine->pausePlayback();
        }
    }
    if (play && !started)
        releaseButton(ui->pushButtonPlayStop);
    ui->pushButtonPlayStop->setIcon(QIcon(play && started ? pauseIcon : playIcon));
    updateRefreshTimer();
    updatePositionDisplay();
}

void Peld::toggleRecord(bool record)
{
    if (!project)
        return;
    if (record)
        recordStartCursor = project->timeline.cursor.position;
    if (engine && record != engine->isRecording()) {
        if (!record) {
            engine->stopRecording();
            project->timeline.cursor.position = recordStartCursor;
            updatePositionDisplay();
            updateTrackViews();
            updateRefreshTimer();
            return;
        }
        engine->startRecording();
        if (!engine->isRecording())
            releaseButton(ui->pushButtonRecord);
    } else if (!record) {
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
    if (index < 0)
        index = count - 1;
    if (index < 0 || index >= count)
        return;
    project->tracks.removeAt(index);
    project->markTainted(QStringLiteral("removeTrack"));
    rebuildTrackWidgets();
}

void Peld::zoomToFit()
{
    if (!project || trackWidgets.isEmpty())
        return;
    trackWidgets.first()->view->setViewRange(0, std::max<qint64>(project->length(), 1));
}

void Peld::toggleFullscreen(bool checked)
{
    if (checked)
        showFullScreen();
    else
        showNormal();
    if (settings && settings->store())
        settings->setCustomSettingBool(fullScreenKey, checked);
}

void Peld::triggerKeyboardHelp()
{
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
    ui->labelPosition->setText(t.formatTime(t.playing ? t.play.position : t.cursor.position));
}

void Peld::updateTrackViews()
{
    for (TrackWidget *row : std::as_const(trackWidgets))
        row->view->update();
}

void Peld::keyPressEvent(QKeyEvent *event)
{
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
    if (!confirmDiscard()) {
        event->ignore();
        return;
    }
    if (runningImport)
        runningImport->cancel();
    QWidget::closeEvent(event);
}

void Peld::onViewRangeChanged(qint64 start, qint64 end)
{
    for (TrackWidget *row : std::as_const(trackWidgets)) {
        const bool blocked = row->view->blockSignals(true);
        row->view->setViewRange(start, end);
        row->view->blockSignals(blocked);
    }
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
    if (what == QLatin1String("input"))
        ui->pushButtonRecord->setChecked(false);
    else
        ui->pushButtonPlayStop->setChecked(false);
    updateRefreshTimer();
}

void Peld::onStopClicked()
{
    if (project) {
        if (engine && engine->isPlaying())
            engine->stopPlayback();
        ui->pushButtonPlayStop->setIcon(QIcon(playIcon));
        updateRefreshTimer();
        updatePositionDisplay();
    }
    ui->pushButtonPlayStop->setChecked(false);
}

void Peld::onRefresh()
{
    if (project && engine && engine->isRecording() && !trackWidgets.isEmpty()) {
        if (const AudioTrackPtr target = engine->recordTarget()) {
            TimelineState &t = project->timeline;
            const qint64 n = target->length();
            t.cursor.position = n;
            if (n < t.viewStart || n > t.viewEnd) {
                qint64 span = t.viewEnd - t.viewStart;
                if (span < t.sampleRate)
                    span = qint64(10) * t.sampleRate;
                const qint64 start = std::max<qint64>(0, n - qint64(double(span) * 0.1));
                trackWidgets.first()->view->setViewRange(start, start + span);
            }
        }
    }
    updatePositionDisplay();
    updateTrackViews();
}

void Peld::onMonitor(const QList<float> &left, const QList<float> &right)
{
    if (scope) {
        scope->pushSamples(0, left.constData(), int(left.size()));
        scope->pushSamples(1, right.constData(), int(right.size()));
    }
    if (stereoView)
        stereoView->pushSamples(left, right);
}
