/*
 * Builds the single constant instance of each drawing record declared in the header, plus the
 * player colours, lyrics font and letterbox values. Each constructor body derives pens, fonts,
 * gradients and brushes from the plain size, colour and family fields, which their default member
 * initialisers have already set when the body runs. PlayerPalette and BadgeStyle read
 * playerColours and keep lists of pointers to their own members.
 */
#include "karaoke/app/drawing/GameStyles.h"

#include "karaoke/app/drawing/Painting.h"

#include <memory>

// All records live in this one file, so they are built in the order written here.

const std::array<QColor, 4> playerColours{QColor(255, 128, 64, 255), QColor(64, 128, 255, 255),
                                          QColor(128, 255, 64, 255), QColor(255, 255, 128, 255)};

NotesStyle::NotesStyle()
{
    normalBrush = QBrush(QColor(120, 230, 120, 255));
    goldenBrush = QBrush(QColor(230, 220, 60, 255));
    freestyleBrush = QBrush(QColor(120, 120, 120, 50));
    normalTextBrush = QBrush(Qt::white);
    goldenTextBrush = QBrush(Qt::black);
    freestyleTextBrush = normalTextBrush;
    // darker(330) gives the fill colour with its value divided by 3.3 as the outline of each note
    // kind; freestyle notes get no outline at all.
    normalPen = QPen(normalBrush.color().darker(darkerFactor), penWidth);
    goldenPen = QPen(goldenBrush.color().darker(darkerFactor), penWidth);
    freestylePen = QPen(Qt::NoPen);
    normalFont = QFont(fontFamily, fontPointSize, 100);
    freestyleFont = QFont(fontFamily, fontPointSize, 50);
    goldenFont = QFont(fontFamily, fontPointSize, 50, true);
    normalRadius = radius;
    goldenRadius = radius;
    freestyleRadius = 0.0;
}

NotesGridStyle::NotesGridStyle()
{
    minorPen = QPen(QColor(minorGrey, minorGrey, minorGrey, 50), 1.0);
    midPen = QPen(QColor(midGrey, midGrey, midGrey, 100), 2.0);
    octavePen = QPen(QColor(majorGrey, majorGrey, majorGrey, 255), 3.0);
    labelPen = QPen(QColor(0xFF, 0xAA, 0x77), 1.0);
    labelShadowPen = QPen(QColor(0x80, 0x2F, 0x00), 1.0);
    font = QFont(fontFamily, fontPointSize, 100);
}

const QFontMetrics &NotesGridStyle::fontMetrics() const
{
    // Made on the first call, after the GUI application exists, and shared by every later call; it
    // keeps the metrics of font as it stood at that first call.
    static const QFontMetrics metrics(font);
    return metrics;
}

PlayerPalette::PlayerPalette()
{
    colour1 = adjustAlpha(playerColours[0], alphaDelta);
    colour2 = adjustAlpha(playerColours[1], alphaDelta);
    colour3 = adjustAlpha(playerColours[2], alphaDelta);
    colour4 = adjustAlpha(playerColours[3], alphaDelta);
    darkColour1 = colour1.darker(darkerFactor);
    darkColour2 = colour2.darker(darkerFactor);
    darkColour3 = colour3.darker(darkerFactor);
    darkColour4 = colour4.darker(darkerFactor);
    gradient1 = makePlayerGradient(colour1);
    gradient2 = makePlayerGradient(colour2);
    gradient3 = makePlayerGradient(colour3);
    gradient4 = makePlayerGradient(colour4);
    darkGradient1 = makePlayerGradient(darkColour1);
    darkGradient2 = makePlayerGradient(darkColour2);
    darkGradient3 = makePlayerGradient(darkColour3);
    darkGradient4 = makePlayerGradient(darkColour4);
    brush1 = QBrush(gradient1);
    brush2 = QBrush(gradient2);
    brush3 = QBrush(gradient3);
    brush4 = QBrush(gradient4);
    darkBrush1 = QBrush(darkGradient1);
    darkBrush2 = QBrush(darkGradient2);
    darkBrush3 = QBrush(darkGradient3);
    darkBrush4 = QBrush(darkGradient4);
    // These pointers refer to this object's own brushes, which is why copying is deleted: a copy
    // would point back into the original. BadgeStyle does the same with its colour copies.
    brushes = {&brush1, &brush2, &brush3, &brush4};
    darkBrushes = {&darkBrush1, &darkBrush2, &darkBrush3, &darkBrush4};
}

BadgeStyle::BadgeStyle()
    : playerColour1(playerColours[0])
    , playerColour2(playerColours[1])
    , playerColour3(playerColours[2])
    , playerColour4(playerColours[3])
    , playerColourList{&playerColour1, &playerColour2, &playerColour3, &playerColour4}
{
}

// Defined after playerColours in this file, so the palette and badge constructors find the player
// colours already built.
const OverlayStyle overlayStyle;
const NotesStyle notesStyle;
const NotesGridStyle notesGridStyle;
const PlayerPalette playerPalette;
const ProgressStyle progressStyle;
const TrackListStyle trackListStyle;
const BadgeStyle badgeStyle;

namespace {
QFont makeLyricsFont()
{
    QFont font;
    font.setPointSize(30);
    return font;
}
} // namespace

const QFont lyricsFont = makeLyricsFont();
const QBrush letterboxTint(QColor(64, 32, 16, 127));
const int letterboxThumbSize = 64;
