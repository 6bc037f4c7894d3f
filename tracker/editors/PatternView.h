#pragma once

#include "tracker/editors/PatternCursor.h"
#include "tracker/engine/song/Position.h"
#include "tracker/engine/song/Row.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QStaticText>
#include <QMargins>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <memory>

class PatternDialog;
class Pattern;
class QMenu;
class QPainter;
class Settings;
class ShortcutDispatcher;
class Song;
class ViewTheme;
namespace kelt {
class Node;
}

// The tracker's pattern editor: one pattern of one song node as a grid of rows, a tick column,
// the node column (the processor's node parameters) and one column per lane (its track
// parameters). Values are typed digit by digit; blocks of cells go through the clipboard as
// "application/x-kelt-pattern". The view reads and edits the song's model directly and marks
// the song changed on every edit. Main thread only.
class PatternView : public QWidget {
    Q_OBJECT
public:
    PatternView();
    ~PatternView() override;

    void setSong(const std::shared_ptr<Song> &song);
    // Shows the pattern patternId of node nodeId; either may end up null.
    void selectPattern(const QString &nodeId, const QString &patternId);
    void setBaseOctave(int octave);

    // Cursor and selection.
    void moveTick(int tick);
    void moveDigit(int digit);
    void moveColumnRelative(int delta);
    void extendSelection(int rows, int digits);
    int columnOfValue(int valueIndex) const;
    void selectedValueRange(int &first, int &last) const;
    bool isSelected(int tick, int valueIndex) const;
    void cycleSelectionMode();
    void hitTest(int x, int y, int &tick, int &digit) const;

    // Editing.
    std::shared_ptr<Row> rowAt(int tick);
    void stepValues(int delta, bool coarse);
    void interpolate();
    void interpolateWaypoints();
    void eraseValue();
    void deleteRow();
    void insertRow();
    void markSelectionBegin();
    void markSelectionEnd();
    void clearSelection();
    void moveToLastDigit();

    // Commands: 0 new, 1 copy, 2 edit, 3 delete.
    void runPatternCommand(int command);
    void addLane();
    void removeLane();
    void updateContextMenu();
    void copySelection();
    void cutSelection();
    void pasteClipboard();

    // Draws the view into painter (also used by paintEvent).
    void render(QPainter &painter);

    std::shared_ptr<Song> song;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<kelt::Node> node;
    std::shared_ptr<Pattern> pattern;
    PatternDialog *patternDialog = nullptr;
    int baseOctave = 4;
    bool xray = false;
    std::shared_ptr<PatternCursor> cursor;
    int scrollTick = 0;
    int tickColumnChars = 8;
    float playRow = -1.0f;
    QMargins tickMargins;
    QMargins cellMargins;
    QFont font;
    QFontMetrics fontMetrics;
    int charWidth = 0;
    int charHeight = 0;
    int halfCharWidth = 0;
    int halfCharHeight = 0;
    int unitWidth = 0;
    int unitHeight = 0;
    int viewWidth = 0;
    int viewHeight = 0;
    int visibleRows = 0;
    QMenu *contextMenu = nullptr;
    std::unique_ptr<ShortcutDispatcher> dispatcher;
    bool selectionActive = false;
    int selectionMode = 1;
    int selectionTop = 0;
    int selectionFirst = 0;
    int selectionFirstColumn = 0;
    int selectionBottom = 0;
    int selectionLast = 0;
    int selectionLastColumn = 0;
    int markTick = -1;
    int markValue = -1;
    bool anchorSet = false;
    int anchorTick = 0;
    int anchorValue = 0;
    int anchorColumn = 0;
    bool dragging = false;

signals:
    void navigateApp(QString destination);
    // The shown node's pattern list changed: a pattern was added or removed.
    void updatePatterns();
    void cursorChanged();
    void baseOctaveChanged(int octave);

public slots:
    void playPositionChanged(Position position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void initShortcuts();
    void updateGeometryFrom(const QFont &textFont, const QMargins &tick, const QMargins &cell);
    // The node processor's schema, or null (no node, no processor).
    Schema::Ptr nodeSchema() const;
    // The parameter of a value index within the shown pattern's lanes, or null.
    ParameterSchema::Ptr parameterOf(const Schema &schema, int valueIndex) const;
    // The value at a value index of a row; past the row's end, the parameter's neutral.
    static quint32 valueAt(const Row &row, int valueIndex, const ParameterSchema::Ptr &parameter);
    void taint(const QString &reason);
    // The selected rows and value indexes; false without an active selection.
    bool selectedBlock(int &top, int &bottom, int &first, int &last) const;
    void interpolateSelection(bool waypoints);
    void shiftRows(bool insert);
    void markSelection(bool begin);
    bool enterKey(QKeyEvent *event);
    void setPlayRowNone();
    // The strip the play line of a play row covers; empty when the row is off the view.
    QRect playLineBand(float row) const;
    // Moves the play line to row, repainting the strips it leaves and enters.
    void movePlayRow(float row);
    void showPatternAfterEdit();
    // Draws text centred in rect from a cache of laid-out texts (laying out is most of a cell's cost).
    void drawCellText(QPainter &painter, const QRect &rect, const QString &text);
    int paintColumn(QPainter &painter, const ViewTheme &theme, const Schema &schema, int x0,
                    const QString &title, int column, int firstValue, const ParameterList &parameters);

    // The x-ray outlines of one cell, by cell size and text rectangle.
    QPixmap xrayOverlay(const QSize &cellSize, const QRect &textRect);

    QHash<QString, QStaticText> textCache;
    QHash<QString, QPixmap> xrayOverlays;
};
