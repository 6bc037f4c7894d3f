#include "karaoke/app/pages/PlayersWidget.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

template <typename T>
T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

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
    auto *search = named(new QHBoxLayout(), "horizontalLayout");
    search->addWidget(named(new QLabel(QStringLiteral("Search"), left), "label_5"));
    search->addWidget(named(new QLineEdit(left), "lineEditQuery"));
    leftLayout->addLayout(search);
    auto *splitter = named(new QSplitter(Qt::Vertical, left), "splitter");
    splitter->setHandleWidth(30);
    leftLayout->addWidget(splitter);
    auto *stack = named(new QStackedWidget(splitter), "stackedWidgetResult");

    auto *pageResult = named(new QWidget(), "pageResult");
    auto *resultLayout = named(new QVBoxLayout(pageResult), "verticalLayout");
    resultLayout->setContentsMargins(0, 0, 0, 0);
    resultLayout->setSpacing(0);
    auto *list = named(new QListView(pageResult), "listViewResult");
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setViewMode(QListView::ListMode);
    resultLayout->addWidget(list);
    stack->addWidget(pageResult);

    auto *pageNoResult = named(new QWidget(), "pageNoResult");
    auto *noResultLayout = named(new QHBoxLayout(pageNoResult), "horizontalLayout_2");
    auto *noResult = named(new QLabel(QStringLiteral("Search yielded no results 😢"), pageNoResult), "labelNoResult");
    noResult->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    noResult->setAlignment(Qt::AlignCenter);
    noResultLayout->addWidget(noResult);
    stack->addWidget(pageNoResult);

    auto *pageNoDatabase = named(new QWidget(), "pageNoDatabase");
    auto *noDbGrid = named(new QGridLayout(pageNoDatabase), "gridLayout_2");
    noDbGrid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
    noDbGrid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    auto *noDbColumn = named(new QVBoxLayout(), "verticalLayout_3");
    auto *noDb = named(new QLabel(QStringLiteral("No tracks in Database 😠"), pageNoDatabase), "label");
    noDb->setAlignment(Qt::AlignCenter);
    noDbColumn->addWidget(noDb);
    auto *noDbButtons = named(new QHBoxLayout(), "horizontalLayout_3");
    noDbButtons->addWidget(named(new QPushButton(QStringLiteral("Reload tracks"), pageNoDatabase), "pushButtonReload"));
    noDbButtons->addWidget(named(new QPushButton(QStringLiteral("Go to Settings"), pageNoDatabase), "pushButtonSettings"));
    noDbColumn->addLayout(noDbButtons);
    noDbGrid->addLayout(noDbColumn, 1, 1);
    noDbGrid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    noDbGrid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 1);
    stack->addWidget(pageNoDatabase);
    stack->setCurrentIndex(0);

    auto *right = named(new QWidget(splitter2), "layoutWidget_2");
    auto *rightLayout = named(new QVBoxLayout(right), "verticalLayout_2");
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *avatar = named(new QLabel(right), "labelAvatar");
    avatar->setMaximumSize(20, 20);
    avatar->setLayoutDirection(Qt::LeftToRight);
    rightLayout->addWidget(avatar);
    auto *detail = named(new QTableWidget(2, 2, right), "tableWidgetDetail");
    detail->setHorizontalHeaderLabels({QStringLiteral("New Column"), QStringLiteral("Value")});
    detail->setVerticalHeaderLabels({QStringLiteral("Title"), QStringLiteral("BPM")});
    detail->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Title")));
    detail->setItem(0, 1, new QTableWidgetItem(QStringLiteral("Wakka wakka eee ooo")));
    detail->setItem(1, 0, new QTableWidgetItem(QStringLiteral("BPM")));
    detail->setItem(1, 1, new QTableWidgetItem(QStringLiteral("120")));
    detail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    detail->setFrameShape(QFrame::NoFrame);
    detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detail->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    detail->setShowGrid(true);
    detail->setWordWrap(false);
    detail->setCornerButtonEnabled(false);
    detail->horizontalHeader()->setVisible(false);
    detail->verticalHeader()->setVisible(false);
    detail->horizontalHeader()->setHighlightSections(true);
    detail->verticalHeader()->setHighlightSections(true);
    rightLayout->addWidget(detail);
    rightLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

PlayersWidget::~PlayersWidget() = default;
