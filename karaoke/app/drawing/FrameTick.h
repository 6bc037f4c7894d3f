#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <array>

// The one frame clock of a round's views and badges: each moves on its tick and asks for the
// repaint of what changed, so that the changes of a frame land in one paint pass, not one pass
// per view at its own phase. It ticks every 16 ms. While a video shows pictures it ticks with
// each picture and evenly between two pictures (at about 60 Hz or faster), so that a picture's
// repaint, which repaints the views over it anyway, carries their next frame too. It runs only
// while something follows it. Main thread only.
class FrameTick : public QObject {
    Q_OBJECT
public:
    // The tick every round view of the process follows; made on first use, owned by the
    // application object.
    static FrameTick &shared();

    // A video picture is about to be shown: ticks now, unless the last tick was just before,
    // and lays the next ticks between this picture and the next.
    void pictureShown();
    // The period of the pictures shown, ms; 0 while no video keeps the ticks.
    double picturePeriod() const { return m_step > 0.0 ? m_period : 0.0; }

    static constexpr int intervalMs = 16;

    // The ticks per picture for pictures that far apart (ms): steps of about 1/60 s or shorter.
    // `current` is the count in use (0 for none): it stays while its step is about right, so
    // a period that wavers by a fraction of a millisecond does not switch between two counts.
    static int ticksPerPicture(double periodMs, int current);

signals:
    void tick();

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    explicit FrameTick(QObject *parent);
    void onTimer();
    void fire();
    // Back to ticks of its own, every intervalMs.
    void unlock();
    void restart(double ms);

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickNs = -1;
    qint64 m_lastPictureNs = -1;
    // The latest intervals between pictures (ns) and the period taken from them (ms).
    std::array<qint64, 7> m_intervals{};
    int m_intervalCount = 0;
    int m_nextInterval = 0;
    double m_period = 0.0;
    // While locked to pictures: the time between ticks (ms), the ticks per picture and the
    // ticks still due before the next picture.
    double m_step = 0.0;
    int m_perPicture = 1;
    int m_between = 0;
};
