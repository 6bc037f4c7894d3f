/*
 * Builds the page header's bar in code: a fixed 48-pixel-high row with the back button at the left
 * edge and the logo button pushed to the right edge. Each click becomes one of the widget's
 * signals, which the main window connects to its page flow and its full-screen switch.
 */
#include "karaoke/app/shell/HeaderWidget.h"

#include "appkit/Utilities.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QSpacerItem>

HeaderWidget::HeaderWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HeaderWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(153, 48);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    setMinimumSize(48, 48);
    // Minimum and maximum heights are both 48, so only the width follows the layout.
    setMaximumSize(99999, 48);

    horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout->setSpacing(0);

    pushButtonGoBack = new QPushButton(this);
    pushButtonGoBack->setObjectName(QStringLiteral("pushButtonGoBack"));
    pushButtonGoBack->setFixedSize(48, 48);
    pushButtonGoBack->setIcon(QIcon(QStringLiteral(":/vector/go_back.svg")));
    pushButtonGoBack->setIconSize(QSize(24, 24));
    horizontalLayout->addWidget(pushButtonGoBack);

    // The expanding spacer takes all spare width, keeping the two buttons at opposite edges.
    horizontalLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    pushButtonLogo = new QPushButton(this);
    pushButtonLogo->setObjectName(QStringLiteral("pushButtonLogo"));
    pushButtonLogo->setFixedSize(48, 48);
    pushButtonLogo->setIcon(QIcon(logoPath()));
    pushButtonLogo->setIconSize(QSize(40, 40));
    pushButtonLogo->setCheckable(false);
    horizontalLayout->addWidget(pushButtonLogo);

    // This binds the on_<objectName>_<signal> slots by name, so it must run after every object
    // name above is set.
    QMetaObject::connectSlotsByName(this);
}

HeaderWidget::~HeaderWidget() = default;

void HeaderWidget::on_pushButtonGoBack_clicked()
{
    // False: unlike Escape, the header's back button leaves the library page without clearing its
    // search first.
    emit goBack(false);
}

void HeaderWidget::on_pushButtonLogo_clicked()
{
    emit toggleFullscreen();
}
