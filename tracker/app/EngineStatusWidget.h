#pragma once

#include "tracker/engine/player/EngineStatus.h"

#include <QWidget>

// The player's health as a dot: grey when stopped, green, amber or red by the underruns, an
// "R" in render mode; a blue ring while the engine's output starts or the running engine waits
// for its output device to come back. The player's figures in the tooltip. Main thread only.
class EngineStatusWidget : public QWidget {
    Q_OBJECT
public:
    explicit EngineStatusWidget(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {20, 20}; }
    QSize minimumSizeHint() const override { return {16, 16}; }

    // Render mode: the dot carries an "R" while the engine runs; repaints.
    void setRenderMode(bool render);
    bool renderMode() const { return render; }
    const EngineStatus &status() const { return last; }
    // The output device the running engine waits for; empty when it waits for none. Repaints.
    void setWaitingFor(const QString &device);
    const QString &waitingFor() const { return waiting; }
    // The engine's output is starting: "Starting…" leads the tooltip, the ring shows. Repaints.
    void setStarting(bool on);
    bool isStarting() const { return starting; }
    // The dot's colour for the last status.
    QColor dotColor() const;

public slots:
    void updateStatus(EngineStatus status);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateToolTip();

    EngineStatus last;
    QString waiting;
    bool starting = false;
    bool render = false;
};
