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

// One mixer strip for an output node: a level bar, the node's name in the node's colour, the
// node's Mute and Solo switches and its volume (fader and percent box). The gain and filter
// dials and Clip have nothing to act on in this program and are shown disabled. The controls
// write into the node; syncFromNode brings them back in step with it. Main thread only.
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

    // Colours the strip after the node's serial number and shows its name and state.
    void updateFromNode();
    // Mute, Solo and the volume as the node has them now (changed elsewhere too), without
    // writing them back.
    void syncFromNode();

    // The volume controls' range in percent of the Output processor's unity gain.
    static constexpr int maximumPercent = 200;

    Form *form() const { return ui; }
    std::shared_ptr<kelt::Node> node;

private:
    void setMuted(bool on);
    void setSoloed(bool on);
    void setVolumePercent(int percent);

    Form *ui = nullptr;
};
