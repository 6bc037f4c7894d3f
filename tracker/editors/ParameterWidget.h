#pragma once

#include <QWidget>
#include <memory>

class ParameterSchema;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
namespace kelt {
class Node;
}

// The widgets of one parameter row, built in code.
struct Ui_ParameterWidget {
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *labelName = nullptr;
    QSlider *horizontalSliderValue = nullptr;
    QPushButton *pushButtonToggle = nullptr;
    QLabel *labelValue = nullptr;

    void setupUi(QWidget *widget);
};

// One row of a parameter window: a slider with its number, or an On/Off toggle for a switch.
// Moving it writes the value into the node's processor at once and, while the song records,
// into the node's first pattern at the play row. Main thread only.
class ParameterWidget : public QWidget {
    Q_OBJECT
public:
    explicit ParameterWidget(QWidget *parent);
    ~ParameterWidget() override;

    // Binds the row to the parameter at index of the node's schema and shows its value.
    void setParameter(const std::shared_ptr<ParameterSchema> &parameter,
                      const std::shared_ptr<kelt::Node> &node, int index);
    // Shows the processor's current value without writing it back.
    void updateValue();
    // While the song records: writes value into the play row of the node's first pattern.
    void recordValue(quint32 value);
    // The highest value that changes something: a maximum that is also the parameter's
    // neutral ("no change") value is left out, so the slider's end is never inert.
    static quint32 highestSettable(const ParameterSchema &parameter);

    Ui_ParameterWidget ui;
    std::shared_ptr<ParameterSchema> parameter;
    std::shared_ptr<kelt::Node> node;
    int index = -1;
    bool updating = false;
    bool isSwitch = false;

public slots:
    void onSliderValueChanged(int value);
    void onToggled(bool on);

private:
    bool bound() const;
    void writeValue(quint32 value);
    void showSwitch(bool on);
};
