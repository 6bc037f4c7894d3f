#pragma once

#include <QPair>
#include <QSize>
#include <QString>

class QAbstractButton;
class QBoxLayout;
class QScrollArea;

// Icon buttons and the horizontally scrolling toolbar shared by the programs' main windows.

// Turns a button into an icon button: icon from the resource path, icon size sizes.first, fixed
// size sizes.second, tool tip, no text. A missing resource gives an empty icon.
void setupButton(const QPair<QSize, QSize> &sizes, QAbstractButton *button, const QString &iconPath,
                 const QString &toolTip);

// Moves every item of the button row into a host widget inside a new scroll area that scrolls
// horizontally when the window is narrower than the buttons; spacers become 0 x 0 expanding
// spacers. The emptied row stays where it was. The area's height grows by the scroll bar's
// height while the bar shows.
QScrollArea *moveIntoScrollingToolbar(QBoxLayout *row);
