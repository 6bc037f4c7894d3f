#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>

class TarnStyle;
class TarnStyleAnimation;

// The style's state: the tab close icon and the running animations by target (GUI thread).
class TarnStylePrivate : public QObject {
    Q_OBJECT
public:
    explicit TarnStylePrivate(TarnStyle *owner);
    ~TarnStylePrivate() override;

    TarnStyleAnimation *animation(const QObject *target) const;
    // Stops the target's earlier animation, registers this one and starts it.
    void startAnimation(TarnStyleAnimation *animation);
    // Takes the target's animation out of the table and stops it; it deletes itself.
    void stopAnimation(const QObject *target);

    QIcon tabCloseIcon;
    TarnStyle *owner;
    int animationFps = 60;
    QHash<const QObject *, TarnStyleAnimation *> animations;

public slots:
    void _removeAnimation();
};
