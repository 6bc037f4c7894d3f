/*
 * Shows one processor parameter either as a slider with a number beside it or as a checkable
 * On/Off button, and turns user edits into processor writes and, while recording, into pattern
 * data. setParameter binds the parameter schema, node and value index, picks the slider or the
 * toggle from the value type, loads the current value, and connects the matching signal once.
 * updateValue repaints from the processor's nodeValues under signal blockers and the updating
 * flag, so a refresh never writes back. User moves reach writeValue, which sets the processor
 * value inside a StoredStateWatch and then calls recordValue, which maps the play position to a
 * row of the node's first pattern.
 */
#include "tracker/editors/ParameterWidget.h"

#include "tracker/editors/StoredStateWatch.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/processors/ParameterSchema.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/Song.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

void Ui_ParameterWidget::setupUi(QWidget *widget)
{
    // A name the caller already set is kept; only an unnamed widget gets the default.
    if (widget->objectName().isEmpty())
        widget->setObjectName(QStringLiteral("ParameterWidget"));
    widget->resize(400, 35);
    widget->setWindowTitle(QStringLiteral("Form"));
    horizontalLayout = new QHBoxLayout(widget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    labelName = new QLabel(QStringLiteral("Name"), widget);
    labelName->setObjectName(QStringLiteral("labelName"));
    labelName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    horizontalLayout->addWidget(labelName);
    horizontalSliderValue = new QSlider(Qt::Horizontal, widget);
    horizontalSliderValue->setObjectName(QStringLiteral("horizontalSliderValue"));
    horizontalLayout->addWidget(horizontalSliderValue);
    pushButtonToggle = new QPushButton(QStringLiteral("Off"), widget);
    pushButtonToggle->setObjectName(QStringLiteral("pushButtonToggle"));
    // Checkable so the button emits toggled(bool), the signal setParameter connects to onToggled.
    pushButtonToggle->setCheckable(true);
    horizontalLayout->addWidget(pushButtonToggle);
    labelValue = new QLabel(QStringLiteral("Value"), widget);
    labelValue->setObjectName(QStringLiteral("labelValue"));
    horizontalLayout->addWidget(labelValue);
    QMetaObject::connectSlotsByName(widget);
}

ParameterWidget::ParameterWidget(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
}

ParameterWidget::~ParameterWidget() = default;

bool ParameterWidget::bound() const
{
    // The slots do nothing until setParameter has supplied all three, so an unbound row never
    // writes.
    return node && parameter && index >= 0;
}

void ParameterWidget::showSwitch(bool on)
{
    // This emits toggled through setChecked; callers that only display a value wrap it in a
    // QSignalBlocker.
    ui.pushButtonToggle->setChecked(on);
    ui.pushButtonToggle->setText(on ? QStringLiteral("On") : QStringLiteral("Off"));
}

void ParameterWidget::setParameter(const std::shared_ptr<ParameterSchema> &p,
                                   const std::shared_ptr<kelt::Node> &n, int i)
{
    parameter = p;
    node = n;
    index = i;
    // A null schema counts as no switch, so the slider is shown.
    isSwitch = p && p->valueType == ValueType::Switch;
    ui.labelName->setText(p ? p->name : QString());
    ui.horizontalSliderValue->setVisible(!isSwitch);
    ui.labelValue->setVisible(!isSwitch);
    ui.pushButtonToggle->setVisible(isSwitch);

    // Starts from the schema default (0 without a schema) and takes the processor's stored value
    // when there is one; QList::value returns 0 for an index outside the list.
    quint32 v = p ? p->defaultValue : 0;
    if (const std::shared_ptr<Processor> processor = n ? n->processor() : nullptr) {
        // The value list is filled on first use, so the read below finds values instead of always
        // getting 0.
        if (processor->nodeValues.isEmpty())
            processor->initNodeValues();
        v = processor->nodeValues.value(i, 0);
    }

    if (!isSwitch) {
        {
            // setRange can clamp the current value and emit valueChanged, so both calls are
            // blocked; otherwise loading would reach onSliderValueChanged and write the value
            // back.
            const QSignalBlocker block(ui.horizontalSliderValue);
            // The top end skips an inert neutral maximum; with minimum 0, maximum 255 and neutral
            // 255 the range is 0..254.
            ui.horizontalSliderValue->setRange(int(p ? p->minimum : 0), int(p ? highestSettable(*p) : 0));
            ui.horizontalSliderValue->setValue(int(v));
        }
        ui.labelValue->setText(QString::number(v));
        // UniqueConnection lets setParameter be called again on the same widget without one slider
        // move writing twice.
        connect(ui.horizontalSliderValue, &QSlider::valueChanged, this,
                &ParameterWidget::onSliderValueChanged, Qt::UniqueConnection);
    } else {
        {
            const QSignalBlocker block(ui.pushButtonToggle);
            // Only the low byte decides the state: 0x100 shows Off, 0x01 shows On.
            showSwitch((v & 0xff) != 0);
        }
        connect(ui.pushButtonToggle, &QPushButton::toggled, this, &ParameterWidget::onToggled,
                Qt::UniqueConnection);
    }
}

quint32 ParameterWidget::highestSettable(const ParameterSchema &p)
{
    // Example: minimum 0, maximum 255, neutral 255 gives 254; with minimum equal to maximum, the
    // maximum itself is returned, so the range never becomes empty.
    return p.maximum == p.neutral && p.maximum > p.minimum ? p.maximum - 1 : p.maximum;
}

void ParameterWidget::updateValue()
{
    // Unlike setParameter, this neither initialises an empty value list nor touches an unbound
    // row.
    if (!bound())
        return;
    const std::shared_ptr<Processor> processor = node->processor();
    if (!processor || processor->nodeValues.isEmpty())
        return;
    const quint32 v = processor->nodeValues.value(index, 0);
    if (!isSwitch) {
        // An unchanged value returns early, so periodic refreshes cause no repaint.
        if (ui.horizontalSliderValue->value() == int(v))
            return;
        // A refresh shows the value; it neither signals nor writes it back.
        updating = true;
        {
            // The blocker stops valueChanged; the updating flag also makes both slots return if
            // they are reached during the refresh.
            const QSignalBlocker block(ui.horizontalSliderValue);
            ui.horizontalSliderValue->setValue(int(v));
        }
        ui.labelValue->setText(QString::number(v));
        updating = false;
    } else {
        // The same low-byte rule as in setParameter, so both paths agree on what counts as On.
        const bool on = (v & 0xff) != 0;
        if (ui.pushButtonToggle->isChecked() == on)
            return;
        updating = true;
        {
            const QSignalBlocker block(ui.pushButtonToggle);
            showSwitch(on);
        }
        updating = false;
    }
}

void ParameterWidget::writeValue(quint32 value)
{
    // node is dereferenced without a check; both callers pass bound() first. Without a processor
    // nothing is set, but the value is still recorded below.
    if (const std::shared_ptr<Processor> processor = node->processor()) {
        StoredStateWatch watch(node);
        processor->setNodeValue(index, value);
        watch.finish();
    }
    recordValue(value);
}

void ParameterWidget::onSliderValueChanged(int value)
{
    if (updating || !bound())
        return;
    // The label follows the slider at once, before the value goes out.
    ui.labelValue->setText(QString::number(value));
    writeValue(quint32(value));
}

void ParameterWidget::onToggled(bool on)
{
    if (updating || !bound())
        return;
    // The button's checked state already changed with the signal, so only the text is updated, not
    // through showSwitch.
    ui.pushButtonToggle->setText(on ? QStringLiteral("On") : QStringLiteral("Off"));
    writeValue(on ? 1u : 0u);
}

void ParameterWidget::recordValue(quint32 value)
{
    // Public, so it checks node and index itself rather than bound(); a null parameter is allowed
    // and uses 0 as neutral.
    if (!node || index < 0)
        return;
    const std::shared_ptr<Song> song = node->song.lock();
    const std::shared_ptr<Sequencer> sequencer = song ? song->sequencer() : nullptr;
    // Only while the sequencer is recording; a node without patterns records nothing.
    if (!sequencer || !sequencer->position.recording || node->patterns.isEmpty())
        return;
    const std::shared_ptr<Pattern> pattern = node->patterns.first();
    if (!pattern || pattern->length <= 0)
        return;
    const Point &play = sequencer->position.playPos;
    // Falls back to 64 samples per tick when the play point has no provider; a non-positive rate
    // stops here so the division below cannot fail.
    const qint64 samplesPerTick = play.provider ? play.provider->samplesPerTick() : 64;
    if (samplesPerTick <= 0)
        return;
    // The row wraps into the pattern and stays non-negative: sample 1000 at 64 per tick is tick
    // 15, row 15 of 16; sample -64 is tick -1 and also row 15.
    const qint64 tick = play.sample / samplesPerTick;
    const int rowIndex = int(((tick % pattern->length) + pattern->length) % pattern->length);

    std::shared_ptr<Row> row = pattern->row(rowIndex);
    // A missing row is created from the pattern's neutral row, or empty, and stored before the
    // value is written into it.
    if (!row) {
        row = pattern->neutralRow();
        if (!row)
            row = std::make_shared<Row>();
        pattern->setRow(rowIndex, row);
    }
    setRowValue(*row, index, value, parameter ? parameter->neutral : 0);
    // Marks the song changed, so the recorded value counts as an edit.
    song->taint(QStringLiteral("recordValue"));
}
