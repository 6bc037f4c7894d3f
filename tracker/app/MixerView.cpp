/*
 * Implements the mixer page, building its form in code and caching strips in a hash keyed by node
 * address. rebuildChannels runs on every show and whenever a non-null song is set. It empties the
 * strip row, deletes strips whose node left the graph, and re-adds one strip per output node in
 * graph order. While the page is visible, a 16 ms timer calls each strip's syncFromNode and sets
 * its level bar from the output processor's level; hiding the page stops the timer. Mute All and
 * Unmute All act only on the strips currently shown.
 */
#include "tracker/app/MixerView.h"

#include "tracker/app/ChannelWidget.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/processors/OutputProcessor.h"
#include "tracker/engine/song/Song.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

void MixerView::Form::setupUi(QWidget *form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("MixerView"));
    form->resize(1250, 1246);
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    pushButtonMuteAll = new QPushButton(form);
    pushButtonMuteAll->setObjectName(QStringLiteral("pushButtonMuteAll"));
    pushButtonMuteAll->setText(tr("Mute All"));
    horizontalLayout->addWidget(pushButtonMuteAll);
    pushButtonUnmuteAll = new QPushButton(form);
    pushButtonUnmuteAll->setObjectName(QStringLiteral("pushButtonUnmuteAll"));
    pushButtonUnmuteAll->setText(tr("Unmute All"));
    horizontalLayout->addWidget(pushButtonUnmuteAll);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);

    scrollAreaChannels = new QScrollArea(form);
    scrollAreaChannels->setObjectName(QStringLiteral("scrollAreaChannels"));
    // Strips shrink to their smallest height; below that the row scrolls.
    scrollAreaChannels->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The area is resizable, so the contents' geometry below is only a starting size and then
    // follows the viewport.
    scrollAreaChannels->setWidgetResizable(true);
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(0, 0, 1248, 1211);
    // The strip area gets the same dark window colour whether the page is active, inactive or
    // disabled.
    QPalette palette = scrollAreaWidgetContents->palette();
    const QColor dark(27, 30, 32);
    palette.setBrush(QPalette::Active, QPalette::Window, dark);
    palette.setBrush(QPalette::Inactive, QPalette::Window, dark);
    palette.setBrush(QPalette::Disabled, QPalette::Base, dark);
    palette.setBrush(QPalette::Disabled, QPalette::Window, dark);
    scrollAreaWidgetContents->setPalette(palette);
    horizontalLayout_3 = new QHBoxLayout(scrollAreaWidgetContents);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(0);
    horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
    widgetChannels = new QWidget(scrollAreaWidgetContents);
    widgetChannels->setObjectName(QStringLiteral("widgetChannels"));
    horizontalLayoutChannels = new QHBoxLayout(widgetChannels);
    horizontalLayoutChannels->setObjectName(QStringLiteral("horizontalLayoutChannels"));
    const QMargins margins = horizontalLayoutChannels->contentsMargins();
    horizontalLayoutChannels->setContentsMargins(4, margins.top(), 4, margins.bottom());
    // The placeholder is a direct child of widgetChannels, so the first rebuildChannels takes it
    // out of the layout and hides it along with the strips.
    labelPlaceholder = new QLabel(widgetChannels);
    labelPlaceholder->setObjectName(QStringLiteral("labelPlaceholder"));
    labelPlaceholder->setAlignment(Qt::AlignCenter);
    labelPlaceholder->setText(tr("Channels Go Here"));
    horizontalLayoutChannels->addWidget(labelPlaceholder);
    horizontalLayout_3->addWidget(widgetChannels);
    horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    scrollAreaChannels->setWidget(scrollAreaWidgetContents);
    verticalLayout->addWidget(scrollAreaChannels);
    form->setWindowTitle(tr("MixerView"));
}

MixerView::MixerView() : QWidget(nullptr), ui(new Form)
{
    ui->setupUi(this);
    connect(ui->pushButtonMuteAll, &QPushButton::clicked, this, [this] { muteAll(true); });
    connect(ui->pushButtonUnmuteAll, &QPushButton::clicked, this, [this] { muteAll(false); });
    setMouseTracking(true);
    // Precise 16 ms ticks give about 60 refreshes a second; the timer starts only in showEvent.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(16);
    connect(&timer, &QTimer::timeout, this, &MixerView::onUpdateTimer);
}

MixerView::~MixerView()
{
    // Form holds plain pointers only; deleting it leaves the widgets to their Qt parents.
    timer.stop();
    delete ui;
}

void MixerView::setSong(std::shared_ptr<Song> newSong)
{
    song = std::move(newSong);
    // A null song keeps the old strips until the next rebuild, which then deletes every strip.
    if (!song)
        return;
    update();
    rebuildChannels();
}

ChannelWidget *MixerView::channelWidgetForNode(const std::shared_ptr<kelt::Node> &node)
{
    // There is one strip per node address, and later calls return the cached strip. A new strip is
    // hidden and outside the layout; the caller places and shows it.
    if (ChannelWidget *known = channels.value(node.get()))
        return known;
    auto *strip = new ChannelWidget(ui->widgetChannels);
    strip->node = node;
    strip->updateFromNode();
    channels.insert(node.get(), strip);
    strip->hide();
    return strip;
}

void MixerView::rebuildChannels()
{
    if (!ui || !ui->widgetChannels)
        return;
    // Every direct child leaves the layout and is hidden first. Strips of nodes that stay in the
    // graph but are not output nodes therefore remain cached but unseen.
    const QList<QWidget *> children =
        ui->widgetChannels->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        ui->horizontalLayoutChannels->removeWidget(child);
        child->hide();
    }
    // Strips of nodes that left the song go with them.
    const QList<std::shared_ptr<kelt::Node>> nodes =
        song && song->graph() ? song->graph()->nodes() : QList<std::shared_ptr<kelt::Node>>();
    for (auto it = channels.begin(); it != channels.end();) {
        ChannelWidget *strip = it.value();
        // A strip with no node, or whose node is not in the current graph, is deleted and dropped
        // from the cache.
        if (!strip->node || !nodes.contains(strip->node)) {
            delete strip;
            it = channels.erase(it);
        } else {
            ++it;
        }
    }
    if (!song)
        return;
    if (song->graph()) {
        for (const std::shared_ptr<kelt::Node> &node : nodes) {
            // Only nodes with a processor and the type name "Output" get a strip. For example,
            // nodes [A Output, B other, C Output] show A, then C.
            if (!node || !node->processor() || node->typeName() != QStringLiteral("Output"))
                continue;
            ChannelWidget *strip = channelWidgetForNode(node);
            ui->horizontalLayoutChannels->addWidget(strip);
            strip->updateFromNode();
            strip->show();
        }
    }
    update();
}

void MixerView::onUpdateTimer()
{
    // The timer stops itself if it fires while the page is not visible.
    if (!isVisible()) {
        qDebug() << "MixerView::onUpdateTimer running but not visible - stopping timer";
        timer.stop();
        return;
    }
    // Hidden strips are direct children too, so they get synced as well.
    const QList<ChannelWidget *> strips =
        ui->widgetChannels->findChildren<ChannelWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (ChannelWidget *strip : strips) {
        if (!strip->node)
            continue;
        strip->syncFromNode();
        const auto output = std::dynamic_pointer_cast<OutputProcessor>(strip->node->processor());
        if (!output)
            continue;
        QProgressBar *bar = strip->form()->progressBar;
        // The level is scaled to the bar's range; for example, 0.5 with a maximum of 100 gives 50.
        // Results below 0 or above the maximum leave the bar as it was.
        const double value = std::round(output->level * bar->maximum());
        if (value >= 0.0 && value <= bar->maximum())
            bar->setValue(int(value));
    }
}

void MixerView::muteAll(bool on)
{
    const QList<ChannelWidget *> strips =
        ui->widgetChannels->findChildren<ChannelWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (ChannelWidget *strip : strips) {
        // Hidden strips are skipped, so the cached strips of nodes not shown keep their mute
        // state.
        if (!strip->node || strip->isHidden())
            continue;
        strip->node->setMute(on);
        strip->syncFromNode();
    }
}

void MixerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Rebuilding on each show picks up graph changes made on other pages before the timer starts
    // reading.
    rebuildChannels();
    timer.start();
}

void MixerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    timer.stop();
}

void MixerView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    // Return, Enter and Delete are accepted and do nothing here.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    case Qt::Key_Delete:
        event->accept();
        return;
    // Navigation keys are accepted and only trigger a repaint.
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        event->accept();
        update();
        return;
    default:
        // Any other key goes to QWidget's default handling.
        QWidget::keyPressEvent(event);
    }
}

void MixerView::wheelEvent(QWheelEvent *event)
{
    if (!song)
        return;
    const QPoint degrees = event->angleDelta();
    // angleDelta is in eighths of a degree. Only a turn that rounds to at least one degree on
    // either axis is accepted and repaints; for example, 120 gives 15 degrees.
    if (std::lround(degrees.x() / 8.0) != 0 || std::lround(degrees.y() / 8.0) != 0) {
        event->accept();
        update();
    }
}
