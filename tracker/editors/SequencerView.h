#pragma once

#include "tracker/engine/song/Position.h"

#include <QFont>
#include <QFontMetrics>
#include <QMargins>
#include <QPainterPath>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <limits>
#include <memory>

class QMenu;
class QPainter;
class SelectNodeDialog;
class Sequencer;
class SequencerTrack;
class Settings;
class ShortcutDispatcher;
class Song;
namespace kelt {
class Node;
}

// The label alphabet of a node's patterns: character i stands for pattern i.
extern const QString patternKeyAlphabet;
// The text of a sequencer cell without an entry.
extern const QString emptyEntryText;
// The MIME type of a block of sequencer cells on the clipboard.
extern const QString sequenceMimeType;

// A marker's shape in local coordinates, its origin on the marker line (x right, y down).
QPainterPath markerPath(bool up, bool down);
extern const QPainterPath loopBeginMarkerPath;      // up and down
extern const QPainterPath sequenceEndMarkerPath;    // up
extern const QPainterPath sequenceBeginMarkerPath;  // down
extern const QPainterPath playPositionMarkerPath;   // neither

// The tracker's sequencer editor: one column per sequencer track, one row per step, with the
// sequence and loop markers and the play position. The user moves a cursor cell, selects a
// rectangle, types pattern labels, edits rows, reorders and adds tracks and moves blocks of
// cells through the clipboard as "application/x-kelt-sequence". The view edits the song's
// sequencer directly and marks the song changed after every edit. Main thread only.
class SequencerView : public QWidget {
    Q_OBJECT
public:
    SequencerView();
    ~SequencerView() override;

    void setSong(const std::shared_ptr<Song> &song);
    void setSettings(const std::shared_ptr<Settings> &settings);
    void setTicksPerStep(int ticksPerStep);

    std::shared_ptr<SequencerTrack> currentTrack() const;
    void moveCursorRelative(int dStep, int dTrack);
    void moveCursorAbsolute(int track, qint64 step);
    void beginSelection();
    void selectionBounds(qint64 &firstStep, qint64 &lastStep, int &firstTrack, int &lastTrack) const;
    void addTrack(const std::shared_ptr<kelt::Node> &node);
    void addTrackFromDialog();
    void updateAddTrackMenu();
    void updateContextMenu();
    void copy();

    // Draws the view into painter, leaving out what lies outside area (also used by paintEvent).
    void render(QPainter &painter, const QRect &area);

    std::shared_ptr<Song> song;
    std::shared_ptr<Sequencer> sequencer;
    Position *position = nullptr;
    std::shared_ptr<Settings> settings;
    SelectNodeDialog *selectNodeDialog = nullptr;
    bool xRayMode = false;
    bool verbose = true;
    int gutterChars = 8;
    int trackChars = 12;
    QMargins gutterMargins;
    int gutterMarginLeft = 0;
    int gutterMarginRight = 0;
    int gutterMarginTop = 0;
    int gutterMarginBottom = 0;
    QMargins cellMargins;
    int cellMarginLeft = 0;
    int cellMarginRight = 0;
    int cellMarginTop = 0;
    int cellMarginBottom = 0;
    QFont font;
    QFontMetrics fontMetrics;
    QSize charSize;
    QSize cellSize;
    QSize widgetSize;
    QSize gridSize;
    QMenu *addTrackMenu = nullptr;
    QMenu *contextMenu = nullptr;
    std::unique_ptr<ShortcutDispatcher> shortcutDispatcher;
    std::shared_ptr<kelt::Node> lastAddedNode;
    bool selectionActive = false;
    qint64 selectionAnchorStep = 0;
    int selectionAnchorTrack = 0;
    bool dragging = false;
    // Where the last full paint drew the play marker: a report repaints only what it moved.
    qint64 paintedPlayMarkerY = noMarkerY;
    static constexpr qint64 noMarkerY = std::numeric_limits<qint64>::min();

    // Derived sizes.
    int gutterWidth() const;
    int headerHeight() const;
    int trackWidth() const;
    int rowHeight() const;
    // The Position's ticks per step, 1 when a damaged song gives 0 or less.
    int ticksPerStep() const;
    qint64 cursorStep() const;
    qint64 cursorTick() const;

signals:
    void navigate(QString destination);
    void cursorChanged();
    void ticksPerStepChanged(int ticksPerStep);

public slots:
    void playPositionChanged(Position position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void initShortcuts();
    void layout(const QFont &textFont, const QMargins &gutter, const QMargins &cell);
    void drawMarker(QPainter &painter, const Point &point, const QBrush &brush, bool up, bool down);
    // The y of a marker's line for the point.
    qint64 markerY(const Point &point) const;
    // The strip a marker's line and shape at y cover.
    QRect markerBand(qint64 y) const;
    // The row a pointer y lies on (0 or more).
    qint64 rowAt(int y) const;
    void enterPattern();
    void moveTrack(int delta);
    // Removes the track under the cursor (the node stays in the song).
    void removeTrack();
    void showAddTrackMenu();
    // The active selection limited to the existing tracks; false when none is left.
    bool selectedCells(qint64 &firstStep, qint64 &lastStep, int &firstTrack, int &lastTrack) const;
    void cutSelection();
    void pasteClipboard();
    // Runs edit on the tracks and marks the song changed with reason when a cell changed.
    void editTracks(const QList<std::shared_ptr<SequencerTrack>> &tracks, const QString &reason,
                    const std::function<void()> &edit);
    // Current-track edits of the keys and the menu.
    void eraseEntry(bool thenMoveDown);
    void breakEntry(bool thenMoveDown);
    void deleteRow();
    void insertRow();
    void wideDelete();
    void wideInsert();
};
