#pragma once

#include "tracker/app/ShellConstants.h"
#include "tracker/engine/song/Position.h"

#include <QSharedPointer>
#include <QWidget>
#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class Settings;
class Song;

// The transport bar: play, loop and record switches, the song's tempo numbers and the play
// position as step and tick, and the live/render switch. It keeps no timing of its own: every
// control writes into the current song's sequencer position (and the three numbers into the
// settings store). Main thread only.
class TrackerTransport : public QWidget {
    Q_OBJECT
public:
    struct Form {
        QHBoxLayout *horizontalLayout = nullptr;
        QPushButton *toggleButtonPlay = nullptr;
        QPushButton *toggleButtonLoop = nullptr;
        QPushButton *toggleButtonRecord = nullptr;
        QLabel *labelBPM = nullptr;
        QSpinBox *spinBoxBPM = nullptr;
        QLabel *labelTPB = nullptr;
        QSpinBox *spinBoxTPB = nullptr;
        QLabel *labelTPS = nullptr;
        QSpinBox *spinBoxTPS = nullptr;
        QLabel *labelPosition = nullptr;
        void setupUi(QWidget *form);
    };

    explicit TrackerTransport(QWidget *parent = nullptr);
    ~TrackerTransport() override;

    // Shows the song's numbers in the spin boxes (storing nothing), forgets the last position
    // report, then record off, loop on, play off.
    void setSong(std::shared_ptr<Song> song);
    // Keeps the store and gives the current song the stored numbers.
    void setSettings(QSharedPointer<Settings> settings);
    // The spin boxes show the current song's numbers again (after its timing changed).
    void showTiming();
    // The numbers every new song starts with: the stored ones (120, 16 and 16 when absent),
    // within the boxes' ranges.
    void giveStoredTiming(Position &position) const;
    // A number typed into a box without Return (or leaving it) takes effect now; one that is
    // not a number goes back to the song's.
    void commitTypedNumbers();

    Form *form() const { return ui; }
    QPushButton *renderSwitch() const { return liveRenderButton; }
    // The last reported play point (its provider is the transport's copy of that report).
    const Point &playPoint() const { return reported.playPos; }

signals:
    void playingChanged(bool playing);
    void loopingChanged(bool looping);
    void recordingChanged(bool recording);
    void playbackModeChanged(bool renderMode);

public slots:
    void togglePlay(bool play);
    void toggleLoop(bool loop);
    void toggleRecord(bool record);
    void playPositionChanged(Position position);
    void ticksPerBeatChanged(int tpb);
    void beatsPerMinuteChanged(int bpm);
    void ticksPerStepChanged(int tps);
    void displayModeChanged(DisplayMode displayMode);

private:
    Position *songPosition() const;
    // Writes one of the song's tempo numbers (marking the song changed when it differs), shows
    // it in its box and stores it under the key.
    void setNumber(QSpinBox *box, int Position::*field, const QString &key, int value, const char *reason);
    // The tempo boxes' maxima follow the other tempo number: a tick stays a sample or longer.
    void updateLimits();

    Form *ui = nullptr;
    // Copy of the last reported position; before any report its play point has no provider.
    Position reported;
    std::shared_ptr<Song> song;
    QSharedPointer<Settings> settings;
    QPushButton *liveRenderButton = nullptr;
};
