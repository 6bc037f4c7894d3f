#pragma once

#include <QMetaType>
#include <QSharedPointer>

// One pitch report of a player's voice, placed on the notes view's clock.
struct Voicelet {
    double pitch = 0.0; // Hz as reported; the notes view replaces it by the frequency it draws
    int time = -1;      // ms on the notes view's clock; -1: stamped on arrival
    int player = 0;
    bool hit = false;
};

Q_DECLARE_METATYPE(QSharedPointer<Voicelet>)
