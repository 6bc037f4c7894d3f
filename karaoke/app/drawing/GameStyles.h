#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QPen>
#include <QRadialGradient>
#include <QString>
#include <array>

// The constant drawing records of the game's custom-painted views: every colour, pen, font,
// size and alignment the notes, lyrics, progress, statistics, badge, track list, letterbox and
// score views use. One instance of each exists per program, built before main() runs; nobody
// changes them afterwards. Main thread only (fonts and pixmaps are GUI objects).

// The four player colours, players 1 to 4.
extern const std::array<QColor, 4> playerColours;

// Text drawn over the video by the statistics and progress views; origin of the badge row.
struct OverlayStyle {
    QColor labelColour{0xFF, 0xFF, 0xFF};
    QColor labelShadowColour{0x80, 0x80, 0x80};
    QColor valueColour{0xFF, 0xAA, 0x77};
    QColor valueShadowColour{0x80, 0x2F, 0x00};
    int rowHeight = 30;
    int textHeight = 20;
    int textPixelSize = 20;
    int margin = 5;
    int labelWidth = 100;
    int labelAlignment = 130;
    int valueAlignment = 129;
};

// Notes of a song in the notes view: normal, golden ("*") and freestyle ("F") notes.
struct NotesStyle {
    NotesStyle();
    int rowHeight = 22;
    int beatWidth = 44;
    int noteExtraWidth = 33;
    int radius = 11;
    int penWidth = 2;
    int verticalOffset = 2;
    int darkerFactor = 330;
    int fontPointSize = 11;
    int textAlignment = 128;
    QString fontFamily = QStringLiteral("Arial");
    QBrush normalBrush;
    QBrush goldenBrush;
    QBrush freestyleBrush;
    QBrush normalTextBrush;
    QBrush goldenTextBrush;
    QBrush freestyleTextBrush;
    QPen normalPen;
    QPen goldenPen;
    QPen freestylePen;
    QFont normalFont;
    QFont freestyleFont;
    QFont goldenFont;
    double normalRadius = 0.0;
    double goldenRadius = 0.0;
    double freestyleRadius = 0.0;
};

// Pitch lines and note-name labels behind the notes.
struct NotesGridStyle {
    NotesGridStyle();
    int rowHeight = 22;
    int fontPointSize = 11;
    int minorGrey = 32;
    int midGrey = 64;
    int majorGrey = 128;
    int labelPadding = 6;
    int labelBaselineOffset = 4;
    QString fontFamily = QStringLiteral("Arial");
    QPen minorPen;
    QPen midPen;
    QPen octavePen;
    QPen labelPen;
    QPen labelShadowPen;
    QFont font;
    // Metrics of `font`. Font metrics need the GUI application, which does not exist yet while
    // the records are built, so they are made on first use.
    const QFontMetrics &fontMetrics() const;
};

// Per-player paint of the voice marks: soft discs, bright for a hit, dark otherwise.
struct PlayerPalette {
    PlayerPalette();
    PlayerPalette(const PlayerPalette &) = delete;
    PlayerPalette &operator=(const PlayerPalette &) = delete;
    int darkerFactor = 220;
    int alphaDelta = -127;
    QColor colour1, colour2, colour3, colour4;
    QColor darkColour1, darkColour2, darkColour3, darkColour4;
    QRadialGradient gradient1, gradient2, gradient3, gradient4;
    QRadialGradient darkGradient1, darkGradient2, darkGradient3, darkGradient4;
    QBrush brush1, brush2, brush3, brush4;
    QBrush darkBrush1, darkBrush2, darkBrush3, darkBrush4;
    // Indexed by player 0..3.
    QList<const QBrush *> brushes;
    QList<const QBrush *> darkBrushes;
};

// The song progress bar.
struct ProgressStyle {
    int darkerFactor = 330;
    QColor trackColour{0xBF, 0xBC, 0xBB};
    QColor trackOutlineColour = QColor(0xBF, 0xBC, 0xBB).darker(330);
    QColor introColour{230, 230, 120, 255};
    QColor introOutlineColour = QColor(0xBF, 0xBC, 0xBB).darker(330);
    QColor songColour{120, 230, 120, 255};
    QColor songOutlineColour = QColor(0xBF, 0xBC, 0xBB).darker(330);
    int barHeight = 35;
    int fillReserve = 25;
    int maxWidthInBars = 15;
    int bottomMargin = 17;
    int inset = 10;
};

// Rows of the track list.
struct TrackListStyle {
    int cornerRadius = 0;
    int padding = 3;
    int fontPointSize = 10;
    QString fontFamily = QStringLiteral("Arial");
    QFont titleFont{QStringLiteral("Arial"), 10, 700};
    QFont detailFont{QStringLiteral("Arial"), 10, 400};
    QFont countFont{QStringLiteral("Arial"), 10, 400};
};

// The per-player badges of a round.
struct BadgeStyle {
    BadgeStyle();
    BadgeStyle(const BadgeStyle &) = delete;
    BadgeStyle &operator=(const BadgeStyle &) = delete;
    int width = 250;
    int height = 75;
    int spacing = 10;
    int cornerRadius = 5;
    int frameWidth = 3;
    qint64 flashDuration = 1000;
    QColor flashColour{255, 255, 255, 255};
    QColor backgroundColour{0, 0, 0, 127};
    int nameFontSize = 18;
    int scoreFontSize = 26;
    int textMargin = 3;
    QString fontFamily = QStringLiteral("Arial");
    QFont nameFont{QStringLiteral("Arial"), 18, 400};
    QFont scoreFont{QStringLiteral("Arial"), 26, 700};
    QColor playerColour1, playerColour2, playerColour3, playerColour4;
    // Indexed by player 0..3.
    QList<const QColor *> playerColourList;
};

extern const OverlayStyle overlayStyle;
extern const NotesStyle notesStyle;
extern const NotesGridStyle notesGridStyle;
extern const PlayerPalette playerPalette;
extern const ProgressStyle progressStyle;
extern const TrackListStyle trackListStyle;
extern const BadgeStyle badgeStyle;

extern const QFont lyricsFont;
extern const QBrush letterboxTint;
extern const int letterboxThumbSize;
