/*
 * Builds the players page in code and fills it from the highscores. Each search opens a new
 * HighscoreBook on the track base, lists the matching singers as "name (best)" items that carry
 * their whole record in item roles, and picks one of three stacked pages. Making a row current,
 * whether by search() or by the user, runs showDetail(), which reads the record back out of those
 * roles into the table beside the list. Until setTrackBase() is called, every search shows the
 * no-scores page.
 */
#include "karaoke/app/pages/PlayersWidget.h"

#include "karaoke/library/HighscoreBook.h"
#include "karaoke/library/TrackBase.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSpacerItem>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Sets the object name and returns the object, so each widget is made, named and placed in one
// expression. connectSlotsByName() relies on these names: on_lineEditQuery_textChanged is joined
// to the field because it is named "lineEditQuery".
template <typename T>
T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// The record of one name, kept with its list item.
enum Role { BestRole = Qt::UserRole + 1, BestTitleRole, RoundsRole, LastRole };

} // namespace

PlayersWidget::PlayersWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PlayersWidget"));
    resize(467, 300);
    setWindowTitle(QStringLiteral("Form"));
    auto *outer = named(new QVBoxLayout(this), "verticalLayout_5");
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *splitter2 = named(new QSplitter(Qt::Horizontal, this), "splitter_2");
    splitter2->setHandleWidth(30);
    outer->addWidget(splitter2);

    auto *left = named(new QWidget(splitter2), "layoutWidget");
    auto *leftLayout = named(new QVBoxLayout(left), "verticalLayout_4");
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *searchRow = named(new QHBoxLayout(), "horizontalLayout");
    searchRow->addWidget(named(new QLabel(QStringLiteral("Search"), left), "label_5"));
    lineEditQuery = named(new QLineEdit(left), "lineEditQuery");
    searchRow->addWidget(lineEditQuery);
    leftLayout->addLayout(searchRow);
    auto *splitter = named(new QSplitter(Qt::Vertical, left), "splitter");
    splitter->setHandleWidth(30);
    leftLayout->addWidget(splitter);
    // search() picks pages by index, so their order matters: 0 is the result list, 1 the no-match
    // notice, 2 the no-scores notice.
    stackedWidgetResult = named(new QStackedWidget(splitter), "stackedWidgetResult");

    auto *pageResult = named(new QWidget(), "pageResult");
    auto *resultLayout = named(new QVBoxLayout(pageResult), "verticalLayout");
    resultLayout->setContentsMargins(0, 0, 0, 0);
    resultLayout->setSpacing(0);
    listViewResult = named(new QListView(pageResult), "listViewResult");
    listViewResult->setFrameShape(QFrame::NoFrame);
    listViewResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listViewResult->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    listViewResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listViewResult->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    listViewResult->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    listViewResult->setViewMode(QListView::ListMode);
    resultLayout->addWidget(listViewResult);
    stackedWidgetResult->addWidget(pageResult);

    auto *pageNoResult = named(new QWidget(), "pageNoResult");
    auto *noResultLayout = named(new QHBoxLayout(pageNoResult), "horizontalLayout_2");
    labelNoResult = named(new QLabel(QStringLiteral("Search yielded no results 😢"), pageNoResult), "labelNoResult");
    labelNoResult->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    labelNoResult->setAlignment(Qt::AlignCenter);
    noResultLayout->addWidget(labelNoResult);
    stackedWidgetResult->addWidget(pageNoResult);

    auto *pageNoScores = named(new QWidget(), "pageNoDatabase");
    auto *noScoresLayout = named(new QGridLayout(pageNoScores), "gridLayout_2");
    labelNoScores = named(new QLabel(QStringLiteral("Nobody has submitted a score yet"), pageNoScores), "label");
    labelNoScores->setAlignment(Qt::AlignCenter);
    noScoresLayout->addWidget(labelNoScores, 0, 0);
    stackedWidgetResult->addWidget(pageNoScores);
    stackedWidgetResult->setCurrentWidget(pageNoScores);

    auto *right = named(new QWidget(splitter2), "layoutWidget_2");
    auto *rightLayout = named(new QVBoxLayout(right), "verticalLayout_2");
    rightLayout->setContentsMargins(0, 0, 0, 0);
    tableWidgetDetail = named(new QTableWidget(0, 2, right), "tableWidgetDetail");
    tableWidgetDetail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tableWidgetDetail->setFrameShape(QFrame::NoFrame);
    tableWidgetDetail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableWidgetDetail->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    tableWidgetDetail->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidgetDetail->setShowGrid(true);
    tableWidgetDetail->setWordWrap(false);
    tableWidgetDetail->setCornerButtonEnabled(false);
    tableWidgetDetail->horizontalHeader()->setVisible(false);
    tableWidgetDetail->verticalHeader()->setVisible(false);
    tableWidgetDetail->horizontalHeader()->setStretchLastSection(true);
    tableWidgetDetail->hide();
    rightLayout->addWidget(tableWidgetDetail);
    rightLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));

    model = new QStandardItemModel(this);
    listViewResult->setModel(model);
    // The selection model only exists once the view has a model, so this must follow setModel().
    // Every change of current row then refreshes the detail table.
    connect(listViewResult->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { showDetail(); });
    QMetaObject::connectSlotsByName(this);
}

PlayersWidget::~PlayersWidget() = default;

void PlayersWidget::setTrackBase(QSharedPointer<TrackBase> base)
{
    trackBase = std::move(base);
}

void PlayersWidget::invoked()
{
    // Searching for the text already in the box rereads the highscores, so scores submitted since
    // the last visit appear.
    search(lineEditQuery->text());
    lineEditQuery->setFocus();
}

void PlayersWidget::on_lineEditQuery_textChanged(const QString &text)
{
    search(text);
}

void PlayersWidget::search(const QString &text)
{
    QList<HighscoreBook::Singer> found;
    bool anyone = false;
    if (trackBase) {
        HighscoreBook book(trackBase);
        found = book.singers(text);
        // anyone tells the two empty pages apart. Blank text that finds nobody means no scores
        // exist; text that finds nobody while the unfiltered list has names is only a missed
        // search. For example "zz" with no match and three singers on record gives page 1, while
        // "" with no match skips the second lookup and gives page 2.
        anyone = !found.isEmpty() || (!text.trimmed().isEmpty() && !book.singers().isEmpty());
    }
    model->clear();
    for (const HighscoreBook::Singer &singer : std::as_const(found)) {
        // A best of 8450 shows as "name (8450)". The name itself goes under Qt::UserRole and the
        // rest of the record under the roles above, where showDetail() reads it back.
        auto *item = new QStandardItem(QStringLiteral("%1 (%2)").arg(singer.name).arg(singer.best));
        item->setData(singer.name, Qt::UserRole);
        item->setData(singer.best, BestRole);
        item->setData(singer.bestTitle, BestTitleRole);
        item->setData(singer.rounds, RoundsRole);
        item->setData(singer.last, LastRole);
        model->appendRow(item);
    }
    if (!found.isEmpty()) {
        stackedWidgetResult->setCurrentIndex(0);
        // This fires currentChanged, which fills the detail table for the top row.
        listViewResult->setCurrentIndex(model->index(0, 0));
    } else {
        stackedWidgetResult->setCurrentIndex(anyone ? 1 : 2);
    }
    // Also called directly, so that an empty list, where no row becomes current, still empties and
    // hides the table.
    showDetail();
}

void PlayersWidget::showDetail()
{
    const QModelIndex current = listViewResult->currentIndex();
    if (!current.isValid()) {
        tableWidgetDetail->setRowCount(0);
        tableWidgetDetail->hide();
        return;
    }
    const QList<QPair<QString, QString>> rows{
        {QStringLiteral("Name"), current.data(Qt::UserRole).toString()},
        {QStringLiteral("Best score"), QString::number(current.data(BestRole).toInt())},
        {QStringLiteral("Best song"), current.data(BestTitleRole).toString()},
        {QStringLiteral("Rounds"), QString::number(current.data(RoundsRole).toInt())},
        {QStringLiteral("Last sung"), current.data(LastRole).toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))},
    };
    // clearContents() deletes the old items; setRowCount() then makes room for the five rows, and
    // the table takes ownership of the new items.
    tableWidgetDetail->clearContents();
    tableWidgetDetail->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        tableWidgetDetail->setItem(r, 0, new QTableWidgetItem(rows.at(r).first));
        tableWidgetDetail->setItem(r, 1, new QTableWidgetItem(rows.at(r).second));
    }
    // Fits the label column; the value column takes the rest because the last header section
    // stretches.
    tableWidgetDetail->resizeColumnsToContents();
    tableWidgetDetail->show();
}
