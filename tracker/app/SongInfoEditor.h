#pragma once

#include <QWidget>
#include <memory>

class QHBoxLayout;
class QPushButton;
class QTableView;
class QVBoxLayout;
class Song;
class SongInfoModel;

// The song information window: descriptive tags the user edits, adds and removes, and the
// current song's timing figures, taken again each time the window opens. Nothing is written
// back to the song or the settings. Main thread only.
class SongInfoEditor : public QWidget {
    Q_OBJECT
public:
    struct Form {
        QVBoxLayout *verticalLayout = nullptr;
        QTableView *tableViewSongInfo = nullptr;
        QHBoxLayout *horizontalLayout = nullptr;
        QPushButton *pushButtonAdd = nullptr;
        QPushButton *pushButtonRemove = nullptr;
        void setupUi(QWidget *window);
    };

    SongInfoEditor();
    ~SongInfoEditor() override;

    // Fills the tags with their defaults and the figures from the song's sequencer position.
    void setSong(std::shared_ptr<Song> song);
    // Takes the figures from the song's sequencer position again; the tags stay as edited.
    void showFigures(const std::shared_ptr<Song> &song);

    // A tag being typed (its editor still open) takes effect now; the editor stays open.
    void commitEdit();

    Form *form() const { return ui; }
    SongInfoModel *model() const { return infoModel; }

public slots:
    void on_pushButtonAdd_clicked();
    void on_pushButtonRemove_clicked();

private:
    Form *ui = nullptr;
    SongInfoModel *infoModel = nullptr;
};
