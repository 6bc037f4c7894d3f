#pragma once

#include <QWidget>
#include <memory>

class QDial;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace kelt {
class Node;
}

// One mixer strip: a level bar, the node's name in the node's colour and a column of controls.
// Main thread only.
class ChannelWidget : public QWidget {
    Q_OBJECT
public:
    struct Form {
        QVBoxLayout *verticalLayout = nullptr;
        QPushButton *pushButtonSolo_2 = nullptr;
        QProgressBar *progressBar = nullptr;
        QDial *dialGain = nullptr;
        QSpinBox *spinBoxGain = nullptr;
        QDial *dialHighPass = nullptr;
        QSpinBox *spinBoxHighPass = nullptr;
        QDial *dialLowPass = nullptr;
        QSpinBox *spinBoxLowPass = nullptr;
        QSlider *verticalSliderVolume = nullptr;
        QPushButton *pushButtonMute = nullptr;
        QPushButton *pushButtonSolo = nullptr;
        QLabel *labelName = nullptr;
        QSpinBox *spinBoxVolume = nullptr;
        void setupUi(QWidget *form);
    };

    explicit ChannelWidget(QWidget *parent = nullptr);
    ~ChannelWidget() override;

    // Colours the strip after the node's serial number and shows its name.
    void updateFromNode();

    Form *form() const { return ui; }
    std::shared_ptr<kelt::Node> node;

private:
    Form *ui = nullptr;
};
