#include "karaoke/app/pages/HighscoresWidget.h"

#include "karaoke/library/TrackBase.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>

HighscoresWidget::HighscoresWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HighscoresWidget"));
    resize(735, 562);
    setWindowTitle(QStringLiteral("Form"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    tableWidgetScores = new QTableWidget(0, 5, this);
    tableWidgetScores->setObjectName(QStringLiteral("tableWidgetScores"));
    tableWidgetScores->setHorizontalHeaderLabels({QStringLiteral("Place"), QStringLiteral("Player"),
                                                  QStringLiteral("Track"), QStringLiteral("Score"),
                                                  QStringLiteral("Submitted")});
    grid->addWidget(tableWidgetScores, 0, 0, 1, 3);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 1);
    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    pushButtonSkip = new QPushButton(QStringLiteral("Skip"), this);
    pushButtonSkip->setObjectName(QStringLiteral("pushButtonSkip"));
    pushButtonSkip->setMinimumSize(96, 48);
    pushButtonSubmit = new QPushButton(QStringLiteral("Submit"), this);
    pushButtonSubmit->setObjectName(QStringLiteral("pushButtonSubmit"));
    pushButtonSubmit->setMinimumSize(96, 48);
    buttons->addWidget(pushButtonSkip);
    buttons->addWidget(pushButtonSubmit);
    grid->addLayout(buttons, 2, 1);
    setTabOrder(pushButtonSkip, pushButtonSubmit);
}

HighscoresWidget::~HighscoresWidget() = default;

void HighscoresWidget::setTrackBase(QSharedPointer<TrackBase> base)
{
    trackBase = std::move(base);
}
