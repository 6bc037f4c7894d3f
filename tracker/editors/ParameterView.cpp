/*
 * Builds a parameter window in code and binds it to a node: one ParameterWidget row per shown node
 * parameter, polled by refreshTimer. The Copy, Randomize and Defaults buttons work on the
 * processor's nodeValues, indexed by each parameter's position in the schema's node parameter
 * list. The parameters area is emptied and refilled on each setNode. ui.labelEmpty being non-null
 * marks that the area shows "Empty", and the single ui.verticalSpacer is taken out and put back
 * last, so it always sits below the rows. setupUi must run before setNode, and the buttons reach
 * their slots by object name.
 */
#include "tracker/editors/ParameterView.h"

#include "appkit/Utilities.h"
#include "tracker/editors/ParameterWidget.h"
#include "tracker/editors/StoredStateWatch.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/processors/ParameterSchema.h"
#include "tracker/engine/processors/Processor.h"

#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator64>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

// Only direct children are found, so nested widgets go with their parent. The area's layout is not
// a widget, so it survives and emptyArea reuses it.
void clearChildWidgets(QWidget *widget)
{
    if (!widget)
        return;
    const QList<QWidget *> children = widget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        // Taking the child out of the layout before deleting it keeps the layout from holding an
        // item for a deleted widget.
        if (widget->layout())
            widget->layout()->removeWidget(child);
        delete child;
    }
}

namespace {
QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    // The object name must match the on_<name>_clicked slot, because connectSlotsByName wires the
    // buttons by it.
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// MIDI notes and per-note switches get no row and keep their values on Randomize.
bool hiddenKind(const ParameterSchema &p)
{
    return p.valueType == ValueType::MidiNote || p.perNote;
}

// The node's processor with its node values filled in, and its node parameters; null without one.
std::shared_ptr<Processor> preparedProcessor(const std::shared_ptr<kelt::Node> &node,
                                             QList<ParameterSchema::Ptr> &parameters)
{
    // When there is no processor, parameters is left as the caller passed it.
    const std::shared_ptr<Processor> processor = node ? node->processor() : nullptr;
    if (!processor)
        return nullptr;
    const Schema::Ptr schema = processor->schema();
    parameters = schema ? schema->nodeParameters() : QList<ParameterSchema::Ptr>();
    // initNodeValues is called only while nodeValues is empty, so values already set stay as they
    // are.
    if (processor->nodeValues.isEmpty())
        processor->initNodeValues();
    return processor;
}

// Uniform over the values of the parameter's kind that change something, from its minimum to
// its highest settable value (bounded draws scale one 32-bit number).
quint32 randomValue(const ParameterSchema &p, QRandomGenerator64 &random)
{
    switch (p.valueType) {
    case ValueType::Switch:
        // bounded(2u) yields 0 or 1.
        return random.bounded(2u);
    case ValueType::Byte: {
        // With minimum 10 and highest settable 200, low is 10 and high is 200. bounded(191) gives
        // 0..190, so the result lies in 10..200. The masks and the final modulo keep it to one
        // byte.
        const quint32 low = p.minimum & 0xffu;
        const quint32 high = ParameterWidget::highestSettable(p) & 0xffu;
        return (low + random.bounded(quint32(high - low + 1u))) % 256u;
    }
    case ValueType::Word: {
        const quint32 low = p.minimum & 0xffffu;
        const quint32 high = ParameterWidget::highestSettable(p) & 0xffffu;
        return (low + random.bounded(quint32(high - low + 1u))) % 65536u;
    }
    default:
        // Other kinds get 0. Randomize never reaches here for MIDI notes, because hiddenKind skips
        // them.
        return 0;
    }
}
} // namespace

void Ui_ParameterView::setupUi(QWidget *window)
{
    // An object name given before setupUi is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("ParameterView"));
    window->resize(455, 406);
    window->setWindowTitle(QStringLiteral("Node Parameter View"));

    verticalLayout_3 = new QVBoxLayout(window);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(6);
    verticalLayout_3->setContentsMargins(0, 4, 0, 0);

    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    labelTitle = new QLabel(QStringLiteral("Header"), window);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    labelTitle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    horizontalLayout_3->addWidget(labelTitle);
    pushButtonClose = button(window, "pushButtonClose", QStringLiteral("X"));
    pushButtonClose->setToolTip(QStringLiteral("Close"));
    pushButtonClose->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    pushButtonClose->setMaximumSize(30, 30);
    horizontalLayout_3->addWidget(pushButtonClose);
    verticalLayout_3->addLayout(horizontalLayout_3);

    tabWidget = new QTabWidget(window);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));

    tabParameters = new QWidget();
    tabParameters->setObjectName(QStringLiteral("tabParameters"));
    verticalLayout = new QVBoxLayout(tabParameters);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    pushButtonCopy = button(tabParameters, "pushButtonCopy", QStringLiteral("Copy"));
    horizontalLayout->addWidget(pushButtonCopy);
    pushButtonRandomize = button(tabParameters, "pushButtonRandomize", QStringLiteral("Randomize"));
    horizontalLayout->addWidget(pushButtonRandomize);
    pushButtonDefaults = button(tabParameters, "pushButtonDefaults", QStringLiteral("Defaults"));
    pushButtonDefaults->setToolTip(QStringLiteral("Set all parameters to their default values"));
    horizontalLayout->addWidget(pushButtonDefaults);
    pushButtonReset = button(tabParameters, "pushButtonReset", QStringLiteral("Reset"));
    pushButtonReset->setToolTip(
        QStringLiteral("Reset internal state (clear buffers/filters) without changing parameters"));
    horizontalLayout->addWidget(pushButtonReset);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);
    labelHint =
        new QLabel(QStringLiteral("Live only, not saved with the song: record into a pattern to keep."), tabParameters);
    labelHint->setObjectName(QStringLiteral("labelHint"));
    labelHint->setWordWrap(true);
    labelHint->setToolTip(QStringLiteral("The song file keeps the patterns, not these positions. With Record on "
                                         "while the song plays, a moved control writes its value into the "
                                         "node's first pattern."));
    verticalLayout->addWidget(labelHint);

    scrollArea = new QScrollArea(tabParameters);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setWidgetResizable(true);
    scrollAreaParameters = new QWidget();
    scrollAreaParameters->setObjectName(QStringLiteral("scrollAreaParameters"));
    scrollAreaParameters->setGeometry(QRect(0, 0, 431, 285));
    verticalLayout_4 = new QVBoxLayout(scrollAreaParameters);
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    labelEmpty = new QLabel(QStringLiteral("Empty"), scrollAreaParameters);
    labelEmpty->setObjectName(QStringLiteral("labelEmpty"));
    labelEmpty->setAlignment(Qt::AlignCenter);
    verticalLayout_4->addWidget(labelEmpty);
    // The spacer is kept as a member, so emptyArea and showEmpty can take it out and put it back
    // below whatever the area holds.
    verticalSpacer = new QSpacerItem(20, 260, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_4->addItem(verticalSpacer);
    scrollArea->setWidget(scrollAreaParameters);
    verticalLayout->addWidget(scrollArea);
    tabWidget->addTab(tabParameters, QStringLiteral("Parameters"));

    tabPresets = new QWidget();
    tabPresets->setObjectName(QStringLiteral("tabPresets"));
    horizontalLayout_2 = new QHBoxLayout(tabPresets);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    listWidgetPresets = new QListWidget(tabPresets);
    listWidgetPresets->setObjectName(QStringLiteral("listWidgetPresets"));
    horizontalLayout_2->addWidget(listWidgetPresets);
    verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    pushButtonUpdate = button(tabPresets, "pushButtonUpdate", QStringLiteral("Update"));
    verticalLayout_2->addWidget(pushButtonUpdate);
    pushButtonAdd = button(tabPresets, "pushButtonAdd", QStringLiteral("Add"));
    verticalLayout_2->addWidget(pushButtonAdd);
    pushButtonDelete = button(tabPresets, "pushButtonDelete", QStringLiteral("Delete"));
    verticalLayout_2->addWidget(pushButtonDelete);
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    pushButtonImport = button(tabPresets, "pushButtonImport", QStringLiteral("Import..."));
    verticalLayout_2->addWidget(pushButtonImport);
    pushButtonExport = button(tabPresets, "pushButtonExport", QStringLiteral("Export..."));
    verticalLayout_2->addWidget(pushButtonExport);
    horizontalLayout_2->addLayout(verticalLayout_2);
    // There are no presets to keep or act on: the tab says so instead of offering live controls.
    for (QWidget *idle : {static_cast<QWidget *>(listWidgetPresets), static_cast<QWidget *>(pushButtonUpdate),
                          static_cast<QWidget *>(pushButtonAdd), static_cast<QWidget *>(pushButtonDelete),
                          static_cast<QWidget *>(pushButtonImport), static_cast<QWidget *>(pushButtonExport)}) {
        idle->setEnabled(false);
        idle->setToolTip(QStringLiteral("Presets are not available"));
    }
    tabWidget->addTab(tabPresets, QStringLiteral("Presets"));

    verticalLayout_3->addWidget(tabWidget);
    tabWidget->setCurrentIndex(0);

    // Only close() is connected and no delete-on-close attribute is set here, so the window is
    // hidden and can be shown again.
    QObject::connect(pushButtonClose, &QPushButton::clicked, window, &QWidget::close);
    // Must come after every button has its object name, or its on_..._clicked slot stays
    // unconnected.
    QMetaObject::connectSlotsByName(window);
}

// A null parent makes the window top-level. The timer is parented to it, so it goes with the
// window, and it is only started by setNode once rows exist.
ParameterView::ParameterView() : QWidget(nullptr)
{
    ui.setupUi(this);
    refreshTimer = new QTimer(this);
    refreshTimer->setInterval(50);
    connect(refreshTimer, &QTimer::timeout, this, &ParameterView::refresh);
}

ParameterView::~ParameterView()
{
    // The rows and buttons outlive this body: nothing of theirs may reach the window's slots.
    disconnectFromChildren(this);
}

QSize ParameterView::windowSize(const kelt::Node &node)
{
    const std::shared_ptr<Processor> processor = node.processor();
    const Schema::Ptr schema = processor ? processor->schema() : nullptr;
    const qsizetype n = schema ? schema->nodeParameters.size() : 0;
    // With 3 node parameters the height is 140 + 180 = 320. With 8 it would be 620, so it is
    // capped at 600. Hidden kinds are counted too.
    return QSize(450, int(std::min<qsizetype>(140 + 60 * n, 600)));
}

void ParameterView::setNode(const std::shared_ptr<kelt::Node> &newNode)
{
    // Stopping the timer first keeps refresh away from rows that are about to be deleted.
    // rows.clear() only drops the pointers, and the row widgets are deleted by emptyArea or
    // showEmpty.
    refreshTimer->stop();
    rows.clear();
    node = newNode;
    const std::shared_ptr<Processor> processor = node ? node->processor() : nullptr;
    if (!processor) {
        // Nothing to show: rows of an earlier node go, "Empty" stays.
        showEmpty();
        if (!node) {
            setWindowTitle(QStringLiteral("No Node"));
            return;
        }
        const QString title = node->name + QStringLiteral(" (") + node->uniqueID + QStringLiteral(")");
        setWindowTitle(title);
        ui.labelTitle->setText(title);
        return;
    }
    const QString title = node->name + QStringLiteral(" (") + node->uniqueID + QStringLiteral(")");

    QWidget *area = ui.scrollAreaParameters;
    QVBoxLayout *layout = emptyArea();

    const Schema::Ptr schema = processor->schema();
    const QList<ParameterSchema::Ptr> parameters = schema ? schema->nodeParameters() : QList<ParameterSchema::Ptr>();
    // i is the parameter's position in the full list, so rows skip hidden kinds but each row still
    // gets its parameter's own index into nodeValues.
    for (int i = 0; i < parameters.size(); ++i) {
        const ParameterSchema::Ptr &p = parameters.at(i);
        if (!p || hiddenKind(*p))
            continue;
        auto *row = new ParameterWidget(area);
        layout->addWidget(row);
        // The row is already in the layout when setParameter binds it to the node and index.
        row->setParameter(p, node, i);
        rows.append(row);
    }

    setWindowTitle(title);
    ui.labelTitle->setText(title);
    // Put back after the rows, the spacer takes the spare height, so the rows stay packed at the
    // top.
    layout->addItem(ui.verticalSpacer);
    // The timer runs only for a node with a processor. The no-processor path leaves it stopped.
    refreshTimer->start();
}

QVBoxLayout *ParameterView::emptyArea()
{
    QWidget *area = ui.scrollAreaParameters;
    clearChildWidgets(area);
    // clearChildWidgets has just deleted the "Empty" label, if it was there. Setting the pointer
    // to null tells showEmpty to build it again.
    ui.labelEmpty = nullptr;
    auto *layout = qobject_cast<QVBoxLayout *>(area->layout());
    if (!layout)
        layout = new QVBoxLayout(area);
    // The spacer is not a widget, so clearChildWidgets leaves it. Taking it out here lets the
    // caller append rows and then put it back last. Until then, no layout owns it.
    layout->removeItem(ui.verticalSpacer);
    return layout;
}

void ParameterView::showEmpty()
{
    // A non-null label means "Empty" is already shown, for example when two nodes without a
    // processor are set in a row, so nothing is rebuilt.
    if (ui.labelEmpty)
        return;
    QVBoxLayout *layout = emptyArea();
    ui.labelEmpty = new QLabel(QStringLiteral("Empty"), ui.scrollAreaParameters);
    ui.labelEmpty->setObjectName(QStringLiteral("labelEmpty"));
    ui.labelEmpty->setAlignment(Qt::AlignCenter);
    layout->addWidget(ui.labelEmpty);
    layout->addItem(ui.verticalSpacer);
}

void ParameterView::refresh()
{
    // Each row reads its current value itself. This runs every 50 ms while the timer is active,
    // hidden or not.
    for (ParameterWidget *row : std::as_const(rows))
        row->updateValue();
}

void ParameterView::on_pushButtonCopy_clicked()
{
    QList<ParameterSchema::Ptr> parameters;
    const std::shared_ptr<Processor> processor = preparedProcessor(node, parameters);
    // Without a processor or with no node parameters, the clipboard is left unchanged.
    if (!processor || parameters.isEmpty())
        return;

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The header is the processor's uniqueID, the constant 1 and the parameter count. Then,
        // for each parameter, comes its name, its value type, true, its index and 0.
        out << processor->uniqueID() << qint32(1) << qint32(parameters.size());
        for (int i = 0; i < parameters.size(); ++i) {
            const ParameterSchema::Ptr &p = parameters.at(i);
            out << (p ? p->name : QString()) << qint32(p ? quint32(p->valueType) : 0u) << true << qint32(i)
                << qint32(0);
        }
        for (int i = 0; i < parameters.size(); ++i) {
            // An index past the end of nodeValues reads as 0.
            const quint32 value = processor->nodeValues.value(i, 0);
            // Only values that differ from the neutral value are written, each after a presence
            // flag. With three parameters, where the second equals neutral, the flags are true,
            // false, true and two values follow. A null schema entry always counts as present.
            const bool present = !parameters.at(i) || value != parameters.at(i)->neutral;
            out << present;
            if (present)
                out << value;
        }
    }
    auto *mime = new QMimeData();
    mime->setData(QStringLiteral("application/x-kelt-pattern"), bytes);
    // The clipboard takes ownership of the mime data.
    QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void ParameterView::on_pushButtonRandomize_clicked()
{
    QList<ParameterSchema::Ptr> parameters;
    const std::shared_ptr<Processor> processor = preparedProcessor(node, parameters);
    if (!processor)
        return;
    // Every setNodeValue runs between creating the watch and finish(). refresh then shows the new
    // values at once instead of at the next tick.
    StoredStateWatch watch(node);
    for (int i = 0; i < parameters.size(); ++i) {
        const ParameterSchema::Ptr &p = parameters.at(i);
        // Null entries and hidden kinds are skipped, so MIDI notes and per-note switches keep
        // their values.
        if (p && !hiddenKind(*p))
            processor->setNodeValue(i, randomValue(*p, *QRandomGenerator64::global()));
    }
    watch.finish();
    refresh();
}

void ParameterView::on_pushButtonDefaults_clicked()
{
    QList<ParameterSchema::Ptr> parameters;
    const std::shared_ptr<Processor> processor = preparedProcessor(node, parameters);
    if (!processor)
        return;
    StoredStateWatch watch(node);
    // Unlike Randomize, this covers every parameter, hidden kinds included. A null schema entry is
    // set to 0.
    for (int i = 0; i < parameters.size(); ++i)
        processor->setNodeValue(i, parameters.at(i) ? parameters.at(i)->defaultValue : 0u);
    watch.finish();
    refresh();
}

void ParameterView::on_pushButtonReset_clicked()
{
    // Only the processor's internal state is reset. nodeValues are untouched, so the rows need no
    // refresh.
    if (const std::shared_ptr<Processor> processor = node ? node->processor() : nullptr)
        processor->reset();
}

// The preset buttons are disabled: there are no presets to act on.
void ParameterView::on_pushButtonUpdate_clicked() {}
void ParameterView::on_pushButtonAdd_clicked() {}
void ParameterView::on_pushButtonDelete_clicked() {}
void ParameterView::on_pushButtonImport_clicked() {}
void ParameterView::on_pushButtonExport_clicked() {}
