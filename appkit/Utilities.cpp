/*
 * Free helpers for note and count text, colour blending and spreading, random ids, painter hints
 * and cutting child connections; each function stands alone and none keeps shared state.
 */
#include "appkit/Utilities.h"

#include "appkit/Constants.h"

#include <QObject>
#include <QPainter>
#include <QRandomGenerator64>
#include <cmath>

QString stripTrademark(const QString &text)
{
    QString s = text;
    // Removes every trademark sign, wherever it appears, before trimming.
    s.remove(QChar(0x2122));
    return s.trimmed();
}

QString countedText(qint64 n, const QString &one, const QString &many)
{
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

QString noteName(int value)
{
    if (value == 254)
        return QStringLiteral("OFF");
    if (value < 0)
        return QStringLiteral("LOW");
    // The name index is value % 12 and the octave value / 12, so 49 gives entry 1 in octave 4.
    return QStringLiteral("%1%2").arg(noteNameTable[value % 12]).arg(value / 12);
}

QColor blendColors(const QColor &a, const QColor &b, float t)
{
    // A t outside 0..1 is clamped, so t = 1.5 returns b exactly.
    const float f = std::clamp(t, 0.0f, 1.0f);
    auto mix = [f](float x, float y) { return x * (1.0f - f) + y * f; };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()),
                            mix(a.blueF(), b.blueF()), mix(a.alphaF(), b.alphaF()));
}

QString randomId()
{
    static const QString alphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString id;
    id.reserve(20);
    for (int i = 0; i < 20; ++i)
        id.append(alphabet.at(int(QRandomGenerator64::global()->bounded(quint64(alphabet.size())))));
    return id;
}

QColor goldenRatioColor(quint64 index)
{
    // Stepping by the golden-ratio fraction of a turn spreads neighbouring indices apart: index 1
    // gives hue 222, index 2 hue 84.
    const double hue = std::fmod(double(index) * 0.618033988749895 * 360.0, 360.0);
    return QColor::fromHsv(int(hue), 255, 255, 255);
}

QString logoPath()
{
    return QStringLiteral(":/vector/logo.svg");
}

QString windowTitleSuffix(QWidget *)
{
    return QString();
}

void setSmoothRenderHints(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::TextAntialiasing);
}

void disconnectFromChildren(QObject *receiver)
{
    if (!receiver)
        return;
    const QList<QObject *> children = receiver->findChildren<QObject *>();
    // Only links ending at receiver are cut; the children keep their links to other objects.
    for (QObject *child : children)
        QObject::disconnect(child, nullptr, receiver, nullptr);
}
