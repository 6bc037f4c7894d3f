/*
 * Drives the track-library part of the settings page. The page shows the stored tracks directory,
 * lets the user choose a new one, starts a rescan, and shows the scan's counts and failed files.
 * configure() must come first, binding the track base and the settings store. After that, progress
 * reports from the base reach onSyncProgress through a queued connection. Choosing a folder stores
 * it under "tracks_dir", announces trackLocationChanged and queues a rescan. The list of failed
 * files is rebuilt from the base whenever its toggle button is checked.
 */
#include "karaoke/app/pages/FileSettings.h"

#include "appkit/Settings.h"
#include "karaoke/app/toast/NoticeData.h"
#include "karaoke/app/toast/NoticeStack.h"
#include "karaoke/library/TrackBase.h"
#include "karaoke/library/TrackTraverser.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

// The button connections use signal and slot name strings, so locate(), traverse() and
// showFailures(bool) must stay slots with exactly these signatures, or Qt refuses the connection
// at run time.
void Ui_FileSettings::setupUi(QWidget *FileSettings)
{
    FileSettings->setObjectName(QStringLiteral("FileSettings"));
    FileSettings->resize(434, 163);
    FileSettings->setWindowTitle(QStringLiteral("Form"));
    verticalLayout = new QVBoxLayout(FileSettings);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    labelNotice = new toast::NoticeStack(FileSettings);
    labelNotice->setObjectName(QStringLiteral("labelNotice"));
    verticalLayout->addWidget(labelNotice);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    label_2 = new QLabel(QStringLiteral("Track directory"), FileSettings);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    horizontalLayout->addWidget(label_2);
    // The text is replaced by the stored directory once refresh() runs with settings.
    labelDir = new QLabel(QStringLiteral("c:tracks"), FileSettings);
    labelDir->setObjectName(QStringLiteral("labelDir"));
    labelDir->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    labelDir->setFrameShape(QFrame::StyledPanel);
    horizontalLayout->addWidget(labelDir);
    pushButtonLocate = new QPushButton(QStringLiteral("Locate"), FileSettings);
    pushButtonLocate->setObjectName(QStringLiteral("pushButtonLocate"));
    pushButtonLocate->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    pushButtonLocate->setToolTip(QStringLiteral("Locate the directory to scan for tracks"));
    horizontalLayout->addWidget(pushButtonLocate);
    pushButtonTraverse = new QPushButton(QStringLiteral("Refresh"), FileSettings);
    pushButtonTraverse->setObjectName(QStringLiteral("pushButtonTraverse"));
    pushButtonTraverse->setToolTip(QStringLiteral("Reload all tracks from the directory"));
    horizontalLayout->addWidget(pushButtonTraverse);
    verticalLayout->addLayout(horizontalLayout);

    formLayout = new QFormLayout();
    formLayout->setObjectName(QStringLiteral("formLayout"));
    label = new QLabel(QStringLiteral("Tracks found"), FileSettings);
    label->setObjectName(QStringLiteral("label"));
    labelTracksFound = new QLabel(QStringLiteral("N/A"), FileSettings);
    labelTracksFound->setObjectName(QStringLiteral("labelTracksFound"));
    QFont bold = labelTracksFound->font();
    bold.setBold(true);
    labelTracksFound->setFont(bold);
    formLayout->addRow(label, labelTracksFound);
    verticalLayout->addLayout(formLayout);
    pushButtonFailures = new QPushButton(QStringLiteral("Show failed files"), FileSettings);
    pushButtonFailures->setObjectName(QStringLiteral("pushButtonFailures"));
    pushButtonFailures->setToolTip(QStringLiteral("List the song files the last scan could not read, and why"));
    pushButtonFailures->setCheckable(true);
    // The button and the tree stay hidden until a progress report counts at least one failure.
    pushButtonFailures->hide();
    verticalLayout->addWidget(pushButtonFailures, 0, Qt::AlignLeft);
    treeFailures = new QTreeWidget(FileSettings);
    treeFailures->setObjectName(QStringLiteral("treeFailures"));
    treeFailures->setColumnCount(2);
    treeFailures->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Reason")});
    treeFailures->setRootIsDecorated(false);
    treeFailures->setUniformRowHeights(true);
    treeFailures->header()->setSectionResizeMode(QHeaderView::Interactive);
    treeFailures->hide();
    // A stretch of 1 lets the failures tree take the spare height when it is shown.
    verticalLayout->addWidget(treeFailures, 1);
    verticalLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));

    QWidget::setTabOrder(pushButtonLocate, pushButtonTraverse);
    QObject::connect(pushButtonLocate, SIGNAL(clicked()), FileSettings, SLOT(locate()));
    QObject::connect(pushButtonTraverse, SIGNAL(clicked()), FileSettings, SLOT(traverse()));
    QObject::connect(pushButtonFailures, SIGNAL(toggled(bool)), FileSettings, SLOT(showFailures(bool)));
}

FileSettings::FileSettings(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_FileSettings)
{
    ui->setupUi(this);
    // The notice stack starts empty and hidden.
    setNotice(QString());
    ui->pushButtonLocate->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    // Only the icon is shown; the tooltip still names the action.
    ui->pushButtonLocate->setText(QString());
}

FileSettings::~FileSettings()
{
    // Only the form struct is deleted here; the widgets it points to are children of this page and
    // go with it.
    delete ui;
}

void FileSettings::configure(QSharedPointer<TrackBase> base, QSharedPointer<Settings> store)
{
    trackBase = std::move(base);
    settings = std::move(store);
    // UniqueConnection stops a repeated configure with the same base from connecting twice, which
    // would update the label twice per report.
    if (trackBase)
        connect(trackBase.data(), &TrackBase::syncProgress, this, &FileSettings::onSyncProgress,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    refresh();
}

void FileSettings::refresh()
{
    // Without a store nothing is read or shown.
    if (!settings)
        return;
    tracksDir = settings->getCustomSetting(QStringLiteral("tracks_dir"), QString()).trimmed();
    ui->labelDir->setText(tracksDir);
    // The last scan's counts, its failures included; the rows alone before any scan reported.
    const TrackBase::Progress shown = trackBase ? trackBase->progress() : TrackBase::Progress();
    // A negative total is taken to mean that no scan has reported yet. In that case the stored row
    // count is shown with no failures: 120 rows gives onSyncProgress(120, 120, 120, 0), which
    // hides the failures button.
    if (shown.total >= 0) {
        onSyncProgress(shown.total, shown.partial, shown.parsed, shown.failed);
        return;
    }
    const int n = trackBase ? trackBase->countTracks() : 0;
    onSyncProgress(n, n, n, 0);
}

void FileSettings::invoked()
{
    if (!settings)
        return;
    // Once settings is set, the N/A is overwritten by refresh() within this same call.
    ui->labelDir->setText(settings->getCustomSetting(QStringLiteral("tracks_dir"), QString()).trimmed());
    ui->labelTracksFound->setText(QStringLiteral("N/A"));
    refresh();
}

void FileSettings::onSyncProgress(int total, int partial, int parsed, int failed)
{
    ui->labelTracksFound->setText(syncProgressText(total, partial, parsed, failed));
    // Unchecking only emits toggled when the button was checked. That signal then runs
    // showFailures(false), which empties and hides the tree.
    ui->pushButtonFailures->setVisible(failed > 0);
    if (failed <= 0)
        ui->pushButtonFailures->setChecked(false);
    else if (ui->pushButtonFailures->isChecked() && ui->treeFailures->topLevelItemCount() != failed)
        showFailures(true);
}

void FileSettings::showFailures(bool show)
{
    ui->pushButtonFailures->setText(show ? QStringLiteral("Hide failed files") : QStringLiteral("Show failed files"));
    // Clearing before each rebuild keeps rows from doubling; hiding the list empties it too.
    ui->treeFailures->clear();
    ui->treeFailures->setVisible(show);
    if (!show || !trackBase)
        return;
    // Rows are collected first and added in one call. The path column shows native separators,
    // while the tooltips hold the raw path and the reason.
    QList<QTreeWidgetItem *> items;
    for (const ScanFailure &failure : trackBase->scanFailures()) {
        auto *item = new QTreeWidgetItem({QDir::toNativeSeparators(failure.path), failure.reason});
        item->setToolTip(0, failure.path);
        item->setToolTip(1, failure.reason);
        items.append(item);
    }
    ui->treeFailures->addTopLevelItems(items);
    ui->treeFailures->resizeColumnToContents(0);
}

void FileSettings::traverse()
{
    // Without a base the button does nothing.
    if (trackBase)
        trackBase->synchronize();
}

void FileSettings::locate()
{
    // The dialog opens at the directory the label shows and returns an empty string on cancel.
    const QString dir = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select tracks directory"), ui->labelDir->text(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // A cancelled dialog, or a page without a store, leaves the stored directory unchanged.
    if (dir.isEmpty() || !settings)
        return;
    settings->setCustomSetting(QStringLiteral("tracks_dir"), dir);
    ui->labelDir->setText(dir);
    // A new directory clears any earlier warning.
    setNotice(QString());
    emit trackLocationChanged();
    // The chosen folder is scanned at once, after the library has moved to it.
    QMetaObject::invokeMethod(this, &FileSettings::traverse, Qt::QueuedConnection);
}

void FileSettings::setNotice(const QString &text)
{
    // Empty text both clears and hides the stack. Any other text is posted as a warning with an
    // empty second field, and the stack is shown.
    if (text.isEmpty()) {
        ui->labelNotice->clear();
        ui->labelNotice->hide();
        return;
    }
    ui->labelNotice->post(toast::Warning, text, QString());
    ui->labelNotice->show();
}
