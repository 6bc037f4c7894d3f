/*
 * Writes render steps as trace text and assembles a plan. Each buffer prints as " B" and its
 * number, or " B0" for null. A COPY lists the source first, as "COPY B1 INTO B2 B3", while a MIX
 * stores its target first but prints it last, as "MIX B2 INTO B1". addOperation() records each
 * step and each new buffer once.
 */
#include "media/RenderPlan.h"

namespace {
QString bufferName(const std::shared_ptr<AudioBuffer> &b)
{
    return QStringLiteral(" B%1").arg(b ? b->number : 0);
}
} // namespace

QString RenderOp::toString() const
{
    QString s;
    switch (type) {
    case RenderOpType::NOOP:
        return QStringLiteral("NOOP");
    case RenderOpType::CLEAR:
        s = QStringLiteral("CLEAR");
        for (const auto &b : buffers)
            s += bufferName(b);
        return s;
    case RenderOpType::COPY:
        // A COPY or MIX without a source and a target prints as an empty string.
        if (buffers.size() < 2)
            return QString();
        s = QStringLiteral("COPY") + bufferName(buffers.first()) + QStringLiteral(" INTO");
        for (qsizetype i = 1; i < buffers.size(); ++i)
            s += bufferName(buffers[i]);
        return s;
    case RenderOpType::MIX:
        if (buffers.size() < 2)
            return QString();
        s = QStringLiteral("MIX");
        for (qsizetype i = 1; i < buffers.size(); ++i)
            s += bufferName(buffers[i]);
        return s + QStringLiteral(" INTO") + bufferName(buffers.first());
    case RenderOpType::PROCESS:
        s = QStringLiteral("PROCESS");
        for (const auto &b : buffers)
            s += bufferName(b);
        s += QStringLiteral(" WITH");
        for (const QString &n : names)
            s += QLatin1Char(' ') + n;
        return s;
    }
    return QString();
}

void RenderPlan::addOperation(const std::shared_ptr<RenderOp> &op)
{
    operations.append(op);
    // Null buffers are skipped, and the duplicate check compares pointers.
    for (const auto &b : op->buffers)
        if (b && !buffers.contains(b))
            buffers.append(b);
}
