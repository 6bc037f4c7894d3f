#include "tracker/app/ChannelWidget.h"

#include "appkit/Utilities.h"
#include "tracker/engine/song/Node.h"

#include <QCoreApplication>
#include <QDial>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

void ChannelWidget::Form::setupUi(QWidget *form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("ChannelWidget"));
    form->resize(90, 884);
    form->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    form->setMinimumWidth(90);
    form->setMaximumWidth(90);
    form->setAutoFillBackground(true);
    QPalette palette = form->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setBrush(group, QPalette::Base, QColor(32, 0, 0));
        palette.setBrush(group, QPalette::Window, QColor(50, 0, 49));
    }
    palette.setBrush(QPalette::Disabled, QPalette::Base, QColor(50, 0, 49));
    palette.setBrush(QPalette::Disabled, QPalette::Window, QColor(50, 0, 49));
    form->setPalette(palette);

    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    const QMargins margins = verticalLayout->contentsMargins();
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
    const QBrush brush(goldenRatioColor(node->serial), Qt::SolidPattern);
    palette.setBrush(QPalette::Active, QPalette::Window, brush);
    palette.setBrush(QPalette::Inactive, QPalette::Window, brush);
    setPalette(palette);
    ui->labelName->setText(node->name);
}
