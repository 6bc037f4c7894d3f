/*
 * Builds the main window's form in code and wires it to the window's slots. setupUi must run once
 * on the window before any member pointer is used. It puts a vertical splitter in the window, with
 * the main area (the button row above the page stack) on top and the x-ray pane's data table
 * below. It then sets the texts through retranslateUi and connects each button and chooser by slot
 * name. retranslateUi only sets the title, texts and tooltips, so it can run again on a form that
 * is already set up.
 */
#include "tracker/app/KeltForm.h"

#include "tracker/app/MixerView.h"
#include "tracker/app/TrackerTransport.h"
#include "tracker/editors/NodeView.h"
#include "tracker/editors/PatternView.h"
#include "tracker/editors/SequencerView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Ui {

namespace {

// Every toolbar button goes through here. Its height is capped at 30 px, and the tiny explicit
// minimum lets a narrow row squeeze it below its text width. Only the page buttons and the toggles
// are checkable.
QPushButton *rowButton(QWidget *parent, const char *name, bool checkable)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    button->setMinimumSize(2, 2);
    button->setMaximumSize(1000, 30);
    button->setCheckable(checkable);
    return button;
}

// An expanding spacer between button groups; the row's three spacers share whatever width the
// buttons leave over.
QSpacerItem *rowSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

} // namespace

void Kelt::setupUi(QWidget *window)
{
    // A name set by the caller is kept; only an unnamed window gets named.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("Kelt"));
    // This is only the initial size; the layouts decide sizes after that.
    window->resize(1506, 825);
    verticalLayout_2 = new QVBoxLayout(window);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    // No margins or spacing, so the splitter reaches the window's edges.
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    splitterDebug = new QSplitter(Qt::Vertical, window);
    splitterDebug->setObjectName(QStringLiteral("splitterDebug"));
    splitterDebug->setHandleWidth(8);

    widgetMain = new QWidget(splitterDebug);
    widgetMain->setObjectName(QStringLiteral("widgetMain"));
    verticalLayout = new QVBoxLayout(widgetMain);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    pushButtonLoad = rowButton(widgetMain, "pushButtonLoad", false);
    pushButtonSave = rowButton(widgetMain, "pushButtonSave", false);
    pushButtonClear = rowButton(widgetMain, "pushButtonClear", false);
    pushButtonPatterns = rowButton(widgetMain, "pushButtonPatterns", true);
    pushButtonNodes = rowButton(widgetMain, "pushButtonNodes", true);
    pushButtonSequencer = rowButton(widgetMain, "pushButtonSequencer", true);
    pushButtonMixer = rowButton(widgetMain, "pushButtonMixer", true);
    // The initializer's order is the left-to-right order of the buttons.
    for (QPushButton *b : {pushButtonLoad, pushButtonSave, pushButtonClear, pushButtonPatterns, pushButtonNodes,
                           pushButtonSequencer, pushButtonMixer})
        horizontalLayout->addWidget(b);
    horizontalLayout->addItem(rowSpacer());
    comboBoxNode = new QComboBox(widgetMain);
    comboBoxNode->setObjectName(QStringLiteral("comboBoxNode"));
    horizontalLayout->addWidget(comboBoxNode);
    comboBoxPattern = new QComboBox(widgetMain);
    comboBoxPattern->setObjectName(QStringLiteral("comboBoxPattern"));
    horizontalLayout->addWidget(comboBoxPattern);
    horizontalLayout->addItem(rowSpacer());
    pushButtonConfig = rowButton(widgetMain, "pushButtonConfig", false);
    pushButtonInfo = rowButton(widgetMain, "pushButtonInfo", false);
    toggleButtonAudio = rowButton(widgetMain, "toggleButtonAudio", true);
    // Audio, X-Ray and Fullscreen are checkable, so they report toggled(bool) to their slots
    // below.
    toggleButtonXRay = rowButton(widgetMain, "toggleButtonXRay", true);
    toggleButtonFullscreen = rowButton(widgetMain, "toggleButtonFullscreen", true);
    pushButtonArrange = rowButton(widgetMain, "pushButtonArrange", false);
    pushButtonZoomToFit = rowButton(widgetMain, "pushButtonZoomToFit", false);
    for (QPushButton *b : {pushButtonConfig, pushButtonInfo, toggleButtonAudio, toggleButtonXRay,
                           toggleButtonFullscreen, pushButtonArrange, pushButtonZoomToFit})
        horizontalLayout->addWidget(b);
    // The transport sits after the tool buttons and is at least 100 px wide, with the last spacer
    // to its right.
    transportWidget = new TrackerTransport(widgetMain);
    transportWidget->setObjectName(QStringLiteral("transportWidget"));
    transportWidget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    transportWidget->setMinimumSize(100, 0);
    horizontalLayout->addWidget(transportWidget);
    horizontalLayout->addItem(rowSpacer());
    verticalLayout->addLayout(horizontalLayout);

    stackedWidgetMain = new QStackedWidget(widgetMain);
    stackedWidgetMain->setObjectName(QStringLiteral("stackedWidgetMain"));
    // Vertical stretch 1 gives the page stack all the height the button row does not need.
    QSizePolicy stackPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stackPolicy.setVerticalStretch(1);
    stackedWidgetMain->setSizePolicy(stackPolicy);
    // Pages are made without a parent; addWidget makes the stack their parent. Their insertion
    // order fixes the indices: 0 nodes, 1 sequencer, 2 patterns, 3 mixer.
    pageNodes = new NodeView();
    pageNodes->setObjectName(QStringLiteral("pageNodes"));
    pageNodes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stackedWidgetMain->addWidget(pageNodes);
    pageSequencer = new SequencerView();
    pageSequencer->setObjectName(QStringLiteral("pageSequencer"));
    pageSequencer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stackedWidgetMain->addWidget(pageSequencer);
    pagePatterns = new PatternView();
    pagePatterns->setObjectName(QStringLiteral("pagePatterns"));
    stackedWidgetMain->addWidget(pagePatterns);
    pageMixer = new MixerView();
    pageMixer->setObjectName(QStringLiteral("pageMixer"));
    stackedWidgetMain->addWidget(pageMixer);
    verticalLayout->addWidget(stackedWidgetMain);
    splitterDebug->addWidget(widgetMain);

    // The second splitter pane, under the main area, holds a table alone in a horizontal layout.
    widgetDebug = new QWidget(splitterDebug);
    widgetDebug->setObjectName(QStringLiteral("widgetDebug"));
    horizontalLayout_2 = new QHBoxLayout(widgetDebug);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    tableWidgetData = new QTableWidget(widgetDebug);
    tableWidgetData->setObjectName(QStringLiteral("tableWidgetData"));
    horizontalLayout_2->addWidget(tableWidgetData);
    splitterDebug->addWidget(widgetDebug);
    verticalLayout_2->addWidget(splitterDebug);

    // Texts go in before the connections. The slot names below are resolved at run time against
    // the window's meta-object, so a window lacking them gets run-time warnings instead of
    // connections.
    retranslateUi(window);

    // SLOT(load()) and SLOT(save()) pick the overloads without arguments, matching clicked(),
    // which carries none.
    QObject::connect(pushButtonLoad, SIGNAL(clicked()), window, SLOT(load()));
    QObject::connect(pushButtonSave, SIGNAL(clicked()), window, SLOT(save()));
    QObject::connect(pushButtonClear, SIGNAL(clicked()), window, SLOT(clear()));
    QObject::connect(pushButtonPatterns, SIGNAL(clicked()), window, SLOT(goToPatterns()));
    QObject::connect(pushButtonNodes, SIGNAL(clicked()), window, SLOT(goToNodes()));
    QObject::connect(pushButtonSequencer, SIGNAL(clicked()), window, SLOT(goToSequencer()));
    QObject::connect(pushButtonInfo, SIGNAL(clicked()), window, SLOT(showSongInfo()));
    QObject::connect(toggleButtonAudio, SIGNAL(toggled(bool)), window, SLOT(toggleAudio(bool)));
    QObject::connect(toggleButtonXRay, SIGNAL(toggled(bool)), window, SLOT(toggleXRay(bool)));
    QObject::connect(toggleButtonFullscreen, SIGNAL(toggled(bool)), window, SLOT(toggleFullscreen(bool)));
    QObject::connect(pushButtonZoomToFit, SIGNAL(clicked()), window, SLOT(zoomToFit()));
    QObject::connect(pushButtonArrange, SIGNAL(clicked()), window, SLOT(autoArrange()));
    QObject::connect(pushButtonMixer, SIGNAL(clicked()), window, SLOT(goToMixer()));
    // currentTextChanged is also emitted when the chooser's items change in code, not only when
    // the user picks one.
    QObject::connect(comboBoxNode, SIGNAL(currentTextChanged(QString)), window, SLOT(selectedNodeChanged(QString)));
    QObject::connect(comboBoxPattern, SIGNAL(currentTextChanged(QString)), window,
                     SLOT(selectedPatternChanged(QString)));
    QObject::connect(pushButtonConfig, SIGNAL(clicked()), window, SLOT(showConfiguration()));

    // Index 1 is the sequencer page, so the window opens on it.
    stackedWidgetMain->setCurrentIndex(1);
}

void Kelt::retranslateUi(QWidget *window)
{
    // Every string is looked up in the "Kelt" translation context.
    const auto tr = [](const char *text) { return QCoreApplication::translate("Kelt", text); };
    window->setWindowTitle(tr("Kelt Tracker"));
    pushButtonLoad->setText(tr("Load"));
    pushButtonSave->setText(tr("Save"));
    pushButtonClear->setText(tr("Clear"));
    pushButtonPatterns->setText(tr("Patterns"));
    pushButtonNodes->setText(tr("Nodes"));
    pushButtonSequencer->setText(tr("Sequencer"));
    pushButtonMixer->setText(tr("Mixer"));
    // The choosers get tooltips only; the text they show comes from their items.
    comboBoxNode->setToolTip(tr("Currently Selected Node"));
    comboBoxPattern->setToolTip(tr("Currently Selected Pattern"));
    pushButtonConfig->setText(tr("Config"));
    pushButtonInfo->setText(tr("Info"));
    toggleButtonAudio->setText(tr("Audio"));
    toggleButtonXRay->setText(tr("X-Ray"));
    toggleButtonFullscreen->setText(tr("Fullscreen"));
    pushButtonArrange->setText(tr("Arrange"));
    pushButtonZoomToFit->setText(tr("Zoom to fit"));
}

} // namespace Ui
