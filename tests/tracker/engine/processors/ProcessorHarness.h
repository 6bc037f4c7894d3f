/*
 * Helpers for processor unit tests. They build mono test signals, push them through a processor's
 * process call in one block or in many, and measure one frequency component or the RMS of the
 * result. They also round-trip a processor's state through QDataStream and check a schema against
 * expected parameters. Rows for setTrackValues are built from the schema's neutral values, node
 * parameters first and then track ones, so the indices given to rowWith follow that combined
 * order.
 */
#pragma once

// Small helpers for driving processors in tests: rows, blocks, schemas and state payloads.

#include "tracker/engine/processors/Processor.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QString>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace harness {

using Maker = std::function<std::shared_ptr<Processor>()>;

// One expected parameter of a schema.
struct Param {
    QString name;
    ValueType type;
    quint32 minimum;
    quint32 maximum;
    quint32 neutral;
    quint32 defaultValue;
    QString description;
    // Puts the expected parameter among the track parameters; verifySchema splits the list on this
    // flag.
    bool track = false;
    bool perNote = false;
};

inline void applyRow(Processor &p, const QList<quint32> &row, int serial)
{
    // The row's size is passed as the value count, and serial is forwarded unchanged.
    p.setTrackValues(row.constData(), int(row.size()), serial);
}

// Runs the processor over the samples in place (one block) and returns them.
inline std::vector<double> run(Processor &p, std::vector<double> samples)
{
    AudioContext context;
    // Frames equals the sample count because there is one channel; data points at the local copy,
    // which process changes in place before it is returned.
    context.frames = samples.size();
    context.channels = 1;
    context.data = samples.data();
    p.process(context);
    return samples;
}

inline std::vector<double> silence(size_t frames)
{
    return std::vector<double>(frames, 0.0);
}

inline std::vector<double> constant(size_t frames, double value)
{
    return std::vector<double>(frames, value);
}

inline std::vector<double> impulse(size_t frames)
{
    std::vector<double> v(frames, 0.0);
    // An empty request stays empty instead of writing past the end.
    if (frames)
        v[0] = 1.0;
    return v;
}

inline std::vector<double> sine(size_t frames, double hz, double amplitude = 1.0,
                                double rate = 44100.0)
{
    std::vector<double> v(frames);
    for (size_t n = 0; n < frames; ++n)
        v[n] = amplitude * std::sin(2.0 * std::numbers::pi * hz * double(n) / rate);
    return v;
}

// Runs the processor over `total` frames in blocks of `block` frames of the given input.
inline std::vector<double> runBlocks(Processor &p, const std::vector<double> &input, size_t block)
{
    std::vector<double> out;
    out.reserve(input.size());
    for (size_t start = 0; start < input.size(); start += block) {
        // The last block may be shorter: 10 frames in blocks of 4 run as 4, 4 and 2, each as its
        // own process call, so processor state carries across blocks.
        const size_t n = std::min(block, input.size() - start);
        std::vector<double> part(input.begin() + qsizetype(start),
                                 input.begin() + qsizetype(start + n));
        part = run(p, part);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Amplitude of the component at hz in samples [from, to).
inline double amplitudeAt(const std::vector<double> &s, double hz, size_t from, size_t to,
                          double rate = 44100.0)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    for (size_t n = from; n < to; ++n) {
        re += s[n] * std::sin(w * double(n));
        im += s[n] * std::cos(w * double(n));
    }
    // A single-bin DFT scaled by 2/N, so a sine of amplitude A spanning whole cycles measures
    // about A.
    return 2.0 * std::hypot(re, im) / double(to - from);
}

inline double rms(const std::vector<double> &s, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t n = from; n < to; ++n)
        sum += s[n] * s[n];
    // An empty range gives 0 instead of dividing by zero.
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

inline QByteArray saveState(Processor &p)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Save and load both use default QDataStream settings, so bytes written here read back the
    // same way in loadState.
    p.save(out);
    return bytes;
}

inline void loadState(Processor &p, const QByteArray &bytes)
{
    QDataStream in(bytes);
    p.load(in);
}

// Compares a schema with the expected parameters; node parameters first, then track ones.
inline void verifySchema(const Schema::Ptr &schema, const QList<Param> &expected)
{
    QVERIFY(schema);
    QList<Param> node, track;
    for (const Param &p : expected)
        (p.track ? track : node).append(p);
    QCOMPARE(schema->nodeParameters.size(), node.size());
    QCOMPARE(schema->trackParameters.size(), track.size());
    // Checking by a single index assumes parameter(i) counts node parameters before track ones,
    // matching this concatenation.
    const QList<Param> all = node + track;
    for (int i = 0; i < all.size(); ++i) {
        const ParameterSchema::Ptr actual = schema->parameter(i);
        const Param &e = all.at(i);
        QVERIFY(actual);
        QCOMPARE(actual->name, e.name);
        QCOMPARE(actual->valueType, e.type);
        QCOMPARE(actual->minimum, e.minimum);
        QCOMPARE(actual->maximum, e.maximum);
        QCOMPARE(actual->neutral, e.neutral);
        QCOMPARE(actual->defaultValue, e.defaultValue);
        QCOMPARE(actual->description, e.description);
        QCOMPARE(actual->perNote, e.perNote);
    }
}

// The row the framework sends for node value `index`: neutral everywhere else.
inline QList<quint32> neutralRow(Processor &p)
{
    QList<quint32> row;
    const Schema::Ptr s = p.schema();
    // The row length is the node parameter count plus the track parameter count.
    for (const auto &param : s->nodeParameters)
        row.append(param->neutral);
    for (const auto &param : s->trackParameters)
        row.append(param->neutral);
    return row;
}

inline QList<quint32> rowWith(Processor &p, std::initializer_list<std::pair<int, quint32>> values)
{
    QList<quint32> row = neutralRow(p);
    for (const auto &[index, value] : values)
        row[index] = value;
    return row;
}

} // namespace harness

// Registering these types lets them be stored in QVariant, which QTest data columns need.
Q_DECLARE_METATYPE(harness::Maker)
Q_DECLARE_METATYPE(QList<harness::Param>)
