#pragma once

#include "appkit/ShortcutDispatcher.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSharedPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class Cable;
class CableSet;
class Graph;
class Connection;
class ConnectionScope;
class ParameterView;
class QMenu;
class RenameDialog;
class Settings;
class Song;
namespace kelt {
class Node;
}

// What a mouse drag in the node view is doing.
enum NodeViewMode { Idle = 0, Connecting = 1, Moving = 2, Panning = 3, Lasso = 4 };

// The tracker's node graph editor: the song graph's nodes as coloured boxes and its
// connections as cables that bow away from each other. It has no zoom or scroll of its own:
// zooming, fitting, panning and arranging move the nodes, so the song keeps what the user sees.
// A left drag moves nodes or draws a lasso, Shift + left drag connects, a middle drag pans,
// the wheel zooms about the cursor, a right click opens the node, connection or add-node menu
// and a double click the node's parameter window. Main thread only.
class NodeView : public QWidget {
    Q_OBJECT
public:
    NodeView();
    ~NodeView() override;

    // Detaches the scope window, closes and drops the parameter windows, the selection and the
    // cables of the previous song; the caller rebuilds the cables once the song is in place.
    void setSong(const std::shared_ptr<Song> &newSong);
    // Scales and centres the nodes into area less 100 on each side.
    void zoomToFit(QRectF area);
    void autoArrange(QRectF area);
    // Four rows by the processors' audio sides: sources, effects, others, sinks.
    // The nodes in four rows by their audio sides, the rows then moved (and, when wider or taller
    // than the view, drawn together) so that every node lies inside the view.
    void arrangeByType();
    // Rebuilds every cable and relaxes them all together.
    void updateCables();
    // Rebuilds only the cables that no longer fit their connection (marked stale, missing, or
    // with an end off its node's centre) and relaxes them against the others, which stay as
    // they are; the cables of removed connections leave the set. Edits end here.
    void refreshCables();
    void updateAddNodeMenu();

    // Menu commands.
    void renameNode(const std::shared_ptr<kelt::Node> &node);
    void setNodeMute(const std::shared_ptr<kelt::Node> &node, bool on);
    void setNodeSolo(const std::shared_ptr<kelt::Node> &node, bool on);
    void unpauseNode(const std::shared_ptr<kelt::Node> &node);
    void deleteNode(const std::shared_ptr<kelt::Node> &node);
    void deleteConnection(const std::shared_ptr<Connection> &connection);
    void showConnectionScope(const std::shared_ptr<Connection> &connection);

    // The connection whose straight line between the node centres lies within 20 of point.
    std::shared_ptr<Connection> connectionAt(QPointF point) const;
    // Opens (or shows again) the parameter window of node, centred on globalPos.
    void openParameterWindow(const std::shared_ptr<kelt::Node> &node, QPointF globalPos);

    QMenu *addNodeMenu = nullptr;
    QMenu *nodeMenu = nullptr;
    QMenu *connectionMenu = nullptr;
    RenameDialog *nameDialog = nullptr;
    std::shared_ptr<Song> song;
    // The tracker's settings store, set by the main window; the view reads nothing of it.
    QSharedPointer<Settings> settings;
    QPointF pressPoint;
    QPointF currentPoint;
    QPointF lastPoint;
    QPointF grabOffset;
    QPointF pan;
    std::shared_ptr<kelt::Node> pressedNode;
    std::shared_ptr<kelt::Node> targetNode;
    QList<std::shared_ptr<kelt::Node>> selection;
    int mode = Idle;
    QMap<QString, std::shared_ptr<ParameterView>> parameterWindows;
    std::shared_ptr<CableSet> cables;
    std::shared_ptr<ConnectionScope> connectionScope;
    QElapsedTimer moveThrottle;
    ShortcutDispatcher shortcuts;
    bool xray = false;

signals:
    void navigate(QString destination);
    // The song's nodes or a node's patterns changed: a node was added or deleted.
    void updatePatterns();

public slots:
    // Adds a node of processor type name centred at pos, with its first pattern and, for a
    // source, a sequencer track.
    void addNode(QPointF pos, QString name);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Moves the nodes as one block, centred, so that each lies whole inside the view; a block
    // larger than the view has its centres drawn together (the nodes keep their size).
    void placeInsideView(const QList<std::shared_ptr<kelt::Node>> &nodes);
    void showNodeMenu(const std::shared_ptr<kelt::Node> &node);
    void showConnectionMenu(const std::shared_ptr<Connection> &connection);
    // Shows menu centred on the mouse cursor.
    void popup(QMenu *menu);
    void deselectAll();
    void markSelection();
    void closeParameterWindow(const QString &id);
    // A new straight cable for connection, stored in it and marked stale; null when its nodes
    // coincide, and the connection keeps what it had.
    std::shared_ptr<Cable> buildCable(const std::shared_ptr<Connection> &connection) const;
    // Moves every cable point by map, as the nodes were moved.
    void transformCables(const std::function<QPointF(QPointF)> &map);
    // The node under pos that takes input, never pressedNode, becomes the target, highlighted
    // or not; only a found node is touched.
    void retarget(const Graph &graph, QPointF pos, bool highlight);
};
