/*
 * Defines the process-wide constants declared in the header. The three name strings are passed
 * through stripTrademark when they are created, and the note table spells the twelve semitones
 * from C upward in two characters, with '-' after a natural and '#' after a sharp.
 */
#include "appkit/Constants.h"

#include "appkit/Utilities.h"

const QString organizationName = stripTrademark(QStringLiteral("Vantor\u2122"));
const QString organizationDomain = stripTrademark(QStringLiteral("vantor.audio"));
const QString applicationBaseName = stripTrademark(QStringLiteral("Vantor\u2122"));
const std::array<QString, 5> windowIconKindNames = {
    QStringLiteral("Agent"), QStringLiteral("Remote"), QStringLiteral("Hub"),
    QStringLiteral("Vell"), QStringLiteral("Unknown")};
const QColor accentColor(232, 54, 54);
const std::array<QString, 12> noteNameTable = {
    QStringLiteral("C-"), QStringLiteral("C#"), QStringLiteral("D-"), QStringLiteral("D#"),
    QStringLiteral("E-"), QStringLiteral("F-"), QStringLiteral("F#"), QStringLiteral("G-"),
    QStringLiteral("G#"), QStringLiteral("A-"), QStringLiteral("A#"), QStringLiteral("B-")};
