#pragma once

#include <QtGlobal>

class EngineStatusWidget;
class MixerView;
class NodeView;
class PatternView;
class QComboBox;
class QHBoxLayout;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;
class QWidget;
class SequencerView;
class TrackerTransport;

namespace Ui {

// The main window's form, built in code: the button row above the page stack and the x-ray
// pane below it. Its widgets become children of the window it is set up on.
class Kelt {
public:
    void setupUi(QWidget *window);
    void retranslateUi(QWidget *window);

    QVBoxLayout *verticalLayout_2 = nullptr;
    QSplitter *splitterDebug = nullptr;
    QWidget *widgetMain = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *pushButtonLoad = nullptr;
    QPushButton *pushButtonSave = nullptr;
    QPushButton *pushButtonClear = nullptr;
    QPushButton *pushButtonPatterns = nullptr;
    QPushButton *pushButtonNodes = nullptr;
    QPushButton *pushButtonSequencer = nullptr;
    QPushButton *pushButtonMixer = nullptr;
    QComboBox *comboBoxNode = nullptr;
    QComboBox *comboBoxPattern = nullptr;
    QPushButton *pushButtonConfig = nullptr;
    QPushButton *pushButtonInfo = nullptr;
    QPushButton *toggleButtonAudio = nullptr;
    QPushButton *toggleButtonXRay = nullptr;
    QPushButton *toggleButtonFullscreen = nullptr;
    QPushButton *pushButtonArrange = nullptr;
    QPushButton *pushButtonZoomToFit = nullptr;
    TrackerTransport *transportWidget = nullptr;
    QStackedWidget *stackedWidgetMain = nullptr;
    NodeView *pageNodes = nullptr;
    SequencerView *pageSequencer = nullptr;
    PatternView *pagePatterns = nullptr;
    MixerView *pageMixer = nullptr;
    QWidget *widgetDebug = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QTableWidget *tableWidgetData = nullptr;
};

} // namespace Ui
