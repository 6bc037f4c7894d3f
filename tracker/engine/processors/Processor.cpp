/*
 * Holds the state every processor shares: the activity flag, an identifier made on demand, and the
 * node values together with the neutrals used to build single-value rows. initNodeValues sizes
 * those lists from schema(). setNodeValue turns one edit into a row for setTrackValues.
 * recordNodeValues copies the non-neutral entries of a played row back into nodeValues.
 */
#include "tracker/engine/processors/Processor.h"

#include "appkit/ThisPointerGuard.h"

#include <algorithm>
#include <cstdlib>

Processor::Processor(const ProcessorCharacter &character)
    : ownCharacter(character)
{
}

Processor::~Processor()
{
    trackNeutrals.clear();
    nodeNeutrals.clear();
    nodeValues.clear();
}

bool Processor::setActive(bool on)
{
    ThisPointerGuard guard(this);
    active = on;
    return active;
}

QString Processor::uniqueID()
{
    ThisPointerGuard guard(this);
    if (uniqueIdText.isEmpty())
        uniqueIdText = QString::number(std::rand(), 32);
    return uniqueIdText;
}

void Processor::save(QDataStream &) {}

void Processor::load(QDataStream &) {}

void Processor::reset() {}

void Processor::setSampleRate(int) {}

void Processor::setTrackValues(const quint32 *, int, int) {}

void Processor::initNodeValues()
{
    ThisPointerGuard guard(this);
    const Schema::Ptr s = schema();
    // Without a schema all three lists stay empty, so the next setNodeValue calls this again.
    if (!s) {
        nodeValues.clear();
        nodeNeutrals.clear();
        trackNeutrals.clear();
        return;
    }
    nodeValues.resize(s->nodeParameters.size());
    nodeNeutrals.resize(s->nodeParameters.size());
    for (qsizetype i = 0; i < s->nodeParameters.size(); ++i) {
        const ParameterSchema::Ptr &p = s->nodeParameters.at(i);
        nodeValues[i] = p ? p->defaultValue : 0;
        nodeNeutrals[i] = p ? p->neutral : 0;
    }
    trackNeutrals.resize(s->trackParameters.size());
    for (qsizetype i = 0; i < s->trackParameters.size(); ++i) {
        const ParameterSchema::Ptr &p = s->trackParameters.at(i);
        trackNeutrals[i] = p ? p->neutral : 0;
    }
}

void Processor::setNodeValue(int index, quint32 value)
{
    ThisPointerGuard guard(this);
    if (nodeValues.isEmpty())
        initNodeValues();
    // An index outside the node parameters is dropped without effect, including when the schema
    // has none.
    if (index < 0 || index >= nodeValues.size())
        return;
    nodeValues[index] = value;

    // Example: node neutrals [255, 255], track neutrals [255] and setNodeValue(1, 7) give the row
    // [255, 7, 255], so applying it changes only the edited parameter.
    QList<quint32> row;
    row.reserve(nodeValues.size() + trackNeutrals.size());
    for (qsizetype i = 0; i < nodeValues.size(); ++i)
        row.append(i == index ? nodeValues.at(i) : nodeNeutrals.value(i));
    row.append(trackNeutrals);

    // Serials from here run -2, -3 and so on, so each synthetic row differs from the previous one
    // and from the -1 that processors start with, and the repeat check in setTrackValues does not
    // drop it.
    const int serial = nextSerial--;
    setTrackValues(row.constData(), int(row.size()), serial);
}

void Processor::recordNodeValues(const QList<quint32> &row)
{
    ThisPointerGuard guard(this);
    const qsizetype n = std::min(nodeValues.size(), row.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Example: neutrals [255, 255] and row [255, 40] update only nodeValues[1], to 40; entries
        // past the shorter of the two lists are ignored.
        if (row.at(i) != nodeNeutrals.value(i))
            nodeValues[i] = row.at(i);
    }
}

void Processor::unpause()
{
    ThisPointerGuard guard(this);
    autoPaused = false;
    peakMs = 0.0;
}
