/*
 * Builds the song library page in code and drives it: search, categories, a result list with
 * result, no-result and no-database pages, a muted preview with cover and details, and the start
 * buttons. configure creates the TrackModel over the track base; until then search, navigation and
 * starts return early. Typing runs query, which re-queries the model a moment later; a current-row
 * change reaches resultClicked and updatePreview, which plays the song, shows its cover and
 * details and emits preview. Starts stop the preview and emit start with the mode. Scan progress
 * from the track base reloads the list, throttled by refreshTimer, keeping the current song.
 */
#include "karaoke/app/pages/Inventory.h"

#include "appkit/Settings.h"
#include "karaoke/app/models/Category.h"
#include "karaoke/app/models/CategoryListDelegate.h"
#include "karaoke/app/models/CategoryModel.h"
#include "karaoke/app/models/TrackListDelegate.h"
#include "karaoke/app/models/TrackModel.h"
#include "karaoke/app/playback/AspectLabel.h"
#include "karaoke/app/playback/MediaPreview.h"
#include "karaoke/library/ScopeTimer.h"
#include "karaoke/library/TrackBase.h"
#include "karaoke/library/TrackTraverser.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>
#include <ctime>

namespace {

// Queued runs the slot after the emitting code has returned; Unique makes Qt refuse a second
// identical connection.
constexpr auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);

// Translations of the page's texts use the "Inventory" context.
QString tr(const char *text)
{
    return QCoreApplication::translate("Inventory", text);
}

// Names the object and hands it back, so creating and naming fit in one expression;
// connectSlotsByName and style sheets match on these names.
template <typename T>
T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// The three navigation buttons beside the result list share this size and policy.
QPushButton *sideButton(QWidget *parent, const char *name, const char *text)
{
    auto *button = named(new QPushButton(tr(text), parent), name);
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    button->setMinimumSize(64, 48);
    return button;
}

// The model hands tracks out as a QSharedPointer<Track> in the display role; an invalid index or
// any other value gives a null track.
QSharedPointer<Track> trackAt(const QModelIndex &index)
{
    if (!index.isValid())
        return {};
    const QVariant value = index.data(Qt::DisplayRole);
    return value.canConvert<QSharedPointer<Track>>() ? value.value<QSharedPointer<Track>>() : QSharedPointer<Track>();
}

// Hands a local file or folder to the desktop: xdg-open when it is installed, else Qt's own
// desktop services. The path goes as one argument of a file URL, never through a shell.
void openWithDesktop(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // startDetached only reports whether the opener started, not whether it opened the file; when
    // it could not start, Qt's desktop services are tried.
    if (!opener.isEmpty() && QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)}))
        return;
    if (!QDesktopServices::openUrl(url))
        qWarning() << "Could not open" << path;
}

} // namespace

// Every widget is parented into the page's layouts and splitters, so the page owns them; the names
// set here let connectSlotsByName match slots at the end.
void Ui_Inventory::setupUi(QWidget *Inventory)
{
    Inventory->setObjectName(QStringLiteral("Inventory"));
    Inventory->resize(589, 399);
    Inventory->setWindowTitle(tr("Form"));

    horizontalLayout_6 = named(new QHBoxLayout(Inventory), "horizontalLayout_6");
    splitter_2 = named(new QSplitter(Inventory), "splitter_2");
    splitter_2->setOrientation(Qt::Horizontal);
    splitter_2->setHandleWidth(32);

    // Left: search, scan state, categories and results.
    layoutWidget1 = named(new QWidget(splitter_2), "layoutWidget1");
    verticalLayout_4 = named(new QVBoxLayout(layoutWidget1), "verticalLayout_4");
    verticalLayout_4->setContentsMargins(0, 0, 0, 0);
    horizontalLayout = named(new QHBoxLayout(), "horizontalLayout");
    label_5 = named(new QLabel(tr("Search"), layoutWidget1), "label_5");
    horizontalLayout->addWidget(label_5);
    lineEditQuery = named(new QLineEdit(layoutWidget1), "lineEditQuery");
    horizontalLayout->addWidget(lineEditQuery);
    labelResultCount = named(new QLabel(tr("N/A"), layoutWidget1), "labelResultCount");
    horizontalLayout->addWidget(labelResultCount);
    verticalLayout_4->addLayout(horizontalLayout);

    horizontalLayout_8 = named(new QHBoxLayout(), "horizontalLayout_8");
    labelTracksAvailablePre = named(new QLabel(tr("Database:"), layoutWidget1), "labelTracksAvailablePre");
    horizontalLayout_8->addWidget(labelTracksAvailablePre);
    labelTracksAvailable = named(new QLabel(tr("N/A"), layoutWidget1), "labelTracksAvailable");
    labelTracksAvailable->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    QFont bold = labelTracksAvailable->font();
    bold.setBold(true);
    labelTracksAvailable->setFont(bold);
    horizontalLayout_8->addWidget(labelTracksAvailable);
    verticalLayout_4->addLayout(horizontalLayout_8);

    splitter = named(new QSplitter(layoutWidget1), "splitter");
    splitter->setOrientation(Qt::Vertical);
    splitter->setHandleWidth(32);
    listViewCategories = named(new QListView(splitter), "listViewCategories");
    listViewCategories->setFrameShape(QFrame::NoFrame);
    listViewCategories->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listViewCategories->setResizeMode(QListView::Adjust);
    listViewCategories->setViewMode(QListView::IconMode);
    listViewCategories->setUniformItemSizes(false);
    splitter->addWidget(listViewCategories);

    layoutWidget2 = named(new QWidget(splitter), "layoutWidget2");
    horizontalLayout_5 = named(new QHBoxLayout(layoutWidget2), "horizontalLayout_5");
    horizontalLayout_5->setContentsMargins(0, 0, 0, 0);
    stackedWidgetResult = named(new QStackedWidget(layoutWidget2), "stackedWidgetResult");

    // The stack's pages are added in order: index 0 results, 1 no results, 2 no database.
    pageResult = named(new QWidget(), "pageResult");
    verticalLayout = named(new QVBoxLayout(pageResult), "verticalLayout");
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    listViewResult = named(new QListView(pageResult), "listViewResult");
    listViewResult->setFrameShape(QFrame::NoFrame);
    listViewResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listViewResult->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    listViewResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listViewResult->setSelectionBehavior(QAbstractItemView::SelectRows);
    listViewResult->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    listViewResult->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    listViewResult->setViewMode(QListView::ListMode);
    verticalLayout->addWidget(listViewResult);
    stackedWidgetResult->addWidget(pageResult);

    pageNoResult = named(new QWidget(), "pageNoResult");
    horizontalLayout_2 = named(new QHBoxLayout(pageNoResult), "horizontalLayout_2");
    labelNoResult = named(new QLabel(tr("Search yielded no results 😢"), pageNoResult), "labelNoResult");
    labelNoResult->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    labelNoResult->setAlignment(Qt::AlignCenter);
    horizontalLayout_2->addWidget(labelNoResult);
    stackedWidgetResult->addWidget(pageNoResult);

    pageNoDatabase = named(new QWidget(), "pageNoDatabase");
    gridLayout_2 = named(new QGridLayout(pageNoDatabase), "gridLayout_2");
    gridLayout_2->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
    gridLayout_2->addItem(new QSpacerItem(61, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    verticalLayout_3 = named(new QVBoxLayout(), "verticalLayout_3");
    label = named(new QLabel(tr("No tracks in Database 😠"), pageNoDatabase), "label");
    label->setAlignment(Qt::AlignCenter);
    verticalLayout_3->addWidget(label);
    horizontalLayout_3 = named(new QHBoxLayout(), "horizontalLayout_3");
    pushButtonReload = named(new QPushButton(tr("Reload tracks"), pageNoDatabase), "pushButtonReload");
    horizontalLayout_3->addWidget(pushButtonReload);
    pushButtonSettings = named(new QPushButton(tr("Go to Settings"), pageNoDatabase), "pushButtonSettings");
    horizontalLayout_3->addWidget(pushButtonSettings);
    verticalLayout_3->addLayout(horizontalLayout_3);
    gridLayout_2->addLayout(verticalLayout_3, 1, 1);
    gridLayout_2->addItem(new QSpacerItem(61, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    gridLayout_2->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 1);
    stackedWidgetResult->addWidget(pageNoDatabase);
    horizontalLayout_5->addWidget(stackedWidgetResult);

    verticalLayout_5 = named(new QVBoxLayout(), "verticalLayout_5");
    pushButtonPrevious = sideButton(layoutWidget2, "pushButtonPrevious", "Previous");
    verticalLayout_5->addWidget(pushButtonPrevious);
    pushButtonNext = sideButton(layoutWidget2, "pushButtonNext", "Next");
    verticalLayout_5->addWidget(pushButtonNext);
    pushButtonRandom = sideButton(layoutWidget2, "pushButtonRandom", "Random");
    verticalLayout_5->addWidget(pushButtonRandom);
    verticalLayout_5->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout_5->addLayout(verticalLayout_5);
    splitter->addWidget(layoutWidget2);
    verticalLayout_4->addWidget(splitter);
    splitter_2->addWidget(layoutWidget1);

    // Right: preview, cover, details and the start buttons.
    layoutWidget3 = named(new QWidget(splitter_2), "layoutWidget3");
    verticalLayout_2 = named(new QVBoxLayout(layoutWidget3), "verticalLayout_2");
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    widgetPreview = named(new MediaPreview(layoutWidget3), "widgetPreview");
    widgetPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    widgetPreview->setMinimumSize(1, 100);
    verticalLayout_2->addWidget(widgetPreview);

    horizontalLayout_4 = named(new QHBoxLayout(), "horizontalLayout_4");
    labelCoverArt = named(new AspectLabel(layoutWidget3), "labelCoverArt");
    labelCoverArt->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    labelCoverArt->setMinimumSize(20, 20);
    labelCoverArt->setMaximumSize(200, 200);
    labelCoverArt->setLayoutDirection(Qt::LeftToRight);
    labelCoverArt->setAutoFillBackground(true);
    labelCoverArt->setText(QString());
    horizontalLayout_4->addWidget(labelCoverArt);
    horizontalLayout_4->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_6 = named(new QVBoxLayout(), "verticalLayout_6");
    pushButtonTrackActions = named(new QPushButton(tr("..."), layoutWidget3), "pushButtonTrackActions");
    pushButtonTrackActions->setMinimumSize(48, 48);
    pushButtonTrackActions->setLayoutDirection(Qt::LeftToRight);
    verticalLayout_6->addWidget(pushButtonTrackActions);
    widget = named(new QWidget(layoutWidget3), "widget");
    verticalLayout_6->addWidget(widget);
    horizontalLayout_4->addLayout(verticalLayout_6);
    verticalLayout_2->addLayout(horizontalLayout_4);

    tableWidgetDetail = named(new QTableWidget(layoutWidget3), "tableWidgetDetail");
    // Empty until a song is previewed.
    tableWidgetDetail->setColumnCount(2);
    tableWidgetDetail->setRowCount(0);
    tableWidgetDetail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    tableWidgetDetail->setFrameShape(QFrame::NoFrame);
    tableWidgetDetail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableWidgetDetail->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    tableWidgetDetail->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidgetDetail->setDropIndicatorShown(false);
    tableWidgetDetail->setDragDropOverwriteMode(false);
    tableWidgetDetail->setShowGrid(true);
    tableWidgetDetail->setWordWrap(false);
    tableWidgetDetail->setCornerButtonEnabled(false);
    tableWidgetDetail->horizontalHeader()->setVisible(false);
    tableWidgetDetail->verticalHeader()->setVisible(false);
    verticalLayout_2->addWidget(tableWidgetDetail);

    horizontalLayout_7 = named(new QHBoxLayout(), "horizontalLayout_7");
    pushButtonStartSongBars = named(new QPushButton(tr("Song Bars"), layoutWidget3), "pushButtonStartSongBars");
    pushButtonStartSongBars->setMinimumSize(64, 48);
    horizontalLayout_7->addWidget(pushButtonStartSongBars);
    pushButtonStartKaraoke = named(new QPushButton(tr("Karaoke"), layoutWidget3), "pushButtonStartKaraoke");
    pushButtonStartKaraoke->setMinimumSize(64, 48);
    horizontalLayout_7->addWidget(pushButtonStartKaraoke);
    verticalLayout_2->addLayout(horizontalLayout_7);
    splitter_2->addWidget(layoutWidget3);
    horizontalLayout_6->addWidget(splitter_2);

    QWidget::setTabOrder(lineEditQuery, listViewResult);
    QWidget::setTabOrder(listViewResult, tableWidgetDetail);

    // These string-based connections are resolved by signature at run time; a renamed slot shows
    // up only as a run-time warning.
    QObject::connect(pushButtonReload, SIGNAL(clicked()), Inventory, SLOT(reload()));
    QObject::connect(pushButtonSettings, SIGNAL(clicked()), Inventory, SLOT(openSettings()));
    QObject::connect(lineEditQuery, SIGNAL(textChanged(QString)), Inventory, SLOT(query(QString)));
    QObject::connect(pushButtonStartKaraoke, SIGNAL(clicked()), Inventory, SLOT(startKaraoke()));
    QObject::connect(listViewResult, SIGNAL(clicked(QModelIndex)), Inventory, SLOT(resultClicked(QModelIndex)));
    QObject::connect(pushButtonNext, SIGNAL(clicked()), Inventory, SLOT(nextPreview()));
    QObject::connect(pushButtonPrevious, SIGNAL(clicked()), Inventory, SLOT(previousPreview()));
    QObject::connect(listViewResult, SIGNAL(activated(QModelIndex)), Inventory, SLOT(resultActivated(QModelIndex)));
    QObject::connect(pushButtonStartSongBars, SIGNAL(clicked()), Inventory, SLOT(startSongBars()));
    QObject::connect(pushButtonRandom, SIGNAL(clicked()), Inventory, SLOT(randomPreview()));
    QObject::connect(listViewCategories, SIGNAL(clicked(QModelIndex)), Inventory, SLOT(categoryClicked(QModelIndex)));

    // Index 2 is the no-database page; the constructor switches to the no-result page, and
    // updateResultAvailability picks the real one after configure.
    stackedWidgetResult->setCurrentIndex(2);
    QMetaObject::connectSlotsByName(Inventory);
}

Inventory::Inventory(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_Inventory)
{
    // PlayMode travels in the start and preview signals; registering it lets it pass through
    // queued connections.
    qRegisterMetaType<PlayMode>("PlayMode");
    ui->setupUi(this);

    // One-shot, one second: during a scan onSyncProgress starts it only when idle, so the list
    // reloads at most once a second.
    refreshTimer = new QTimer(this);
    refreshTimer->setSingleShot(true);
    refreshTimer->setInterval(1000);
    connect(refreshTimer, &QTimer::timeout, this, &Inventory::refreshList);

    trackActions = new QMenu(this);
    QAction *openFileAction = trackActions->addAction(tr("Open file in editor"));
    QAction *openDirAction = trackActions->addAction(tr("Open folder in file browser"));
    // Queued, so opening the file or folder runs after the menu has closed.
    connect(openFileAction, &QAction::triggered, this, &Inventory::openFile, queuedUnique);
    connect(openDirAction, &QAction::triggered, this, &Inventory::openDir, queuedUnique);
    ui->pushButtonTrackActions->setMenu(trackActions);

    ui->tableWidgetDetail->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    ui->listViewResult->setItemDelegate(new TrackListDelegate(this));
    ui->listViewCategories->setItemDelegate(new CategoryListDelegate(this));

    // Return in the search box always starts in SongBars.
    connect(ui->lineEditQuery, &QLineEdit::returnPressed, this, &Inventory::startSongBars, queuedUnique);

    ui->labelCoverArt->setMaximumSize(200, 200);
    ui->labelCoverArt->setScaledContents(true);
    // Silent until configure reads the volume setting.
    ui->widgetPreview->setVolume(0);
    connect(ui->widgetPreview, &MediaPreview::durationChanged, this, &Inventory::durationUpdate);
    connect(ui->widgetPreview, &MediaPreview::finished, this, &Inventory::playerFinished);
    ui->stackedWidgetResult->setCurrentWidget(ui->pageNoResult);

    // Batched layout lays rows out a page of the model at a time, and uniform sizes spare the view
    // from measuring each row.
    ui->listViewResult->setUniformItemSizes(true);
    ui->listViewResult->setLayoutMode(QListView::Batched);
    ui->listViewResult->setBatchSize(TrackModel::pageSize);
}

Inventory::~Inventory()
{
    // The views outlive the models by a moment: nothing may reach the page from them now.
    if (QItemSelectionModel *selection = ui->listViewResult->selectionModel())
        disconnect(selection, nullptr, this, nullptr);
    delete ui;
    ui = nullptr;
    category.reset();
    previewed.reset();
    settings.reset();
    trackModel.reset();
    trackBase.reset();
}

// Replaces any earlier settings and base; with a null base no model is made and the page shows the
// no-database state.
void Inventory::configure(QSharedPointer<Settings> store, QSharedPointer<TrackBase> base)
{
    settings = std::move(store);
    trackBase = std::move(base);
    if (trackBase) {
        auto model = QSharedPointer<TrackModel>::create(trackBase);
        // setModel gives the view a new selection model, so the currentChanged connection below
        // must come after it; the view holds only a raw pointer, so trackModel keeps the model
        // alive.
        ui->listViewResult->setModel(model.data());
        model->setQuery(QString());
        // Every change of the current row previews it, unless code moved the row with
        // quietSelection set.
        connect(ui->listViewResult->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex &current, const QModelIndex &) {
                    if (!quietSelection)
                        resultClicked(current);
                });
        trackModel = model;
        // The track base may report progress from a scan running elsewhere; queued delivery brings
        // it to this thread.
        connect(trackBase.data(), &TrackBase::syncProgress, this, &Inventory::onSyncProgress, queuedUnique);
        auto categoriesModel = std::make_unique<CategoryModel>();
        ui->listViewCategories->setModel(categoriesModel.get());
        categoryModel = std::move(categoriesModel);
    }
    // With settings the stored volume is used, 0 when it is absent; without settings the preview
    // plays at 100.
    ui->widgetPreview->setVolume(settings ? settings->getCustomSettingInt(QStringLiteral("volume"), 0) : 100);
    updateResultAvailability();
}

void Inventory::query(const QString &text)
{
    ScopeTimer timer(QStringLiteral("Inventory::on_lineEditQuery_textChanged()"), 1);
    if (!trackModel) {
        qWarning() << "No search model, aborting search...";
        return;
    }
    // Each text change schedules its own run after 100 ms, carrying the navigation count of that
    // moment; runs are not merged, so fast typing runs each text in turn.
    QTimer::singleShot(100, this, [this, text, armedAt = navigations] {
        if (!trackModel)
            return;
        ++searches;
        // Remembers the track count this list was built from, so refreshList reloads only when the
        // count has changed.
        listedTracks = trackBase ? trackBase->countTracks() : -1;
        const bool reset = trackModel->setQuery(text);
        updateResultAvailability();
        // The same list as before: a row the user has moved to since stays current.
        if (!reset && navigations != armedAt)
            return;
        // A search that ends after the page was left makes its top row current without
        // previewing it there.
        if (isVisible()) {
            focusTopTrack();
        } else {
            // quietSelection stops the currentChanged handler from previewing while the page is
            // hidden.
            quietSelection = true;
            ui->listViewResult->setCurrentIndex(trackModel->index(0, 0));
            quietSelection = false;
        }
    });
}

void Inventory::updateResultAvailability()
{
    ScopeTimer timer(QStringLiteral("Inventory::updateResultAvailability()"), 1);
    // An empty search with no rows means the database itself is empty, which picks the no-database
    // page rather than the no-result page.
    const bool emptySearch = ui->lineEditQuery->text().isEmpty();
    int count = 0;
    if (trackModel)
        count = trackModel->rowCount();
    else
        qWarning() << "No search model";
    // Reload is offered only when a song directory is configured.
    ui->pushButtonReload->setVisible(
        settings && !settings->getCustomSetting(QStringLiteral("tracks_dir"), QString()).isEmpty());
    // The count text changes only when there are matches; with none the label is hidden below, so
    // its old text never shows.
    if (count > 0)
        ui->labelResultCount->setText(QStringLiteral("Matches: ") + QString::number(count));
    ui->pushButtonStartSongBars->setEnabled(count > 0);
    ui->pushButtonStartKaraoke->setEnabled(count > 0);
    ui->labelResultCount->setVisible(count > 0);
    if (count > 0)
        ui->stackedWidgetResult->setCurrentWidget(ui->pageResult);
    else
        ui->stackedWidgetResult->setCurrentWidget(emptySearch ? ui->pageNoDatabase : ui->pageNoResult);
}

void Inventory::focusTopTrack()
{
    ScopeTimer timer(QStringLiteral("Inventory::onFocusTopTrack()"), 20);
    if (!trackModel)
        return;
    // Making row 0 current previews it through the currentChanged handler.
    ui->listViewResult->setCurrentIndex(trackModel->index(0, 0));
    // The search box loses its selection with the focus: a text selected to be typed over
    // stays so.
    QLineEdit *search = ui->lineEditQuery;
    const bool allSelected = !search->text().isEmpty() && search->selectedText() == search->text();
    // Focus passes through the list and returns to the search box, so typing goes on there; a
    // fully selected text is selected again afterwards.
    ui->listViewResult->setFocus();
    search->setFocus();
    if (allSelected)
        search->selectAll();
}

void Inventory::focusSearch()
{
    ui->lineEditQuery->setFocus();
    ui->lineEditQuery->selectAll();
}

// Falls back to row 0 when no row is current; null only when there is no model or the list is
// empty.
QSharedPointer<Track> Inventory::currentTrack()
{
    QModelIndex index = ui->listViewResult->currentIndex();
    if (!index.isValid() && trackModel)
        index = trackModel->index(0, 0);
    if (!index.isValid() || !trackModel) {
        qWarning() << "Could not fetch current track, no selection";
        return {};
    }
    return trackAt(index);
}

// An invalid index clears the current row and nothing is scrolled; the cleared row previews
// nothing, so the last preview keeps playing.
void Inventory::selectRow(const QModelIndex &index)
{
    ui->listViewResult->setCurrentIndex(index);
    if (index.isValid())
        ui->listViewResult->scrollTo(index);
}

void Inventory::resultClicked(const QModelIndex &index)
{
    if (!trackModel)
        return;
    if (const QSharedPointer<Track> track = trackAt(index))
        updatePreview(track);
}

void Inventory::resultActivated(const QModelIndex &index)
{
    if (!trackModel)
        return;
    startTrack(trackAt(index));
}

// Counted so a search still waiting does not move the row the user went to.
void Inventory::nextPreview()
{
    if (!trackModel)
        return;
    ++navigations;
    const QModelIndex current = ui->listViewResult->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    // On the last of 10 rows (row 9) this asks for row 10, which is invalid and clears the current
    // row; the next press starts from -1 and lands on row 0.
    selectRow(trackModel->index(row + 1, 0));
}

void Inventory::previousPreview()
{
    if (!trackModel)
        return;
    ++navigations;
    const QModelIndex current = ui->listViewResult->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    // From row 0 this asks for row -1 and clears the current row; further presses stay cleared,
    // since -1 - 1 is invalid too.
    selectRow(trackModel->index(row - 1, 0));
}

void Inventory::randomPreview()
{
    if (!trackModel)
        return;
    ++navigations;
    // Seeded by the second: presses within one second land on the same row.
    std::srand(unsigned(std::time(nullptr)));
    // An empty list returns here with the selection unchanged, though the navigation was already
    // counted.
    const int n = trackModel->rowCount();
    if (n <= 0)
        return;
    selectRow(trackModel->index(std::rand() % n, 0));
}

void Inventory::playerFinished(bool atEnd)
{
    qDebug() << "FINISHED" << atEnd;
    // A preview that ran to its end advances to the next row, which previews that song through the
    // selection handler.
    if (atEnd)
        nextPreview();
}

void Inventory::restart()
{
    // Does nothing when the current song is the one already previewed, since updatePreview skips
    // an equal path.
    updatePreview(currentTrack());
}

void Inventory::invoked()
{
    // Runs the current text again when the page is shown, so the list reflects scans made
    // meanwhile.
    query(ui->lineEditQuery->text());
}

void Inventory::unvoked()
{
    // A null track stops the preview and clears the cover and details.
    updatePreview({});
}

void Inventory::arrowNavigation()
{
    ui->listViewResult->setFocus();
}

// Escape in steps: the first focuses the search box, the next clears its text, and only with focus
// in an empty box does it return true.
bool Inventory::escape()
{
    if (!ui->lineEditQuery->hasFocus()) {
        ui->lineEditQuery->setFocus();
        return false;
    }
    if (!ui->lineEditQuery->text().isEmpty()) {
        ui->lineEditQuery->setText(QString());
        return false;
    }
    return true;
}

void Inventory::updatePreview(QSharedPointer<Track> track)
{
    ScopeTimer timer(QStringLiteral("Inventory::updatePreview(%1)").arg(track ? QStringLiteral("track")
                                                                               : QStringLiteral("null")),
                     320);
    // Nothing to change when nothing is previewed and none is asked for, or when the same file is
    // asked again, so reselecting a song does not restart its audio.
    if (!track && !previewed)
        return;
    if (track && previewed && track->path == previewed->path)
        return;
    // Details are filled before the new audio starts, so their duration is the old one until
    // durationUpdate fills them again.
    updateDetails(track);
    if (track) {
        parseTrack(track);
        ui->widgetPreview->preview(track);
        ui->labelCoverArt->setPixmap(track->coverPixmap);
    } else {
        ui->widgetPreview->stop();
        ui->labelCoverArt->setPixmap(QPixmap());
    }
    // Set last: durationUpdate compares against this to ignore reports for other audio.
    previewed = track;
}

void Inventory::updateDetails(QSharedPointer<Track> track)
{
    ScopeTimer timer(QStringLiteral("Inventory::updateDetails()"), 1);
    QTableWidget *table = ui->tableWidgetDetail;
    table->clearContents();
    table->setRowCount(0);
    if (track) {
        // QMap orders the rows by key: Artist, BPM, Creator, Duration, Gap, Genre, Language,
        // Notes..., Title, Year, not in insertion order.
        QMap<QString, QString> rows;
        rows.insert(QStringLiteral("Title"), track->title);
        rows.insert(QStringLiteral("Artist"), track->artist);
        rows.insert(QStringLiteral("Genre"), track->genre);
        // Creator and Language rows are left out when empty; the other rows always show, even with
        // empty text or 0.
        if (!track->creator.isEmpty())
            rows.insert(QStringLiteral("Creator"), track->creator);
        if (!track->language.isEmpty())
            rows.insert(QStringLiteral("Language"), track->language);
        rows.insert(QStringLiteral("Year"), QString::number(track->year));
        rows.insert(QStringLiteral("BPM"), QString::number(track->bpm, 'g', 6));
        rows.insert(QStringLiteral("Notes Total"), QString::number(track->notesTotal));
        rows.insert(QStringLiteral("Notes Golden"), QString::number(track->notesGolden));
        rows.insert(QStringLiteral("Notes Freestyle"), QString::number(track->notesFreestyle));
        // The preview reports milliseconds; both durations are converted to seconds.
        rows.insert(QStringLiteral("Duration"),
                    humanReadableDuration(double(ui->widgetPreview->audioDuration()) / 1000.0, 1));
        rows.insert(QStringLiteral("Gap"), humanReadableDuration(track->gap / 1000.0, 1));
        table->setColumnCount(2);
        table->setRowCount(int(rows.size()));
        int row = 0;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it, ++row) {
            table->setItem(row, 0, new QTableWidgetItem(it.key()));
            table->setItem(row, 1, new QTableWidgetItem(it.value()));
        }
    }
    table->resizeColumnsToContents();
    // Emitted for a null track too, so listeners can clear what they show.
    emit preview(track, mode);
}

void Inventory::durationUpdate(qint64 duration)
{
    // The report arrives queued: one for audio no longer previewed (stopped by a round's start,
    // or replaced by the next row's) would write a wrong length and show stale details.
    if (!previewed || duration != ui->widgetPreview->audioDuration())
        return;
    // The length is stored on the current row's track, which may differ from previewed when the
    // list was reloaded.
    QSharedPointer<Track> track = currentTrack();
    if (track) {
        track->mediaDuration = duration;
        // A later search of the same text restores the previewed song as a new, unparsed
        // track: the details show the parsed one.
        if (previewed && previewed != track && previewed->path == track->path) {
            previewed->mediaDuration = duration;
            track = previewed;
        }
    }
    updateDetails(track);
}

// A null track does nothing and emits nothing.
void Inventory::startTrack(QSharedPointer<Track> track)
{
    if (!track) {
        qWarning() << "Could not start null track, aborting...";
        return;
    }
    // The preview stops first, so its audio does not play on into the round.
    updatePreview({});
    emit start(track, mode);
}

void Inventory::startSongBars()
{
    mode = PlayMode::SongBars;
    startTrack(currentTrack());
}

void Inventory::startKaraoke()
{
    mode = PlayMode::Karaoke;
    startTrack(currentTrack());
}

void Inventory::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepted here so it does not travel on to the page's parents.
        event->accept();
        // The search box and the result list pass Return on after they have acted on it
        // (returnPressed, activated): one press starts one round.
        if (ui->lineEditQuery->hasFocus())
            return;
        if (ui->listViewResult->hasFocus() && ui->listViewResult->currentIndex().isValid())
            return;
        // Return elsewhere on the page keeps Karaoke if that was last started, otherwise SongBars.
        if (mode != PlayMode::Karaoke)
            mode = PlayMode::SongBars;
        startTrack(currentTrack());
        return;
    case Qt::Key_Up:
        previousPreview();
        return;
    case Qt::Key_Down:
        nextPreview();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

QString Inventory::checkedTrackFile()
{
    const QSharedPointer<Track> track = currentTrack();
    if (!track)
        return {};
    // The path comes from the database file in the song folder: only a song text file of the
    // song directory may reach the desktop.
    const QString songDir = trackBase ? trackBase->tracksDirectory()
                                      : (settings ? settings->getCustomSetting(QStringLiteral("tracks_dir")) : QString());
    // canonicalFilePath resolves links and ".." and is empty for a missing path, so with root
    // /music/songs a track /music/songs/../x.txt becomes /music/x.txt and fails the prefix test.
    const QString root = songDir.isEmpty() ? QString() : QFileInfo(songDir).canonicalFilePath();
    const QFileInfo file(track->path);
    const QString path = file.canonicalFilePath();
    const QFileInfo target(path);
    if (root.isEmpty() || path.isEmpty() || !target.isFile() || target.suffix() != QLatin1String("txt")
        || !path.startsWith(root + QLatin1Char('/'))) {
        qWarning() << "Refusing to open" << track->path << "outside the song text files of" << songDir;
        return {};
    }
    return path;
}

void Inventory::openFile()
{
    const QString path = checkedTrackFile();
    if (path.isEmpty())
        return;
    qDebug() << "Opening file location for" << path;
    openWithDesktop(path);
}

void Inventory::openDir()
{
    const QString path = checkedTrackFile();
    if (path.isEmpty())
        return;
    // The folder of the checked file, with a trailing slash so the URL names a directory.
    const QString dir = QFileInfo(path).absolutePath() + QLatin1Char('/');
    qDebug() << "Opening dir location for" << dir;
    openWithDesktop(dir);
}

void Inventory::categoryClicked(const QModelIndex &index)
{
    const QVariant value = index.isValid() ? index.data(Qt::DisplayRole) : QVariant();
    // The chosen category is only stored and logged; the search and the list are not changed by
    // it.
    category = value.canConvert<QSharedPointer<Category>>() ? value.value<QSharedPointer<Category>>()
                                                            : QSharedPointer<Category>();
    if (category)
        qDebug() << "CATEGORY SELECTED" << category->name << category->description << category->iconPath
                 << category->query;
    else
        qDebug() << "NO CATEGORY SELECTED";
}

void Inventory::onSyncProgress(int total, int partial, int parsed, int failed)
{
    // The list follows the scan: what it has written shows at most a second later, and all of it
    // once the scan is complete.
    if (total > 0) {
        // Example: total 500 with 500 partial and 500 parsed reloads at once; with 120 parsed the
        // timer starts if idle and reloads a second later.
        if (partial >= total && parsed >= total) {
            refreshTimer->stop();
            refreshList();
        } else if (!refreshTimer->isActive()) {
            refreshTimer->start();
        }
    }
    // A total of 0 hides the database line and touches neither the list nor the timer.
    ui->labelTracksAvailablePre->setVisible(total > 0);
    ui->labelTracksAvailable->setVisible(total > 0);
    if (total > 0)
        ui->labelTracksAvailable->setText(syncProgressText(total, partial, parsed, failed));
}

void Inventory::refreshList()
{
    if (!trackBase || !trackModel)
        return;
    const int tracks = trackBase->countTracks();
    // An unchanged count means nothing new to list, so the view and the current row stay as they
    // are.
    if (tracks == listedTracks)
        return;
    listedTracks = tracks;
    // The current song is taken before the model is invalidated, because its index means nothing
    // after.
    const QModelIndex currentIndex = ui->listViewResult->currentIndex();
    const QSharedPointer<Track> current = currentIndex.isValid() ? trackAt(currentIndex) : nullptr;
    trackModel->invalidate();
    trackModel->setQuery(ui->lineEditQuery->text());
    updateResultAvailability();
    // With no current song on a visible page the top row becomes current and is previewed; on a
    // hidden page row 0 becomes current quietly below.
    if (!current && isVisible()) {
        focusTopTrack();
        return;
    }
    // The row the player is on stays current, without a new preview.
    const int row = current ? trackModel->rowOfPath(current->path) : 0;
    // quietSelection keeps the currentChanged handler from restarting the preview for the same
    // song.
    quietSelection = true;
    ui->listViewResult->setCurrentIndex(row >= 0 ? trackModel->index(row, 0) : QModelIndex());
    if (row >= 0)
        ui->listViewResult->scrollTo(trackModel->index(row, 0));
    quietSelection = false;
}

void Inventory::onOutputChanged(const QString &name)
{
    qDebug() << "Inventory widget output changed to" << name;
    // Without a preview widget the new output is only logged.
    if (!ui->widgetPreview) {
        qWarning() << "Inventory widget no audio player";
        return;
    }
    ui->widgetPreview->onOutputChanged(name);
}

void Inventory::setVolume(int volume)
{
    ui->widgetPreview->setVolume(volume);
}

void Inventory::reload()
{
    if (!trackBase)
        return;
    // The scan's progress arrives later through syncProgress; the query shows what is listed now.
    trackBase->synchronize();
    query(ui->lineEditQuery->text());
}

void Inventory::openSettings()
{
    // Only emits; the receiver of goToSettings decides which page to show.
    emit goToSettings();
}
