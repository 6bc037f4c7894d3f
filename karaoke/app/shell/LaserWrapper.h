#pragma once

#include <QWidget>

class FancyBackground;
class Lumora;

// The top-level window of the lasers mode: the main window laid over the animated background,
// both filling the wrapper. Keys the main window does not take reach it from here. Main thread.
class LaserWrapper : public QWidget {
    Q_OBJECT
public:
    LaserWrapper();
    ~LaserWrapper() override;

    FancyBackground *background = nullptr;
    Lumora *mainWindow = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
