/*
 * Builds a window of two buttons, New and Load Last, in code and connects their clicks by object
 * name to the two slots. Each click, and closing the window, goes through select, which hides the
 * window, stores the choice under lastSelectionKey when settings are present and emits
 * sessionSelected. Showing the window focuses the button of the stored choice, which reads as
 * "last" when nothing is stored.
 */
#include "tracker/editors/SessionSelector.h"

#include "appkit/Settings.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>

const QString SessionSelector::lastSelectionKey = QStringLiteral("kelt_session_last_selection");

namespace {
const QString kNew = QStringLiteral("new");
const QString kLast = QStringLiteral("last");
} // namespace

void Ui_SessionSelector::setupUi(QWidget *window)
{
    // A name set before setup is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("SessionSelector"));
    window->resize(431, 214);
    horizontalLayout = new QHBoxLayout(window);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    auto makeButton = [window](const char *name) {
        auto *button = new QPushButton(window);
        button->setObjectName(QLatin1String(name));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHorizontalStretch(0);
        policy.setVerticalStretch(0);
        policy.setHeightForWidth(button->sizePolicy().hasHeightForWidth());
        button->setSizePolicy(policy);
        return button;
    };
    pushButtonNewProject = makeButton("pushButtonNewProject");
    horizontalLayout->addWidget(pushButtonNewProject);
    pushButtonLastProject = makeButton("pushButtonLastProject");
    horizontalLayout->addWidget(pushButtonLastProject);

    window->setWindowTitle(QCoreApplication::translate("SessionSelector", "Select Session"));
    pushButtonNewProject->setText(QCoreApplication::translate("SessionSelector", "&New"));
    pushButtonLastProject->setText(QCoreApplication::translate("SessionSelector", "Load &Last"));
    // This connects slots named on_<objectName>_<signal>, so the button names set above must match
    // the slot names.
    QMetaObject::connectSlotsByName(window);
}

SessionSelector::SessionSelector() : QWidget(nullptr)
{
    ui.setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

SessionSelector::~SessionSelector() = default;

void SessionSelector::select(const QString &selection)
{
    // The window hides before the signal, so receivers see it already hidden.
    hide();
    if (settings)
        settings->setCustomSetting(lastSelectionKey, selection);
    emit sessionSelected(selection);
}

void SessionSelector::on_pushButtonNewProject_clicked()
{
    select(kNew);
}

void SessionSelector::on_pushButtonLastProject_clicked()
{
    select(kLast);
}

QString SessionSelector::storedSelection() const
{
    // A missing key reads as "last"; without settings the result is empty.
    return settings ? settings->getCustomSetting(lastSelectionKey, kLast) : QString();
}

void SessionSelector::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window takes focus first, so it holds focus even when there are no settings to pick a
    // button.
    setFocus();
    if (settings) {
        if (storedSelection() == kLast)
            ui.pushButtonLastProject->setFocus();
        else
            ui.pushButtonNewProject->setFocus();
    }
}

void SessionSelector::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Closing always makes a choice: the stored one if it is "last", otherwise "new", which is
    // also the choice without settings.
    select(settings && storedSelection() == kLast ? kLast : kNew);
}
