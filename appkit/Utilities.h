#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

class QPainter;
class QWidget;

QString stripTrademark(const QString &text);
// "C-4" style note text; 254 is "OFF", negative values "LOW".
QString noteName(int value);
QColor blendColors(const QColor &a, const QColor &b, float t);
// 20 random letters and digits.
QString randomId();
QColor goldenRatioColor(quint64 index);
QString logoPath();
QString windowTitleSuffix(QWidget *window);
void setSmoothRenderHints(QPainter *painter);
