#pragma once

#include "karaoke/app/round/PlayMode.h"
#include "karaoke/library/Track.h"

#include <QModelIndex>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <memory>

class AspectLabel;
class Category;
class CategoryModel;
class MediaPreview;
class QHBoxLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QTimer;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;
class Settings;
class TrackBase;
class TrackModel;

// The form of Inventory, built in code.
struct Ui_Inventory {
    QHBoxLayout *horizontalLayout_6 = nullptr;
    QSplitter *splitter_2 = nullptr;
    QWidget *layoutWidget1 = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label_5 = nullptr;
    QLineEdit *lineEditQuery = nullptr;
    QLabel *labelResultCount = nullptr;
    QHBoxLayout *horizontalLayout_8 = nullptr;
    QLabel *labelTracksAvailablePre = nullptr;
    QLabel *labelTracksAvailable = nullptr;
    QSplitter *splitter = nullptr;
    QListView *listViewCategories = nullptr;
    QWidget *layoutWidget2 = nullptr;
    QHBoxLayout *horizontalLayout_5 = nullptr;
    QStackedWidget *stackedWidgetResult = nullptr;
    QWidget *pageResult = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QListView *listViewResult = nullptr;
    QWidget *pageNoResult = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLabel *labelNoResult = nullptr;
    QWidget *pageNoDatabase = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QLabel *label = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QPushButton *pushButtonReload = nullptr;
    QPushButton *pushButtonSettings = nullptr;
    QVBoxLayout *verticalLayout_5 = nullptr;
    QPushButton *pushButtonPrevious = nullptr;
    QPushButton *pushButtonNext = nullptr;
    QPushButton *pushButtonRandom = nullptr;
    QWidget *layoutWidget3 = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    MediaPreview *widgetPreview = nullptr;
    QHBoxLayout *horizontalLayout_4 = nullptr;
    AspectLabel *labelCoverArt = nullptr;
    QVBoxLayout *verticalLayout_6 = nullptr;
    QPushButton *pushButtonTrackActions = nullptr;
    QWidget *widget = nullptr;
    QTableWidget *tableWidgetDetail = nullptr;
    QHBoxLayout *horizontalLayout_7 = nullptr;
    QPushButton *pushButtonStartSongBars = nullptr;
    QPushButton *pushButtonStartKaraoke = nullptr;

    void setupUi(QWidget *Inventory);
};

// The game's library page: search box, categories, the matching tracks, a preview of the
// current one with its cover and details, and the buttons that start a round with it. Reads
// the library only through the track model; its one request to the library is a rescan.
// Main thread only.
class Inventory : public QWidget {
    Q_OBJECT
public:
    explicit Inventory(QWidget *parent = nullptr);
    ~Inventory() override;

    // Once, after the track database exists; builds the track and category models.
    void configure(QSharedPointer<Settings> settings, QSharedPointer<TrackBase> trackBase);
    // The current result's track (the top one when no row is current), or null.
    QSharedPointer<Track> currentTrack();
    // Asks for a round with the track in the current play mode.
    void startTrack(QSharedPointer<Track> track);
    // Shows the track in the preview area; null stops the preview.
    void updatePreview(QSharedPointer<Track> track);
    void updateDetails(QSharedPointer<Track> track);
    void updateResultAvailability();

    PlayMode playMode() const { return mode; }
    QSharedPointer<Track> previewedTrack() const { return previewed; }
    QSharedPointer<Category> selectedCategory() const { return category; }
    CategoryModel *categories() const { return categoryModel.get(); }
    // Searches run so far (each query() runs one 100 ms later).
    int searchesRun() const { return searches; }

    Ui_Inventory *ui = nullptr;

signals:
    void start(QSharedPointer<Track> track, PlayMode mode);
    void preview(QSharedPointer<Track> track, PlayMode mode);
    void goToSettings();

public slots:
    void onSyncProgress(int total, int partial, int parsed, int failed);
    void onOutputChanged(const QString &name);
    // The preview's volume, a percentage.
    void setVolume(int volume);
    void invoked();
    void unvoked();
    void arrowNavigation();
    // Escape in the library: focuses the search box, then clears it; true once it is focused
    // and empty.
    bool escape();
    // The page is shown: the search box takes the keyboard with its text selected, so that
    // typing starts a new search instead of extending the last one.
    void focusSearch();
    void restart();
    void playerFinished(bool atEnd = true);
    void durationUpdate(qint64 duration);
    void nextPreview();
    void previousPreview();
    void randomPreview();
    void startKaraoke();
    void startSongBars();
    // Searches for the text 100 ms from now; every call runs its own search.
    void query(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void focusTopTrack();
    void openDir();
    void openFile();
    void reload();
    void resultActivated(const QModelIndex &index);
    void resultClicked(const QModelIndex &index);
    void categoryClicked(const QModelIndex &index);
    void openSettings();

private:
    // Searches again when the library holds other tracks than the list was made from, keeping
    // the current track current; at most once a second while a scan runs.
    void refreshList();
    // Makes the row current (none for an invalid index) and scrolls to it.
    void selectRow(const QModelIndex &index);
    // The current result's song text file, when it is an existing ".txt" below the song
    // directory; empty otherwise.
    QString checkedTrackFile();

    QSharedPointer<TrackBase> trackBase;
    QSharedPointer<TrackModel> trackModel;
    QSharedPointer<Settings> settings;
    QSharedPointer<Track> previewed;
    QSharedPointer<Category> category;
    PlayMode mode = PlayMode::SongBars;
    // Set while a row is made current without previewing it.
    bool quietSelection = false;
    // The number of tracks in the library when the list was last searched.
    int listedTracks = -1;
    int searches = 0;
    // Moves of the current row by the user (next, previous, random): a search armed before one
    // that leaves the list as it was does not take the row back to the top.
    int navigations = 0;
    QTimer *refreshTimer = nullptr;
    std::unique_ptr<CategoryModel> categoryModel;
    QMenu *trackActions = nullptr;
};
