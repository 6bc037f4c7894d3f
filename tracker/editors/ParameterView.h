#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>
#include <memory>

class ParameterWidget;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QTabWidget;
class QVBoxLayout;
namespace kelt {
class Node;
}

// Deletes every direct child widget of widget, taking each out of widget's layout first.
void clearChildWidgets(QWidget *widget);

// The widgets of a parameter window, built in code.
struct Ui_ParameterView {
    QVBoxLayout *verticalLayout_3 = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QLabel *labelTitle = nullptr;
    QPushButton *pushButtonClose = nullptr;
    QTabWidget *tabWidget = nullptr;
    QWidget *tabParameters = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *pushButtonCopy = nullptr;
    QPushButton *pushButtonRandomize = nullptr;
    QPushButton *pushButtonDefaults = nullptr;
    QPushButton *pushButtonReset = nullptr;
    // Says that the values are live only, and how to keep them.
    QLabel *labelHint = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaParameters = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QLabel *labelEmpty = nullptr;
    QSpacerItem *verticalSpacer = nullptr;
    QWidget *tabPresets = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QListWidget *listWidgetPresets = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QPushButton *pushButtonUpdate = nullptr;
    QPushButton *pushButtonAdd = nullptr;
    QPushButton *pushButtonDelete = nullptr;
    QPushButton *pushButtonImport = nullptr;
    QPushButton *pushButtonExport = nullptr;

    void setupUi(QWidget *window);
};

// A top-level window with one row per node parameter of a node's processor. It follows the
// processor's values every 50 ms (also while hidden) and offers Copy (as a pattern clipboard
// block), Randomize, Defaults and Reset. Its close button only hides it. Main thread only.
class ParameterView : public QWidget {
    Q_OBJECT
public:
    ParameterView();
    ~ParameterView() override;

    // Binds the window to a node and builds its rows.
    void setNode(const std::shared_ptr<kelt::Node> &node);
    // The size a new window for node gets: 450 wide, 140 + 60 per node parameter high, at
    // most 600.
    static QSize windowSize(const kelt::Node &node);

    Ui_ParameterView ui;
    std::shared_ptr<kelt::Node> node;
    QTimer *refreshTimer = nullptr;
    QList<ParameterWidget *> rows;

public slots:
    void on_pushButtonCopy_clicked();
    void on_pushButtonRandomize_clicked();
    void on_pushButtonDefaults_clicked();
    void on_pushButtonReset_clicked();
    void on_pushButtonUpdate_clicked();
    void on_pushButtonAdd_clicked();
    void on_pushButtonDelete_clicked();
    void on_pushButtonImport_clicked();
    void on_pushButtonExport_clicked();

private slots:
    void refresh();

private:
    // Empties the parameters area and takes the spacer out of its layout.
    QVBoxLayout *emptyArea();
    // The area as the form builds it: "Empty" over the spacer.
    void showEmpty();
};
