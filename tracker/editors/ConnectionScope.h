#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

class Connection;
class QVBoxLayout;
class UnifiedAudioScope;
namespace kelt {
class Node;
}

// The widgets of the connection scope window, built in code.
struct Ui_ConnectionScope {
    QVBoxLayout *verticalLayout = nullptr;
    UnifiedAudioScope *widgetScope = nullptr;

    void setupUi(QWidget *window);
};

// A top-level window that shows the audio flowing through one connection of the song graph.
// It adds a "Scope" tap node fed by the connection's source and copies the newest block the
// tap received into its audio scope at the screen's refresh rate. The tap is no part of the
// song: the song file leaves it out and attaching or detaching leaves the song's changed
// mark as it was. Its close button only hides it. Main thread only.
class ConnectionScope : public QWidget {
    Q_OBJECT
public:
    ConnectionScope();
    ~ConnectionScope() override;

    // Detaches, then watches connection (none when null).
    void setConnection(const std::shared_ptr<Connection> &connection);
    // Takes the tap out of the song graph, forgets the connection and hides the window.
    void detach();

    Ui_ConnectionScope ui;
    std::shared_ptr<Connection> connection;
    std::shared_ptr<kelt::Node> scopeNode;
    quint64 lastBlock = 0;
    QTimer refreshTimer;

public slots:
    void refresh();

private:
    std::vector<float> converted;
};
