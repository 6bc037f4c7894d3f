#pragma once

#include "tracker/app/ShellConstants.h"

#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class ConfigurationEditor;
class EngineStatusWidget;
class KeltPlayer;
class QButtonGroup;
class QComboBox;
class QLabel;
class QListWidget;
class QScrollArea;
class QSplitter;
class QTimer;
class SessionSelector;
class Settings;
class ShortcutHelpWidget;
class Song;
class SongInfoEditor;
namespace kelt {
class Node;
}
namespace Ui {
class Kelt;
}

// The tracker's main window: owns the current song and the one player, shows the node graph,
// sequencer, pattern and mixer pages under a scrolling toolbar, and wires the pages, the
// transport, the engine status and the auxiliary windows together. Main thread only.
class Kelt : public QWidget {
    Q_OBJECT

public:
    enum UnsavedChangesAnswer { Discard = 0, Abort = 1, Save = 2 };

    Kelt();
    ~Kelt() override;

    // Hands the current song to the views, the player and the transport and refills the choosers.
    void setSong(const std::shared_ptr<Song> &song);
    std::shared_ptr<kelt::Node> selectedNode() const;

    std::shared_ptr<Song> currentSong() const { return song; }
    KeltPlayer *keltPlayer() const { return player.get(); }
    Ui::Kelt *form() const { return ui; }
    ShortcutHelpWidget *keyboardHelp() const { return keyboardHelpWindow.get(); }
    SongInfoEditor *songInfo() const { return songInfoEditor.get(); }
    ConfigurationEditor *configuration() const { return configurationEditor.get(); }
    SessionSelector *sessionSelector() const { return selector.get(); }

    Ui::Kelt *ui = nullptr;
    QSharedPointer<Settings> settings;
    std::shared_ptr<Song> song;
    std::shared_ptr<ShortcutHelpWidget> keyboardHelpWindow;
    std::shared_ptr<KeltPlayer> player;
    std::shared_ptr<SongInfoEditor> songInfoEditor;
    std::shared_ptr<ConfigurationEditor> configurationEditor;
    std::shared_ptr<SessionSelector> selector;
    QButtonGroup *buttonGroupPages = nullptr;
    QSplitter *splitterSequencer = nullptr;
    QSplitter *splitterPatterns = nullptr;
    QListWidget *listWidgetSequencerPatterns = nullptr;
    QWidget *widgetPatternInfo = nullptr;
    QLabel *labelPatternInfo = nullptr;
    EngineStatusWidget *engineStatusWidget = nullptr;
    // Under the toolbar while the running engine's output device is gone.
    QLabel *labelDeviceNotice = nullptr;
    // Why the output's last start failed, until the next start.
    QString startFailure;
    // A start pending this long is told under the toolbar too (quick ones do not flicker it).
    QTimer *startingNoticeTimer = nullptr;
    bool startingLong = false;
    QComboBox *comboBoxTicksPerStep = nullptr;
    QComboBox *comboBoxBaseOctave = nullptr;
    QScrollArea *scrollAreaToolbar = nullptr;
    bool verbose = false;

signals:
    void changeDisplayMode(DisplayMode displayMode);

public slots:
    bool clear();
    void autoArrange();
    void displayModeChanged(DisplayMode displayMode);
    void goToMixer();
    void goToNodes();
    void goToPatterns();
    void goToSequencer();
    void load(QString suggestedName);
    void load() { load(QString()); }
    void navigate(QString destination);
    void save(QString suggestedName);
    void save() { save(QString()); }
    void selectedNodeChanged(QString node_name);
    void selectedPatternChanged(QString pattern_name);
    void showConfiguration();
    void showSongInfo();
    void toggleAudio(bool checked);
    void toggleFullscreen(bool checked);
    void toggleXRay(bool checked);
    void triggerKeyboardHelp();
    void updatePatterns();
    void updateSequencerPatternList();
    void updatePatternInfo();
    // Shows or hides the notice, and the audio toggle's and the status dot's waiting look, by
    // whether the running engine's output device is gone.
    void updateDeviceNotice();
    void zoomToFit();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Disables the window and switches the engine off; asks about unsaved changes. False when the
    // song must stay, with window and engine given back; else restore gives them back later.
    bool holdForNewSong(std::function<void()> &restore);
    // Numbers and tags typed without Return (or leaving the box) take effect: close, Clear,
    // Open, Save and play use what the boxes show.
    void commitTypedValues();
    void wrapSequencerPage();
    void wrapPatternPage();
    void createShortcuts();
    void playFromCursor();
    // The ticks-per-step chooser and the sequencer view take the song's ticks per step.
    void syncTicksPerStep();
    QString dialogStartPath(const QString &suggestedName) const;
};

// The modal question before unsaved changes would be lost.
Kelt::UnsavedChangesAnswer askUnsavedChanges();
