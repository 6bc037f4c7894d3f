/*
 * Builds one mixer strip's widgets by hand and keeps its Mute, Solo and volume controls in step
 * with a kelt::Node. setupUi creates the widgets into Form and stacks them in one column. The
 * constructor disables the controls that have nothing to drive and wires the toggles and fader to
 * the private setters, which write into the node and its Output processor. updateFromNode and
 * syncFromNode read the node back under signal blockers, so showing its state never writes it
 * again. The percent box reaches the node only through the slider.
 */
#include "tracker/app/ChannelWidget.h"

#include "appkit/Utilities.h"
#include "tracker/engine/processors/OutputProcessor.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Song.h"

#include <QCoreApplication>
#include <QDial>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Null when there is no node or its processor is not an OutputProcessor; both volume paths then do
// nothing to the volume.
std::shared_ptr<OutputProcessor> outputOf(const std::shared_ptr<kelt::Node> &node)
{
    return node ? std::dynamic_pointer_cast<OutputProcessor>(node->processor()) : nullptr;
}

} // namespace

void ChannelWidget::Form::setupUi(QWidget *form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("ChannelWidget"));
    form->resize(90, 884);
    // The fader and the level bar give way when the mixer is short of height.
    form->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Minimum and maximum pin the width at 90, so only the height can change.
    form->setMinimumWidth(90);
    form->setMaximumWidth(90);
    form->setAutoFillBackground(true);
    QPalette palette = form->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setBrush(group, QPalette::Base, QColor(32, 0, 0));
        palette.setBrush(group, QPalette::Window, QColor(50, 0, 49));
    }
    // Disabled widgets get the Window colour for Base as well, so greyed controls sit on the
    // strip's own background.
    palette.setBrush(QPalette::Disabled, QPalette::Base, QColor(50, 0, 49));
    palette.setBrush(QPalette::Disabled, QPalette::Window, QColor(50, 0, 49));
    form->setPalette(palette);

    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    const QMargins margins = verticalLayout->contentsMargins();
    // Only the left, right and top margins are replaced; the bottom keeps the layout's default.
    verticalLayout->setContentsMargins(4, 9, 4, margins.bottom());

    auto makeButton = [form](const char *name, const char *text) {
        auto *button = new QPushButton(form);
        button->setObjectName(QString::fromLatin1(name));
        button->setCheckable(true);
        button->setText(tr(text));
        return button;
    };
    auto makeDial = [form](const char *name) {
        auto *dial = new QDial(form);
        dial->setObjectName(QString::fromLatin1(name));
        dial->setRange(-99, 99);
        dial->setNotchesVisible(true);
        return dial;
    };
    auto makeSpin = [form](const char *name) {
        auto *box = new QSpinBox(form);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    pushButtonSolo_2 = makeButton("pushButtonSolo_2", "Clip");
    progressBar = new QProgressBar(form);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setOrientation(Qt::Vertical);
    progressBar->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    progressBar->setRange(0, 1000);
    progressBar->setValue(500);
    progressBar->setAlignment(Qt::AlignCenter);
    // An empty format hides the percentage text, leaving a plain bar.
    progressBar->setFormat(QString());
    dialGain = makeDial("dialGain");
    spinBoxGain = makeSpin("spinBoxGain");
    dialHighPass = makeDial("dialHighPass");
    spinBoxHighPass = makeSpin("spinBoxHighPass");
    dialLowPass = makeDial("dialLowPass");
    spinBoxLowPass = makeSpin("spinBoxLowPass");
    verticalSliderVolume = new QSlider(form);
    verticalSliderVolume->setObjectName(QStringLiteral("verticalSliderVolume"));
    verticalSliderVolume->setOrientation(Qt::Vertical);
    verticalSliderVolume->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    verticalSliderVolume->setTickPosition(QSlider::TicksBothSides);
    pushButtonMute = makeButton("pushButtonMute", "Mute");
    pushButtonSolo = makeButton("pushButtonSolo", "Solo");
    labelName = new QLabel(form);
    labelName->setObjectName(QStringLiteral("labelName"));
    labelName->setAlignment(Qt::AlignCenter);
    labelName->setText(tr("Name"));
    spinBoxVolume = makeSpin("spinBoxVolume");
    // This list's order is the strip's top-to-bottom order: Clip first, then the level bar, dials
    // and fader, with the name and percent box last.
    for (QWidget *w : {static_cast<QWidget *>(pushButtonSolo_2), static_cast<QWidget *>(progressBar),
                       static_cast<QWidget *>(dialGain), static_cast<QWidget *>(spinBoxGain),
                       static_cast<QWidget *>(dialHighPass), static_cast<QWidget *>(spinBoxHighPass),
                       static_cast<QWidget *>(dialLowPass), static_cast<QWidget *>(spinBoxLowPass),
                       static_cast<QWidget *>(verticalSliderVolume), static_cast<QWidget *>(pushButtonMute),
                       static_cast<QWidget *>(pushButtonSolo), static_cast<QWidget *>(labelName),
                       static_cast<QWidget *>(spinBoxVolume)})
        verticalLayout->addWidget(w);
    form->setWindowTitle(tr("Form"));
}

ChannelWidget::ChannelWidget(QWidget *parent) : QWidget(parent), ui(new Form)
{
    ui->setupUi(this);
    // Nothing in a song for these to act on.
    for (QWidget *idle : {static_cast<QWidget *>(ui->pushButtonSolo_2), static_cast<QWidget *>(ui->dialGain),
                          static_cast<QWidget *>(ui->spinBoxGain), static_cast<QWidget *>(ui->dialHighPass),
                          static_cast<QWidget *>(ui->spinBoxHighPass), static_cast<QWidget *>(ui->dialLowPass),
                          static_cast<QWidget *>(ui->spinBoxLowPass)})
        idle->setEnabled(false);
    // Fader and box share the 0..maximumPercent range and both start at 100, which is unity gain.
    ui->verticalSliderVolume->setRange(0, maximumPercent);
    ui->verticalSliderVolume->setTickInterval(25);
    ui->verticalSliderVolume->setValue(100);
    ui->spinBoxVolume->setRange(0, maximumPercent);
    ui->spinBoxVolume->setSuffix(QStringLiteral(" %"));
    ui->spinBoxVolume->setValue(100);
    ui->verticalSliderVolume->setToolTip(tr("Output volume"));
    ui->spinBoxVolume->setToolTip(tr("Output volume"));
    connect(ui->pushButtonMute, &QPushButton::toggled, this, &ChannelWidget::setMuted);
    connect(ui->pushButtonSolo, &QPushButton::toggled, this, &ChannelWidget::setSoloed);
    connect(ui->verticalSliderVolume, &QSlider::valueChanged, this, &ChannelWidget::setVolumePercent);
    // The box drives the slider, and the slider's change reaches setVolumePercent, which then sets
    // the box under a blocker, so each edit writes the node once.
    connect(ui->spinBoxVolume, &QSpinBox::valueChanged, ui->verticalSliderVolume, &QSlider::setValue);
}

ChannelWidget::~ChannelWidget()
{
    delete ui;
}

void ChannelWidget::updateFromNode()
{
    if (!node)
        return;
    QPalette palette = this->palette();
    // Only the Active and Inactive Window brushes follow the node, so a disabled strip keeps its
    // purple.
    const QBrush brush(goldenRatioColor(node->serial), Qt::SolidPattern);
    palette.setBrush(QPalette::Active, QPalette::Window, brush);
    palette.setBrush(QPalette::Inactive, QPalette::Window, brush);
    setPalette(palette);
    ui->labelName->setText(node->name);
    syncFromNode();
}

void ChannelWidget::syncFromNode()
{
    if (!node)
        return;
    // Each control is compared first and set under a blocker, so reflecting the node does not call
    // setMuted or setSoloed back into it.
    if (ui->pushButtonMute->isChecked() != node->mute) {
        const QSignalBlocker blocker(ui->pushButtonMute);
        ui->pushButtonMute->setChecked(node->mute);
    }
    if (ui->pushButtonSolo->isChecked() != node->solo) {
        const QSignalBlocker blocker(ui->pushButtonSolo);
        ui->pushButtonSolo->setChecked(node->solo);
    }
    const std::shared_ptr<OutputProcessor> output = outputOf(node);
    // While the user drags the fader, the node's value must not pull it away; the box is skipped
    // too, since it follows the slider.
    if (!output || ui->verticalSliderVolume->isSliderDown())
        return;
    // targetGain 0.755 gives 75.5, rounded to 76; a gain of 3.0 gives 300, clamped to 200.
    const int percent = int(std::lround(std::clamp(output->targetGain * 100.0, 0.0, double(maximumPercent))));
    if (ui->verticalSliderVolume->value() != percent) {
        const QSignalBlocker blocker(ui->verticalSliderVolume);
        ui->verticalSliderVolume->setValue(percent);
    }
    if (ui->spinBoxVolume->value() != percent) {
        const QSignalBlocker blocker(ui->spinBoxVolume);
        ui->spinBoxVolume->setValue(percent);
    }
}

void ChannelWidget::setMuted(bool on)
{
    if (node)
        node->setMute(on);
}

void ChannelWidget::setSoloed(bool on)
{
    if (node)
        node->setSolo(on);
}

void ChannelWidget::setVolumePercent(int percent)
{
    // Keeps the box in step when the slider itself moved; the blocker stops the box from
    // re-entering the slider.
    if (ui->spinBoxVolume->value() != percent) {
        const QSignalBlocker blocker(ui->spinBoxVolume);
        ui->spinBoxVolume->setValue(percent);
    }
    const std::shared_ptr<OutputProcessor> output = outputOf(node);
    if (!output)
        return;
    // The Output's Volume parameter: 32767 is unity gain.
    const quint32 volume = quint32(std::lround(std::clamp(percent, 0, maximumPercent) * 32767.0 / 100.0));
    // A value the processor already holds is not written again, so the song is not marked changed
    // for nothing.
    if (std::lround(output->targetGain * 32767.0) == long(volume))
        return;
    // Parameter index 1 is the processor's volume; the cap equals the 200% value.
    output->setNodeValue(1, std::min<quint32>(volume, 65534u));
    // The song is held weakly; if it is gone, the volume is still set but nothing is marked
    // changed.
    if (const std::shared_ptr<Song> song = node->song.lock())
        song->taint(QStringLiteral("setVolume"));
}
