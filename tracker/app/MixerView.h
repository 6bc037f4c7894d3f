#pragma once

#include <QHash>
#include <QSharedPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

class ChannelWidget;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Settings;
class Song;

namespace kelt {
class Node;
}

// The mixer page: one strip per output node of the song, whose level bars and switches follow
// the node every 16 ms while the page is shown. A node's strip is made once and kept while the
// node is in the current song. Strips take the page's height down to their smallest; a shorter
// page scrolls the row vertically. "Mute All" and "Unmute All" switch every shown strip's node.
// Main thread only; the timer reads the output's last sample, which the player writes on this
// thread too.
class MixerView : public QWidget {
    Q_OBJECT
public:
    struct Form {
        QVBoxLayout *verticalLayout = nullptr;
        QHBoxLayout *horizontalLayout = nullptr;
        QPushButton *pushButtonMuteAll = nullptr;
        QPushButton *pushButtonUnmuteAll = nullptr;
        QScrollArea *scrollAreaChannels = nullptr;
        QWidget *scrollAreaWidgetContents = nullptr;
        QHBoxLayout *horizontalLayout_3 = nullptr;
        QWidget *widgetChannels = nullptr;
        QHBoxLayout *horizontalLayoutChannels = nullptr;
        QLabel *labelPlaceholder = nullptr;
        void setupUi(QWidget *form);
    };

    MixerView();
    ~MixerView() override;

    void setSong(std::shared_ptr<Song> song);
    void setSettings(QSharedPointer<Settings> store) { settings = std::move(store); }
    // Shows the strips of the song's output nodes, in graph order.
    void rebuildChannels();
    ChannelWidget *channelWidgetForNode(const std::shared_ptr<kelt::Node> &node);
    // Mutes (or unmutes) the node of every strip shown.
    void muteAll(bool on);

    Form *form() const { return ui; }
    const QTimer &updateTimer() const { return timer; }

signals:
    void navigate(QString destination);

private slots:
    void onUpdateTimer();

protected:
    void mousePressEvent(QMouseEvent *) override {}
    void mouseReleaseEvent(QMouseEvent *) override {}
    void mouseMoveEvent(QMouseEvent *) override {}
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Form *ui = nullptr;
    std::shared_ptr<Song> song;
    QSharedPointer<Settings> settings;
    QHash<const kelt::Node *, ChannelWidget *> channels;
    QTimer timer;
};
