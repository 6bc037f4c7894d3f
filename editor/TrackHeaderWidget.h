#pragma once

#include "editor/PeldProject.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// The 140 px header of a track row: the name (renamed by a double click; Return or leaving the
// field keeps the new name, Escape keeps the old one) with mute and solo buttons that set the
// track's flags in place. Main thread only.
class TrackHeaderWidget : public QWidget {
    Q_OBJECT
public:
    explicit TrackHeaderWidget(QWidget *parent = nullptr);

    void setTrack(const AudioTrackPtr &track);
    AudioTrackPtr currentTrack() const { return track; }
    // Shows the name in the edit field for renaming, all of it selected (a double click does too).
    void startRename();
    bool isRenaming() const { return editing; }
    // Ends a rename and keeps the old name.
    void cancelRename();
    // Marks the row as the one the track keys act on.
    void setCurrent(bool current);
    bool isCurrent() const { return current; }

    QLabel *nameLabel = nullptr;
    QLineEdit *nameEdit = nullptr;
    QPushButton *muteButton = nullptr;
    QPushButton *soloButton = nullptr;

public slots:
    void onMuteClicked();
    void onSoloClicked();
    void onNameEditFinished();

signals:
    void muteToggled(bool muted);
    void soloToggled(bool solo);
    void nameChanged(QString name);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    AudioTrackPtr track;
    bool editing = false;
    bool current = false;
};
