#pragma once

#include "editor/PeldProject.h"
#include "editor/ProjectFile.h"

#include <QList>
#include <QSharedPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class AudioImporter;
class PeldEngine;
class QLabel;
class QAbstractButton;
class QPushButton;
class QProgressBar;
class QThread;
class QScrollArea;
class QScrollBar;
class Settings;
class ShortcutHelpWidget;
class StereoSeparationWidget;
class TrackWidget;
class Ui_Peld;
class WaveformSummary;
class UnifiedAudioScope;
struct ShortcutEntry;

// The editor's main window: toolbar with the position display, scope and stereo strip, and one
// row per track of the project. Owns the project and the engine; every command and handler runs
// on the main thread.
class Peld : public QWidget {
    Q_OBJECT
public:
    static const QString lastFileKey;
    static const QString fullScreenKey;

    explicit Peld(QWidget *parent = nullptr);
    ~Peld() override;

    void setSettings(const QSharedPointer<Settings> &store);
    QSharedPointer<Settings> settingsStore() const { return settings; }
    QString lastDirectory() const;
    void setProject(const PeldProjectPtr &project);
    void rebuildTrackWidgets();
    void updateRefreshTimer();

    PeldProjectPtr currentProject() const { return project; }
    PeldEngine *audioEngine() const { return engine.get(); }
    Ui_Peld *form() const { return ui; }
    const QList<TrackWidget *> &rows() const { return trackWidgets; }
    ShortcutHelpWidget *keyboardHelp() const { return helpWindow.data(); }
    const QList<ShortcutEntry> &shortcutTable() const { return *shortcuts; }
    UnifiedAudioScope *audioScope() const { return scope; }
    StereoSeparationWidget *stereoStrip() const { return stereoView; }
    bool isRefreshing() const { return refreshTimer->isActive(); }
    // The toolbar's progress of a running import and of a running save (hidden while idle).
    QProgressBar *importProgressBar() const { return importProgress; }
    QProgressBar *saveProgressBar() const { return saveProgress; }
    bool isImporting() const { return runningImport != nullptr; }
    bool isSaving() const { return saveThread != nullptr; }
    // Waits until a running save has ended and its outcome is shown (and runs what waited for it).
    void waitForSave();
    // New, Open and Close asked for while a save runs wait for its end; the busy bar says which.
    enum class AfterSave { None, New, Open, Close };
    AfterSave waitingForSave() const { return afterSave; }
    // Reads a project file on a worker, showing its progress with a Cancel button; the open
    // project stays until the new one has been read whole. Asks about unsaved changes first.
    void openProject(const QString &path);
    bool isLoading() const { return loadThread != nullptr; }
    // Waits until a running load has ended and its outcome is shown.
    void waitForLoad();
    QProgressBar *loadProgressBar() const { return loadProgress; }
    // Cancels a running load or import (and the imports waiting for it), as its text says;
    // hidden while idle.
    QPushButton *cancelFileButton() const { return cancelButton; }
    // Withdraws the New, Open or Close that waits for the save, as its text says; hidden while
    // nothing waits.
    QPushButton *withdrawWaitingButton() const { return withdrawButton; }
    // Says beside the busy bar that the import waits for the audio decoder; hidden otherwise.
    QLabel *importWaitLabel() const { return importLabel; }
    // The text of a running save ("Saving <name>…"), beside its busy bar.
    QLabel *saveLabel() const { return savingLabel; }
    // Audio files chosen while an import runs, imported after it in order.
    const QStringList &queuedImports() const { return importQueue; }
    // The file the project was opened from or last saved to; empty for a project that never had one.
    QString projectFile() const { return projectPath; }
    QScrollArea *trackScrollArea() const { return trackArea; }
    QScrollBar *timeScrollBar() const { return timeBar; }
    // The row the track keys act on: the last one clicked, else the last row; null without rows.
    TrackWidget *currentRow() const;
    // A one-colour toolbar icon drawn in the buttons' text colour, so it reads on their background.
    QIcon transportIcon(const QString &path) const;
    // The line in the toolbar that tells about devices that went away (hidden when empty).
    QLabel *deviceNoticeLabel() const { return deviceNotice; }

public slots:
    bool clear();
    void load(const QString &suggestedName);
    void load() { load(QString()); }
    void save(const QString &suggestedName);
    void save() { save(QString()); }
    void togglePlayStop(bool play);
    void toggleRecord(bool record);
    void goToStart();
    void goToEnd();
    void addTrack();
    void removeTrack(int index);
    void removeTrack() { removeTrack(-1); }
    void zoomToFit();
    void zoomIn();
    void zoomOut();
    void zoomToSelection();
    void removeCurrentTrack();
    void toggleMuteOfCurrentTrack();
    void toggleSoloOfCurrentTrack();
    void renameCurrentTrack();
    void toggleFullscreen(bool checked);
    void triggerKeyboardHelp();
    void updatePositionDisplay();
    void updateTrackViews();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct LoadOutcome;
    bool confirmDiscard();
    // Imports the file now, or after the running import when one runs.
    void importAudio(const QString &path);
    bool importOne(const QString &path);
    // Converts the imported track to the project's rate when that differs and builds its
    // waveform summary, on a worker; false when the import was cancelled or the project changed.
    bool finishImportedTrack(const AudioTrackPtr &track, const PeldProjectPtr &into, const AudioImporter &importer);
    void showImportProgress();
    void cancelImports();
    void startLoad(const QString &path);
    void onLoadFinished();
    // Puts a project read whole in place of the open one (asking first when that changed meanwhile).
    void finishLoad(const std::shared_ptr<LoadOutcome> &outcome, const QString &path);
    void updateLoadProgress();
    // Leaves a running load to end on its own; what it read is dropped.
    void cancelLoad();
    void showFileButtons();
    // The project holds audio, or the engine runs at its rate: its rate is settled.
    bool projectHasAudio() const;
    // Writes a snapshot of the project on a thread of its own; the window goes on meanwhile.
    void startSave(const QString &path);
    void onSaveFinished();
    // Keeps the command until the running save ends; a later one replaces it.
    void queueAfterSave(AfterSave action, const QString &path = QString());
    void runAfterSave();
    void withdrawAfterSave();
    void showSaveState();
    // A file command that failed, told in a message box with the file's name and the reason.
    void showFileFailure(const QString &title, const QString &text);
    QString dialogStart(const QString &suggestedName) const;
    QString saveProposal(const QString &suggestedName) const;
    void storeLastFile(const QString &path);
    void releaseButton(QAbstractButton *button);
    void releaseIdleTransport();
    void setPlayIcon(bool pause);
    // The Play and Rec buttons read "Starting…" while their start is pending.
    void showStartsPending();
    void refreshTransportIcons();
    void zoomBy(double factor);
    void setCurrentRow(TrackWidget *row);
    void showCurrentRow();
    void showTrackMenu(TrackWidget *row, const QPoint &globalPos);
    void updateProjectLength();
    void updateTimeScrollBar();
    void onTimeScrolled(int value);
    void onViewRangeChanged(qint64 start, qint64 end);
    void onCursorMoved(qint64 frame);
    void onDeviceLost(const QString &what);
    void showDeviceNotice(const QString &text);
    void showDeviceProblem(const QString &text);
    void onStopClicked();
    void onRefresh();
    void onMonitor(const QList<float> &left, const QList<float> &right);

    Ui_Peld *ui = nullptr;
    QSharedPointer<Settings> settings;
    PeldProjectPtr project;
    std::shared_ptr<PeldEngine> engine;
    std::shared_ptr<QList<ShortcutEntry>> shortcuts;
    QSharedPointer<ShortcutHelpWidget> helpWindow;
    UnifiedAudioScope *scope = nullptr;
    StereoSeparationWidget *stereoView = nullptr;
    QList<TrackWidget *> trackWidgets;
    QTimer *refreshTimer = nullptr;
    qint64 recordStartCursor = 0;

    QProgressBar *importProgress = nullptr;
    QProgressBar *saveProgress = nullptr;
    AudioImporter *runningImport = nullptr;
    // The running save: its thread, the project and revision it saves, where and with what outcome.
    QThread *saveThread = nullptr;
    std::weak_ptr<PeldProject> savingProject;
    quint64 savingRevision = 0;
    QString savingPath;
    struct SaveOutcome {
        bool ok = false;
        QString why;
    };
    std::shared_ptr<SaveOutcome> saveOutcome;
    quint64 saveGeneration = 0;
    QLabel *savingLabel = nullptr;
    AfterSave afterSave = AfterSave::None;
    // The file to open after the save, and what a load that ended meanwhile read from it.
    QString afterSavePath;
    std::shared_ptr<LoadOutcome> heldLoad;

    // The running load: its thread, what it reads into and the project it is to replace.
    struct LoadOutcome {
        PeldProjectPtr project;
        QString why;
        QStringList adjusted;
        QList<std::shared_ptr<WaveformSummary>> summaries;
    };
    QThread *loadThread = nullptr;
    QString loadingPath;
    qint64 loadingBytes = 0;
    std::shared_ptr<LoadOutcome> loadOutcome;
    std::shared_ptr<ProjectFile::Progress> loadState;
    std::weak_ptr<PeldProject> loadingOver;
    quint64 loadingOverRevision = 0;
    QProgressBar *loadProgress = nullptr;
    QTimer *loadPoll = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *withdrawButton = nullptr;
    QLabel *importLabel = nullptr;

    QStringList importQueue;
    QString importingName;
    int importsStarted = 0;
    QString projectPath;
    // The file name (without extension) of the first audio imported into a project without a file.
    QString firstImport;
    QScrollArea *trackArea = nullptr;
    QWidget *timeBarRow = nullptr;
    QScrollBar *timeBar = nullptr;
    // Frames per step of the time scroll bar, so that long projects fit its int range.
    qint64 timeBarUnit = 1;
    // Index of the current row; -1 for the last one.
    int currentIndex = -1;
    bool playShowsPause = false;
    // Set while the window goes: a save it waits for tells nothing then.
    bool destroying = false;
    QLabel *deviceNotice = nullptr;
    QTimer *deviceNoticeTimer = nullptr;
};
