#pragma once

#include <QMetaType>

// What a round shows over the video: the notes view or the lyrics view.
enum class PlayMode : int { SongBars = 0, Karaoke = 1 };

Q_DECLARE_METATYPE(PlayMode)
