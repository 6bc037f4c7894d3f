#pragma once

#include <QAbstractAnimation>
#include <QTime>

// A style animation bound to a target object: while it runs it sends the target a hover-enter
// event on every pulse so that the target repaints; it stops when the target widget is hidden
// or its window minimised, and deletes itself when finished. Runs on the target's thread.
class TarnStyleAnimation : public QAbstractAnimation {
    Q_OBJECT
public:
    explicit TarnStyleAnimation(QObject *target);

    QObject *target() const { return parent(); }
    int duration() const override { return durationMs; }

    int delay = 0;
    int durationMs = -1;
    QTime startTime;

protected:
    void updateCurrentTime(int time) override;
    virtual bool isUpdateNeeded() const;
};
