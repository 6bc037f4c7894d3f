#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

class QObject;
class QPainter;
class QWidget;

QString stripTrademark(const QString &text);
// "C-4" style note text; 254 is "OFF", negative values "LOW".
QString noteName(int value);
// n and its unit, singular for exactly one: "1 beat per minute", "0 samples", "2 samples".
QString countedText(qint64 n, const QString &one, const QString &many);
QColor blendColors(const QColor &a, const QColor &b, float t);
// 20 random letters and digits.
QString randomId();
QColor goldenRatioColor(quint64 index);
QString logoPath();
QString windowTitleSuffix(QWidget *window);
void setSmoothRenderHints(QPainter *painter);
// Cuts every connection from receiver's descendants to receiver. For the first line of a
// widget's destructor: QWidget's own destructor hides the window and deletes the children only
// after the subclass is gone, and a child may still signal then (a focused button held down
// reports its release), which would run a slot of the half-destroyed class.
void disconnectFromChildren(QObject *receiver);
