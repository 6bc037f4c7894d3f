#pragma once

#include <QWidget>

class QHBoxLayout;
class QPushButton;

// The bar at the top of the game's pages: a back button on the left and the logo, which flips
// full screen, on the right. Main thread only.
class HeaderWidget : public QWidget {
    Q_OBJECT
public:
    explicit HeaderWidget(QWidget *parent = nullptr);
    ~HeaderWidget() override;

    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *pushButtonGoBack = nullptr;
    QPushButton *pushButtonLogo = nullptr;

signals:
    void goBack(bool doClear);
    void toggleFullscreen();

private slots:
    void on_pushButtonGoBack_clicked();
    void on_pushButtonLogo_clicked();
};
